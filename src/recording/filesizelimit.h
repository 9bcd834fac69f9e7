#pragma once

#include <QString>
#include <QtGlobal>

// The size at which a movie file is split: the File Size setting, and below the largest file
// the storage root's file system can hold.
namespace FileSizeLimit {

enum class FileSystem {
    Other, // no file size limit of concern (ext4, NTFS, exFAT, ...)
    Fat, // FAT12/16/32: a file holds at most 4 GiB - 1 byte
};

constexpr qint64 fatMaxFileSize = 0xFFFFFFFFLL; // bytes, FAT's 32-bit size field

// What is written after the split task decides to split until the file is closed: up to a
// poll period (1 s) of movie, the queued signal's wait for a busy GUI thread, the stop's
// drain of x264's lookahead (40 frames, 1.3 s at 30 fps), of the open fragment (500 ms) and
// of the file sink's buffer, then the fragment index (one entry of 11 to 19 bytes per
// fragment and track, under 5 MB for ten hours). At 100 Mbit/s, far above what a 1080p30
// H.264 recording of the camera reaches, 4 s of that is 50 MB; 64 MiB covers it with room.
constexpr qint64 fatSplitMargin = 64LL * 1024 * 1024; // bytes

// The limit on FAT whatever the setting: 4 GiB - 64 MiB.
constexpr qint64 fatSizeLimit = fatMaxFileSize + 1 - fatSplitMargin; // bytes

// The limit in force for a movie file: `settingBytes` (0 = no limit), lowered to
// fatSizeLimit on FAT.
qint64 effectiveLimit(qint64 settingBytes, FileSystem fileSystem);

// The family of a file-system type name as QStorageInfo::fileSystemType() gives it: the
// kernel's name on Linux ("vfat", "msdos", "fuse.fusefat" for FUSE's FAT), the volume's on
// Windows ("FAT", "FAT32", "exFAT", "NTFS").
FileSystem fileSystemForName(const QString &typeName);

// The file system that holds `path`, or that would hold it: the nearest existing folder above
// a path that does not exist yet.
FileSystem fileSystemOf(const QString &path);

} // namespace FileSizeLimit

/*
 * Works out the size at which a movie file is split. fileSystemOf climbs to an existing folder and
 * finds the file system there, with fileSystemForName judging it by type name; effectiveLimit then
 * combines that answer with the setting.
 */
#include "filesizelimit.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#ifdef Q_OS_LINUX
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace FileSizeLimit {

// On FAT a setting of 0 (no limit) becomes 4227858432 bytes, while a setting of 1 GiB stays 1 GiB.
qint64 effectiveLimit(qint64 settingBytes, FileSystem fileSystem)
{
    if (fileSystem != FileSystem::Fat)
        return settingBytes;
    return settingBytes > 0 ? qMin(settingBytes, fatSizeLimit) : fatSizeLimit;
}

FileSystem fileSystemForName(const QString &typeName)
{
    QString name = typeName.toLower();
    // A FUSE mount is named "fuse.<driver>" or "fuseblk.<driver>".
    for (const QLatin1String prefix : {QLatin1String("fuse."), QLatin1String("fuseblk.")}) {
        if (name.startsWith(prefix))
            name = name.mid(prefix.size());
    }
    // Whole names are compared, so "exfat" is not taken for FAT.
    for (const char *fat :
         {"vfat", "msdos", "umsdos", "fat", "fat12", "fat16", "fat32", "fusefat"}) {
        if (name == QLatin1String(fat))
            return FileSystem::Fat;
    }
    return FileSystem::Other;
}

FileSystem fileSystemOf(const QString &path)
{
    QString at = QFileInfo(path).absoluteFilePath();
    while (!QFileInfo::exists(at)) {
        const QString up = QFileInfo(at).absolutePath();
        // The root is its own parent: without this stop a missing drive would keep the loop going
        // forever.
        if (up == at)
            break;
        at = up;
    }
#ifdef Q_OS_LINUX
    // The kernel's own FAT drivers (vfat, msdos) share one magic number.
    struct statfs info;
    if (statfs(QFile::encodeName(at).constData(), &info) == 0 && info.f_type == MSDOS_SUPER_MAGIC)
        return FileSystem::Fat;
#endif
    return fileSystemForName(QString::fromUtf8(QStorageInfo(at).fileSystemType()));
}

} // namespace FileSizeLimit

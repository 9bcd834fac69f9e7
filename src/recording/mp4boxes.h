#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <cstddef>

// Reading and rewriting the boxes of ISO base media (MP4) files: a box is a 32-bit big-endian
// size (header included), a four-letter type and its payload; "full" boxes start their payload
// with a version byte and three flag bytes. The in-memory functions work on one buffer the
// muxer hands out (a movie header, a fragment's header, the fragment index) and never read or
// write outside [data, data + size).
namespace Mp4Boxes {

quint32 readBe32(const quint8 *p);
quint64 readBe64(const quint8 *p);
void writeBe32(quint8 *p, quint32 v);
void writeBe64(quint8 *p, quint64 v);

// The first box of `type` among the boxes in [begin, end), or null. Stops at a box whose size
// is below a header's or runs past `end`.
quint8 *findBox(quint8 *begin, quint8 *end, const char *type);

// Sets the length of a fragmented movie (moov/mvex/mehd) to `lengthNs`, in the movie's time
// scale (moov/mvhd). A buffer without those boxes, or a length of 0, is left as it is.
void setMovieLength(quint8 *data, std::size_t size, quint64 lengthNs);

// Turns every track of the movie header (moov/trak) that has no sample description, or a media
// time scale of 0, into a free box, so players read the other tracks.
void blankEmptyTracks(quint8 *data, std::size_t size);

// The decode time (tfdt) at which each track (tfhd's track id) starts in a fragment's header
// (moof), in the track's time scale, in the order of its track fragments.
QList<QPair<quint32, quint64>> fragmentDecodeTimes(const quint8 *data, std::size_t size);

// Moves each track's entries of a fragment index (mfra/tfra) back, so that the first starts at
// `firstDecodeTime[track]` (where the track's first fragment starts), the others by as much.
// Tracks not in the table, and entries that already start there or earlier, stay.
void moveFragmentIndex(quint8 *data, std::size_t size,
                       const QHash<quint32, quint64> &firstDecodeTime);

// Files: the head of the box at `at` in `file`.
struct BoxHead
{
    bool read = false; // at least a box's 8 header bytes were there
    QByteArray type;
    quint64 size = 0; // 0: to the end of the file; 1: a 64-bit size that was cut off
    int headerSize = 8; // 16 with a 64-bit size
};
BoxHead readBoxHead(QFile &file, qint64 at);

// True when the movie at `path` holds at least one fragment with samples (a whole moof
// box and samples of the mdat box after it): something a player can show.
bool holdsFragment(const QString &path);

// Cuts a movie whose writing stopped in the middle of a box other than a sample box back to
// its last whole box (players refuse a file that ends inside a fragment's header); a cut-off
// sample box stays. True when the file ends at a whole box (or at a cut-off sample box) now.
bool endAtWholeBoxes(const QString &path);

// Reading a fragmented movie as a whole, and writing its end (a movie cut short by a crash made
// whole again, see movierepair.h).

// A track of the movie header (moov/trak) with what its fragments leave out (mvex/trex).
struct TrackDefaults
{
    quint32 trackId = 0;
    quint32 timeScale = 0; // mdhd, units a second
    quint32 sampleDuration = 0; // trex defaults, in the track's time scale
    quint32 sampleSize = 0; // bytes
    quint32 sampleFlags = 0;
};

// The tracks of a movie header, in their order; empty for a buffer without moov.
QList<TrackDefaults> movieTracks(const quint8 *data, std::size_t size);

// The movie's time scale (moov/mvhd), 0 without one.
quint32 movieTimeScale(const quint8 *data, std::size_t size);

// The length a movie header gives players, in the movie's time scale: mvex/mehd's where there
// is one (fragmented movies), else mvhd's. -1 without either.
qint64 statedMovieLength(const quint8 *data, std::size_t size);

// What one track fragment (moof/traf) holds.
struct TrackRun
{
    quint32 trackId = 0;
    bool hasDecodeTime = false; // tfdt present
    quint64 decodeTime = 0; // tfdt: the first sample's decode time, track time scale
    quint64 duration = 0; // of all its samples, track time scale
    quint32 samples = 0;
    // The first sync sample (a key frame; every sound sample): its decode time from decodeTime,
    // its run (trun) and sample number within the run, both from 1; run 0 = none.
    quint64 syncOffset = 0;
    quint32 syncRun = 0;
    quint32 syncSample = 0;
    quint64 dataBegin = 0; // file offsets of its samples' bytes
    quint64 dataEnd = 0;
};

// The track fragments of the fragment header (moof) at file offset `moofOffset`, with the
// defaults of `tracks`. False for a header that is cut off, that names a track the movie does
// not have or whose sample tables run past their boxes.
bool readFragment(const quint8 *data, std::size_t size, quint64 moofOffset,
                  const QList<TrackDefaults> &tracks, QList<TrackRun> *runs);

// Sets each track's length in the movie header: mdhd in the track's time scale, tkhd in the
// movie's, and the movie's (mvhd, mvex/mehd) to the longest track's. Lengths are in each
// track's time scale; tracks not in the table keep theirs. 32-bit fields take at most
// 0xffffffff.
void setTrackLengths(quint8 *data, std::size_t size, const QHash<quint32, quint64> &lengths);

// One entry of a fragment index (mfra/tfra): a sync sample's decode time in the track's time
// scale, the file offset of its fragment header, its track fragment, run and sample numbers
// (from 1).
struct IndexEntry
{
    quint64 time = 0;
    quint64 moofOffset = 0;
    quint32 trafNumber = 1;
    quint32 trunNumber = 1;
    quint32 sampleNumber = 1;
    bool operator==(const IndexEntry &other) const
    {
        return time == other.time && moofOffset == other.moofOffset
            && trafNumber == other.trafNumber && trunNumber == other.trunNumber
            && sampleNumber == other.sampleNumber;
    }
};
struct TrackIndex
{
    quint32 trackId = 0;
    QList<IndexEntry> entries;
};

// A fragment index box (mfra) with one tfra per track, in order, and its mfro.
QByteArray fragmentIndex(const QList<TrackIndex> &tracks);

// Reads a whole fragment index box back (its mfro must give its size). False when [data,
// data + size) is not exactly one.
bool readFragmentIndex(const quint8 *data, std::size_t size, QList<TrackIndex> *tracks);

} // namespace Mp4Boxes

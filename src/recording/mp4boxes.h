#pragma once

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

// Files: true when the movie at `path` holds at least one fragment with samples (a whole moof
// box and samples of the mdat box after it): something a player can show.
bool holdsFragment(const QString &path);

// Cuts a movie whose writing stopped in the middle of a box other than a sample box back to
// its last whole box (players refuse a file that ends inside a fragment's header); a cut-off
// sample box stays. True when the file ends at a whole box (or at a cut-off sample box) now.
bool endAtWholeBoxes(const QString &path);

} // namespace Mp4Boxes

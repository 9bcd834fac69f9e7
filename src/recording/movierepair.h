#pragma once

#include "mp4boxes.h"

#include <QHash>
#include <QString>

#include <functional>

// A movie whose recording was cut short (the program killed, the power gone) ends without its
// fragment index and with the length its movie header had when the recording started, half a
// second: players show it as that long and cannot seek past it. Made whole here: the movie
// header gets the length of its fragments, a fragment index is appended, and a fragment cut
// off in its middle is left out. The repair is written to a hidden copy beside the movie,
// read back, put on the disk and only then put in the movie's place; on any failure the
// movie stays as it was.
namespace MovieRepair {

// What a movie file holds, read from its boxes.
struct Inspection
{
    enum State {
        Unreadable, // no whole movie header, not laid out as boxes, or not readable at all
        NotFragmented, // its samples are described in its header: nothing to mend
        Empty, // fragmented, without a whole fragment: nothing a player could show
        Finished, // ends with its fragment index, and its header gives its fragments' length
        Unfinished, // left by a recording cut short
    };
    State state = Unreadable;
    QString problem; // why it is not Finished or Unfinished
    qint64 fileSize = 0; // bytes
    qint64 moovOffset = -1, moovSize = 0; // the movie header, bytes
    qint64 wholeEnd = 0; // bytes up to the end of the last whole fragment
    qint64 indexOffset = -1; // the fragment index at the end, -1 = none
    int fragments = 0; // whole fragments (header and samples)
    quint32 movieTimeScale = 0; // units a second
    qint64 statedLength = -1; // what the header gives players, movie time scale
    qint64 foundLength = -1; // what its whole fragments hold, movie time scale
    QHash<quint32, quint64> trackLengths; // track id -> length, in the track's time scale
    QList<Mp4Boxes::TrackIndex> index; // each fragment's first sync sample, per track

    double statedSeconds() const;
    double foundSeconds() const;
};

enum class Depth {
    Full, // every fragment is read
    Quick, // a movie that ends with an index matching its header is taken as Finished
};

// Reads the movie at `path`; touches nothing.
Inspection inspect(const QString &path, Depth depth = Depth::Full);

struct Options
{
    std::function<bool()> cancelled; // polled while copying; true: stop, keep the movie
    // Test seam: called with the repaired copy after it is written and put on the disk,
    // before it is read back.
    std::function<void(const QString &copyPath)> afterCopy;
};

struct Outcome
{
    enum Result { LeftAlone, Repaired, Failed };
    Result result = LeftAlone;
    QString path;
    QString reason; // why it was left alone or could not be repaired
    double secondsBefore = 0; // the length players were given
    double secondsAfter = 0; // the length they are given now
    qint64 bytesCut = 0; // of a fragment cut off in its middle
};

// Repairs the movie at `path` if it is Unfinished; anything else is left alone.
Outcome repair(const QString &path, const Options &options = {});

// Ends a movie this program has just written to its last whole fragment and nothing else
// writes (a part of a recording that went on in the next file): its header gets its length and
// the fragment index is appended, in place, and both are put on the disk. True when it reads
// as Finished afterwards.
bool finishInPlace(const QString &path);

// The hidden copy a repair of `path` writes beside it.
QString copyPathFor(const QString &path);

} // namespace MovieRepair

#pragma once

// Which camera frame a picture shows: every frame of the moving picture's loop carries its
// index in the loop as a row of cells in the top-left corner (vcam/vcamframecode.h, README.md
// "The picture"); these read it back from decoded frames and recorded movies.

#include <QList>
#include <QString>

class QImage;

namespace TestBench {

// The loop index the frame carries, or -1 when it carries no readable code (the quadrants
// picture, another picture). The frame must have the camera's size: the code's cells scale
// with it, so a scaled frame does not read reliably.
int frameIndex(const QImage &decodedFrame);

// Frames of a loop of `loopSeconds` at `framesPerSecond` (whole frames a second): what the
// camera plays in MJPEG and in raw formats small enough (see README.md).
int loopFrames(int framesPerSecond, int loopSeconds = 1);
// How many frames on from loop index `from` to `to` in a loop of `loopFrames` (1 for the next
// frame, 0 for the same one); -1 when either is no index of such a loop.
int loopSteps(int from, int to, int loopFrames);
// The position of the first frame in `indices` that does not follow the one before it in a
// loop of `loopFrames` (a lost, repeated or unreadable frame), -1 when all follow each other.
qsizetype firstBreak(const QList<int> &indices, int loopFrames);

// The frames of a movie's first video track, decoded by ffmpeg: the count (ffprobe's count of
// packets), -1 when it cannot be read.
int movieFrameCount(const QString &moviePath, QString *error = nullptr);
// The indices of frames `first` to `last` (counted from 0 in presentation order; last -1: to
// the end), -1 for a frame without a readable code; empty when ffmpeg fails (`error` says why).
QList<int> movieFrameIndices(const QString &moviePath, int first = 0, int last = -1,
                             QString *error = nullptr);
// The indices of the first and the last `count` frames (fewer when the movie is shorter).
QList<int> firstFrameIndices(const QString &moviePath, int count, QString *error = nullptr);
QList<int> lastFrameIndices(const QString &moviePath, int count, QString *error = nullptr);

} // namespace TestBench

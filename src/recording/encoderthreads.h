#pragma once

#include <QList>

// The threads an encoder makes for itself (x264's slice and look-ahead workers) run at a lower
// priority than the camera's and the window's: on a small PC the live view and the camera's
// decoding come first, and the encoder, whose input queue holds a second of pictures, catches
// up in the time left. Only the encoder's own threads are lowered: the streaming thread that
// opens the encoder belongs to GStreamer's thread pool and may later run a camera.
namespace EncoderThreads {

// The niceness the encoder's own threads get above the process's (Linux nice steps).
constexpr int lowerBy = 4;

// The ids of this process's threads now (Linux: /proc/self/task), sorted.
QList<int> threadIds();

// Lowers the priority of every thread of this process that is not in `before` (sorted) and has
// the calling thread's name (threads inherit their maker's name) by `steps` nice steps from the
// calling thread's. Returns how many threads were lowered.
int lowerThreadsMadeSince(const QList<int> &before, int steps = lowerBy);

// A thread's nice value (0 for the calling thread), or 0 when it cannot be read.
int niceOf(int threadId = 0);

} // namespace EncoderThreads

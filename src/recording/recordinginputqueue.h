#pragma once

// The inputs of the recording bin (Qt's encoding bin) each get a queue of their own with a
// thread behind it. The camera's and the microphone's streaming threads only hand their data
// over and return: a recording that falls behind (a busy PC, a slow disk) never holds them,
// nor the main thread that links, unlinks and stops the branch while they would wait.
//
// A picture input whose pictures fall behind the camera by more than pictureBacklog() allows
// (recordingelements.h, picturebacklogbound.h) drops the pictures that come meanwhile, counted:
// what a crash loses stays within half a second, and the pictures kept keep their capture
// times, so the movie stays as long as the recording and a player holds the last picture over
// the gap. Sound is never dropped; it is placed against the pictures (recordingbranchtiming.h).
#ifndef Q_OS_WIN
#include <gst/gst.h>

#include <QtGlobal>

namespace RecordingElements {

// Puts the queue in front of `input`, an input (ghost pad) of the bin `bin`.
void queueBinInput(GstElement *bin, GstPad *input);

// Pictures dropped so far in this process because a recording could not keep up.
quint64 picturesDropped();

} // namespace RecordingElements
#endif

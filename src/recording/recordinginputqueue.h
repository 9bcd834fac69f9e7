#pragma once

// The inputs of the recording bin (Qt's encoding bin) each get a queue of their own with a
// thread behind it. The camera's and the microphone's streaming threads only hand their data
// over and return: a recording that falls behind (a busy PC, a slow disk) never holds them,
// nor the main thread that links, unlinks and stops the branch while they would wait.
//
// A picture input whose pictures fall behind the camera by more than pictureBacklog() allows
// drops the pictures that come meanwhile, counted: what a crash loses stays within half a
// second, and the pictures kept keep their capture times, so the movie stays as long as the
// recording and a player holds the last picture over the gap. Sound is never dropped; it is placed
// against the pictures (recordingbranchtiming.h).
#ifndef Q_OS_WIN
#include <gst/gst.h>

#include <QtGlobal>

namespace RecordingElements {

// Puts the queue in front of `input`, an input (ghost pad) of the bin `bin`.
void queueBinInput(GstElement *bin, GstPad *input);

// Pictures dropped so far in this process because a recording could not keep up.
quint64 picturesDropped();

// How far behind the camera a recording's pictures may fall before the pictures that come are
// left out; with the fragment the muxer is making (recordingelements.h), what a crash loses.
// Until the first picture reaches the muxer (the encoder starting), and with the former bounds,
// a second's worth of pictures may wait in the input's queue.
struct PictureBacklog
{
    // The pictures on their way to the muxer, with the one that comes, at the pace the muxer
    // gets them while others wait (ms; 0: not bounded so).
    int aimMs = 250;
    // The camera time they may span whatever the pace (ms; 0: unbounded).
    int unmuxedMs = 350;
    bool binQueueOfOne = true; // the encoding bin's own queue holds one picture, not a second
};
PictureBacklog pictureBacklog();
// Benchmark seam, before recording. The former backlog: {0, 0, false}.
void setPictureBacklog(const PictureBacklog &backlog);

} // namespace RecordingElements
#endif

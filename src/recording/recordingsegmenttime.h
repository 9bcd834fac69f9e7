#pragma once

// Times of a GStreamer stream: a picture's length from its caps, and a segment's positions
// against its running time.
#ifndef Q_OS_WIN
#include <gst/gst.h>

namespace RecordingElements {

// One picture's length at the caps' frame rate; 0 when they give none.
GstClockTime frameDuration(const GstCaps *caps);

// The running time of `position` in `segment`; the position itself where it has none.
GstClockTime runningTime(const GstSegment &segment, GstClockTime position);

// The position in `segment` at running time `running`; the running time where it has none.
GstClockTime positionAt(const GstSegment &segment, GstClockTime running);

} // namespace RecordingElements
#endif

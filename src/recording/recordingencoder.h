#pragma once

// The H.264 encoder movies are recorded with: x264enc set up for live capture (the stock
// x264enc runs x264's "medium" preset, which cannot keep up with 1080p30 on a small PC and
// drops frames), with the settings of RecordingElements::encoderSettings(), taking 4:2:0 input
// only, so 4:2:2 camera pictures (YUYV, most MJPEG) are converted instead of giving High 4:2:2
// files that ordinary players refuse.
#ifndef Q_OS_WIN
#include <gst/gst.h>

namespace RecordingElements {

// The encoder's type, registered once; 0 without x264enc.
GType encoderType();

} // namespace RecordingElements
#endif

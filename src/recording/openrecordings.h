#pragma once

// The registry of the movie files the program's muxers are writing, so that a recording whose
// source failed can still be ended (RecordingElements::finishOpenFile).
#ifndef Q_OS_WIN
#include <gst/gst.h>

namespace RecordingElements {

// A new muxer; it leaves the registry when it is finalised.
void addOpenRecording(GstElement *muxer);

} // namespace RecordingElements
#endif

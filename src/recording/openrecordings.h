#pragma once

// The registry of the movie files the program's muxers are writing, so that a recording whose
// source failed can still be ended (RecordingElements::finishOpenFile).
#include "filesyncer.h"

#include <QStringList>

#ifndef Q_OS_WIN
#include <gst/gst.h>

namespace RecordingElements {

// A new muxer; it leaves the registry when it is finalised.
void addOpenRecording(GstElement *muxer);

// The element the muxer's output goes to (Qt's file sink), seen through bins; a new reference,
// or null.
GstElement *fedElement(GstElement *muxer);

// The file the muxer's output ends up in: the "location" of the element it feeds (Qt's file
// sink), seen through bins. Empty when there is none.
QString writtenFile(GstElement *muxer);

// The syncer of the file the muxer writes, made the first time it is asked for once the file
// is known; null while the muxer feeds no file. Lives as long as the muxer.
FileSyncer *fileSyncer(GstElement *muxer);

} // namespace RecordingElements
#endif

namespace RecordingElements {

// A disk that does not keep up: a sync of a recording's file still running after this long.
constexpr int slowSyncMs = 3000;

// The movie files being written whose disk does not keep up (a sync running longer than
// slowSyncMs, or one that failed), for the window to poll and tell the user. The muxer also
// posts an element message "tarnovex-disk-slow" (fields "location", "pending-ms", "failed")
// on the bus once for each such stretch.
QStringList slowDiskFiles();

} // namespace RecordingElements

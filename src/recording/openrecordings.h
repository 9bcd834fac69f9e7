#pragma once

// The registry of the movie files the program's muxers are writing, so that a recording whose
// source failed can still be ended (RecordingElements::finishOpenFile).
#include "filesyncer.h"

#include <QStringList>

#include <functional>

#ifndef Q_OS_WIN
#include <gst/gst.h>

namespace RecordingElements {

// A new muxer; it leaves the registry when it is finalised. A camera that fails (pulled out)
// posts its error from its streaming thread; Qt's recorder, once the error reaches it on the
// GUI thread, tears its branch down at once, with whatever the recording still holds. So the
// recordings of the camera's pipeline are ended before the error is posted, in the camera's
// thread: the GUI thread waits for none of it. Bounded below the retired session's 10 s, after
// which the window stops the camera (and so waits for its thread).
void addOpenRecording(GstElement *muxer);
constexpr int finishOnCameraErrorMs = 8000;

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

class QObject;

namespace RecordingElements {

// finishOpenFile() on a thread of its own, so that the GUI thread never waits for a recording's
// backlog. Called on the GUI thread; `done` runs there, queued, with the result, unless
// `context` has gone. A file already being finished so is not ended twice: `done` then follows
// that finish.
void finishOpenFileInBackground(const QString &path, int timeoutMs, QObject *context,
                                const std::function<void(bool ended)> &done);
// Handles events (sleeping in the event loop's wait) until no background finish runs, at most
// `timeoutMs`; true when none is left.
bool waitForBackgroundFinishes(int timeoutMs);

// A disk that does not keep up: a sync of a recording's file still running after this long.
constexpr int slowSyncMs = 3000;

// The movie files being written whose disk does not keep up (a sync running longer than
// slowSyncMs, or one that failed), for the window to poll and tell the user. The muxer also
// posts an element message "tarnovex-disk-slow" (fields "location", "pending-ms", "failed")
// on the bus once for each such stretch.
QStringList slowDiskFiles();

} // namespace RecordingElements

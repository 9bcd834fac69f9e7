#pragma once

// A recording that goes on in a new file while the recorder keeps running (a split): nothing
// is lost between the parts. The muxer's output is followed box by box; when the next part is
// asked for, the encoder is asked for a key frame, and the fragment that starts with it begins
// the new file, which gets the movie header again. The sound's fragments are divided by time:
// the one that spans the switch is cut at a sample. The part before ends in place (its length
// in the header, the fragment index after it); so does the last part at the end of the
// recording. The first part is written by Qt's file sink; from the first switch on the parts
// are written here and the sink gets nothing but the end of stream.
#ifndef Q_OS_WIN
#include <gst/gst.h>

#include <QString>

namespace RecordingElements {

// Adds the part switch to a new muxer (on its output, after the probes already there).
void addPartSwitch(GstElement *muxer);

// Asks the muxer to continue in `nextPath` (a new, empty file) from its next key frame. False
// when the muxer cannot (no switch, no picture track yet, a switch still running).
bool switchToNextPart(GstElement *muxer, const QString &nextPath);

// The file the muxer writes now: its own part, or empty while that is Qt's file sink's file.
QString currentPart(GstElement *muxer);

// The muxer's own part whose disk does not keep up (see slowDiskFiles()), or empty.
QString slowPart(GstElement *muxer);

} // namespace RecordingElements
#endif

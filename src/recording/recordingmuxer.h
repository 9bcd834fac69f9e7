#pragma once

// The MP4 muxer movies are recorded with: mp4mux writing fragments as it goes, so that what
// has been recorded stays readable when the program dies, the disk fills or the camera is
// pulled out (no end of stream reaches the muxer then). Fragmented MP4 is plain ISO MP4 that
// players and Qt's own player open. Each fragment reaches the system as soon as it is complete;
// the file is put on the disk from a thread of its own about once a second and at its end,
// before Qt hears of the end (filesyncer.h); the movie header, the fragment index and the
// movie's length are mended as they are written (see mp4boxes.h), and the recording branch is
// guarded (recordingbranchguards.h).
#ifndef Q_OS_WIN
#include <gst/gst.h>

namespace RecordingElements {

// The muxer's type, registered once; 0 without mp4mux.
GType muxerType();

} // namespace RecordingElements
#endif

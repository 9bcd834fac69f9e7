#pragma once

// Links between elements as they are, seen through the bins around them: Qt's back end puts the
// recording's encoder and muxer in an encoding bin, whose ghost pads stand between them and the
// tees and the file sink.
#ifndef Q_OS_WIN
#include <gst/gst.h>

namespace RecordingElements {

// The element's pad that `pad` is linked to, seen through bins: into a bin through its ghost
// pad's target, out of one through the ghost pad's own peer. A new reference, or null.
GstPad *peerThroughBins(GstPad *pad);

} // namespace RecordingElements
#endif

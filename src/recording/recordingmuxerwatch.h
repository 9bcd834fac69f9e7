#pragma once

// Which of a recording's pictures have reached its muxer: a probe on the muxer's picture input
// tells the branch's backlog (picturebacklogbound.h).
#ifndef Q_OS_WIN
#include "recordinginputbranch.h"

#include <gst/gst.h>

#include <memory>

namespace RecordingElements {

// Watches the picture input of the muxer in `bin` (the encoding bin) for `branch`. False when
// the bin has no muxer with a picture input (yet).
bool watchMuxerPictures(GstElement *bin, const std::shared_ptr<RecordingInputBranch> &branch);

} // namespace RecordingElements
#endif

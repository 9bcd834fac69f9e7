#pragma once

// Guards around the recording branch that Qt's back end links into the running camera and
// microphone pipelines: what reaches the branch before it runs, what fails inside it, and the
// live view's quality-of-service reports, none of which may stop the camera's or the
// microphone's source.
#ifndef Q_OS_WIN
#include <gst/gst.h>

namespace RecordingElements {

// Watches the inputs the muxer's bin (Qt's encoding bin) gets from now on: each input keeps
// failures inside the bin, and once linked it guards its feeder and the pipeline's tees.
void guardBinInputs(GstElement *muxer);

} // namespace RecordingElements
#endif

#pragma once

// What the queued inputs of one recording bin (recordinginputqueue.h) share: the timing of its
// sound against its pictures, how far Qt's recorder moves the pictures over each pause, and the
// pictures on their way to the muxer.
#ifndef Q_OS_WIN
#include "moviestart.h"
#include "picturebacklogbound.h"
#include "recordingbranchtiming.h"

#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <vector>

namespace RecordingElements {

struct RecordingInputBranch
{
    std::mutex mutex;
    RecordingBranchTiming timing;
    MovieStart movieStart;
    bool withPictures = false;
    // Qt's recorder leaves a pause out of each input on its own, by the time stamps of the
    // first buffer it drops and the first it lets through again: in steps of a picture for the
    // pictures, of a sound buffer for the sound. The sound leaves out the pictures' span, which
    // keeps the two in sync. By resumes so far: how much earlier Qt puts the pictures.
    std::vector<GstClockTime> pictureShifts {0};
    // The pictures' way to the muxer, and whether the one that comes is taken.
    PictureBacklogBound backlog;
};

// The branch of `bin`, made with its first input and kept as long as the bin.
std::shared_ptr<RecordingInputBranch> inputBranchOf(GstElement *bin);

} // namespace RecordingElements
#endif

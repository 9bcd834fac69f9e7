#pragma once

// Raw sound buffers as the recording branch gets them (audio/x-raw, interleaved): their format,
// silence, and a buffer cut at samples.
#ifndef Q_OS_WIN
#include <gst/gst.h>

namespace RecordingElements {

struct SoundFormat
{
    int rate = 0; // samples a second
    int bytesPerFrame = 0; // one sample of every channel
    bool zeroIsSilence = false; // signed or floating-point samples
    bool known() const { return rate > 0 && bytesPerFrame > 0; }
};

// The format of raw sound caps; unknown (rate 0) for anything else.
SoundFormat soundFormat(const GstCaps *caps);

// Frames (samples of every channel) in `duration` ns, rounded, and back.
guint64 framesIn(const SoundFormat &format, GstClockTime duration);
GstClockTime durationOf(const SoundFormat &format, guint64 frames);

// A buffer of `duration` of silence at `pts`; null when the format has no zero silence or the
// duration holds no frame.
GstBuffer *silence(const SoundFormat &format, GstClockTime pts, GstClockTime duration);

// `buffer` without its first `cutStart` and last `cutEnd` frames (times moved to match); takes
// `buffer`. Null when nothing is left.
GstBuffer *cutSound(GstBuffer *buffer, const SoundFormat &format, guint64 cutStart, guint64 cutEnd);

} // namespace RecordingElements
#endif

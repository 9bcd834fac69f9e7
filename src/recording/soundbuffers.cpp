/*
 * Reads the layout of raw sound from its caps and uses it to turn times into whole frames, to make
 * silent buffers and to trim buffers. All sizes are whole frames times bytesPerFrame, so a cut
 * cannot fall inside a sample or between channels. The functions that handle buffers ask
 * SoundFormat::known() first, since a frame size of 0 would be divided by.
 */
#include "soundbuffers.h"

#include <QByteArray>

#include <algorithm>

#ifndef Q_OS_WIN
namespace RecordingElements {

SoundFormat soundFormat(const GstCaps *caps)
{
    SoundFormat format;
    const GstStructure *s
        = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    if (!s || !gst_structure_has_name(s, "audio/x-raw"))
        return format;
    const gchar *name = gst_structure_get_string(s, "format");
    int channels = 0;
    if (!name || !gst_structure_get_int(s, "rate", &format.rate)
        || !gst_structure_get_int(s, "channels", &channels) || channels <= 0) {
        // The rate may have been read before the channels failed; it is cleared so that known() is
        // false.
        format.rate = 0;
        return format;
    }
    const QByteArray sample(name);
    int bytes = 0;
    // Prefixes leave out the byte order (S16LE, S16BE). S24_32 takes 4 bytes and has to be tested
    // before S24, which it also starts with. A format not listed keeps 0 bytes and so stays
    // unknown.
    if (sample.startsWith("S8") || sample.startsWith("U8"))
        bytes = 1;
    else if (sample.startsWith("S16") || sample.startsWith("U16"))
        bytes = 2;
    else if (sample.startsWith("S24_32") || sample.startsWith("U24_32") || sample.startsWith("S32")
             || sample.startsWith("U32") || sample.startsWith("F32"))
        bytes = 4;
    else if (sample.startsWith("S24") || sample.startsWith("U24"))
        bytes = 3;
    else if (sample.startsWith("F64"))
        bytes = 8;
    format.bytesPerFrame = bytes * channels;
    // Unsigned samples rest at the middle of their range, so zero bytes would not be silent there.
    format.zeroIsSilence = sample.startsWith('S') || sample.startsWith('F');
    return format;
}

guint64 framesIn(const SoundFormat &format, GstClockTime duration)
{
    // Rounded because durationOf() rounds down: one frame at 44100 Hz is 22675 ns, which would
    // come back as 0 frames if cut off.
    return format.rate > 0 ? gst_util_uint64_scale_int_round(duration, format.rate, GST_SECOND) : 0;
}

GstClockTime durationOf(const SoundFormat &format, guint64 frames)
{
    return format.rate > 0 ? gst_util_uint64_scale_int(frames, GST_SECOND, format.rate) : 0;
}

GstBuffer *silence(const SoundFormat &format, GstClockTime pts, GstClockTime duration)
{
    if (!format.known() || !format.zeroIsSilence)
        return nullptr;
    const guint64 frames = framesIn(format, duration);
    if (frames == 0)
        return nullptr;
    const gsize size = gsize(frames) * gsize(format.bytesPerFrame);
    GstBuffer *buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    if (!buffer)
        return nullptr;
    gst_buffer_memset(buffer, 0, 0, size);
    GST_BUFFER_PTS(buffer) = pts;
    // The length of the whole frames, which can differ from the one asked for by up to half a
    // frame.
    GST_BUFFER_DURATION(buffer) = durationOf(format, frames);
    return buffer;
}

GstBuffer *cutSound(GstBuffer *buffer, const SoundFormat &format, guint64 cutStart, guint64 cutEnd)
{
    if (!format.known())
        return buffer;
    const guint64 frames = gst_buffer_get_size(buffer) / gsize(format.bytesPerFrame);
    cutStart = std::min(cutStart, frames);
    // Limited to what the first cut leaves, so the unsigned `kept` cannot wrap: of 1000 frames,
    // cuts of 800 and 500 become 800 and 200, and nothing is kept.
    cutEnd = std::min(cutEnd, frames - cutStart);
    if (cutStart == 0 && cutEnd == 0)
        return buffer;
    const guint64 kept = frames - cutStart - cutEnd;
    if (kept == 0) {
        gst_buffer_unref(buffer);
        return nullptr;
    }
    GstBuffer *part = gst_buffer_copy_region(
        buffer, GstBufferCopyFlags(GST_BUFFER_COPY_METADATA | GST_BUFFER_COPY_MEMORY),
        gsize(cutStart) * gsize(format.bytesPerFrame), gsize(kept) * gsize(format.bytesPerFrame));
    // Set by hand, as the copied region does not start where the buffer did. The old buffer is
    // still read here, so it is released last.
    GST_BUFFER_PTS(part) = GST_BUFFER_PTS(buffer) + durationOf(format, cutStart);
    GST_BUFFER_DURATION(part) = durationOf(format, kept);
    GST_BUFFER_OFFSET(part) = GST_BUFFER_OFFSET_NONE;
    GST_BUFFER_OFFSET_END(part) = GST_BUFFER_OFFSET_NONE;
    gst_buffer_unref(buffer);
    return part;
}

} // namespace RecordingElements
#endif

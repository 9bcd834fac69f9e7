/*
 * Wraps GStreamer's caps and segment arithmetic so that callers get a fallback value where there
 * is no answer: 0 for a length, the time passed in for a conversion.
 */
#include "recordingsegmenttime.h"

#ifndef Q_OS_WIN
namespace RecordingElements {

GstClockTime frameDuration(const GstCaps *caps)
{
    const GstStructure *s
        = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    int num = 0;
    int den = 0;
    // A rate of 0/1 (variable) fails the test, which also keeps the division from a zero.
    // 30000/1001 gives 33366666 ns, rounded down.
    if (s && gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && den > 0)
        return gst_util_uint64_scale_int(GST_SECOND, den, num);
    return 0;
}

GstClockTime runningTime(const GstSegment &segment, GstClockTime position)
{
    if (!GST_CLOCK_TIME_IS_VALID(position))
        return GST_CLOCK_TIME_NONE;
    if (segment.format != GST_FORMAT_TIME)
        return position;
    const guint64 running = gst_segment_to_running_time(&segment, GST_FORMAT_TIME, position);
    // A position outside the segment has no running time.
    return GST_CLOCK_TIME_IS_VALID(running) ? running : position;
}

GstClockTime positionAt(const GstSegment &segment, GstClockTime running)
{
    if (segment.format != GST_FORMAT_TIME)
        return running;
    const guint64 position
        = gst_segment_position_from_running_time(&segment, GST_FORMAT_TIME, running);
    return GST_CLOCK_TIME_IS_VALID(position) ? position : running;
}

} // namespace RecordingElements
#endif

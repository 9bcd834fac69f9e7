/*
 * Finds the picture input of a bin's muxer and puts a probe on it that reports each picture's
 * running time to the branch's backlog. The probe runs on the thread that pushes the buffers, so
 * it and watchMuxerPictures() touch the backlog only under the branch's mutex. When no such input
 * is found, the branch is left unchanged.
 */
#include "recordingmuxerwatch.h"

#include "recordingsegmenttime.h"

#include <chrono>
#include <cstring>

#ifndef Q_OS_WIN
namespace RecordingElements {

namespace {

// A picture reached the muxer: it and every picture taken before it are out of the encoder.
GstPadProbeReturn pictureAtMuxer(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // Held weakly, the branch can go away before the muxer does; pictures then pass unreported.
    const std::shared_ptr<RecordingInputBranch> branch
        = static_cast<std::weak_ptr<RecordingInputBranch> *>(data)->lock();
    if (!branch || !buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    // Without a segment on the pad, the buffer's own timestamp is reported as it is.
    GstClockTime at = GST_BUFFER_PTS(buffer);
    if (GstEvent *event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(event, &segment);
        at = runningTime(*segment, at);
        gst_event_unref(event);
    }
    std::lock_guard<std::mutex> lock(branch->mutex);
    branch->backlog.pictureMuxed(at, std::chrono::steady_clock::now());
    return GST_PAD_PROBE_OK;
}

} // namespace

bool watchMuxerPictures(GstElement *bin, const std::shared_ptr<RecordingInputBranch> &branch)
{
    GstPad *found = nullptr;
    GstIterator *elements = gst_bin_iterate_elements(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto *element = GST_ELEMENT(g_value_get_object(&item));
        const gchar *klass = gst_element_get_metadata(element, GST_ELEMENT_METADATA_KLASS);
        if (klass && strstr(klass, "Muxer")) {
            // The lock keeps the pad list from changing during the walk; the reference keeps the
            // pad valid after it.
            GST_OBJECT_LOCK(element);
            for (GList *l = element->sinkpads; l && !found; l = l->next) {
                if (g_str_has_prefix(GST_OBJECT_NAME(l->data), "video"))
                    found = GST_PAD(gst_object_ref(l->data));
            }
            GST_OBJECT_UNLOCK(element);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    if (!found)
        return false;
    {
        // Done before the probe exists, so no picture is reported before the backlog expects it.
        std::lock_guard<std::mutex> lock(branch->mutex);
        branch->backlog.watchMuxer();
    }
    // The probe owns this weak pointer, which is deleted when the probe is removed.
    gst_pad_add_probe(found, GST_PAD_PROBE_TYPE_BUFFER, pictureAtMuxer,
                      new std::weak_ptr<RecordingInputBranch>(branch), [](gpointer data) {
                          delete static_cast<std::weak_ptr<RecordingInputBranch> *>(data);
                      });
    gst_object_unref(found);
    return true;
}

} // namespace RecordingElements
#endif

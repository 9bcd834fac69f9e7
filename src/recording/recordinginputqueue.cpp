#include "recordinginputqueue.h"

#include "recordingelements.h"
#include "recordinginput.h"

#ifndef Q_OS_WIN
namespace RecordingElements {

namespace {

const GQuark inputQuark = g_quark_from_static_string("tarnovex-recording-input-queue");

RecordingInput *inputOf(GstPad *pad)
{
    return static_cast<RecordingInput *>(g_object_get_qdata(G_OBJECT(pad), inputQuark));
}

GstFlowReturn queuedChain(GstPad *pad, GstObject *, GstBuffer *buffer)
{
    return inputOf(pad)->chain(buffer);
}

GstFlowReturn queuedChainList(GstPad *pad, GstObject *, GstBufferList *list)
{
    RecordingInput *input = inputOf(pad);
    GstFlowReturn result = GST_FLOW_OK;
    const guint length = gst_buffer_list_length(list);
    for (guint i = 0; i < length && result == GST_FLOW_OK; ++i)
        result = input->chain(gst_buffer_ref(gst_buffer_list_get(list, i)));
    gst_buffer_list_unref(list);
    return result;
}

gboolean queuedEvent(GstPad *pad, GstObject *parent, GstEvent *event)
{
    return inputOf(pad)->event(parent, event);
}

gboolean queuedQuery(GstPad *pad, GstObject *parent, GstQuery *query)
{
    return inputOf(pad)->query(parent, query);
}

gboolean queuedActivateMode(GstPad *pad, GstObject *parent, GstPadMode mode, gboolean active)
{
    return inputOf(pad)->activateMode(parent, mode, active);
}

// Qt's recorder counts its duration from the first sound its probe on the bin's input sees
// (and the pictures from the first picture). Sound that comes while the camera has not
// delivered yet is cut away at the first picture (recordingbranchtiming.h); taken into the
// queue here, before Qt's probe, it does not count either, so the recorded time shown is the
// movie's, from its first picture on.
GstPadProbeReturn takeSoundAhead(GstPad *pad, GstPadProbeInfo *info, gpointer)
{
    RecordingInput *input = inputOf(pad);
    if (!input || !input->takesSoundAhead())
        return GST_PAD_PROBE_OK;
    if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
        GST_PAD_PROBE_INFO_DATA(info) = nullptr;
        input->chain(buffer);
        return GST_PAD_PROBE_HANDLED;
    }
    if (GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
        GST_PAD_PROBE_INFO_DATA(info) = nullptr;
        queuedChainList(pad, nullptr, list);
        return GST_PAD_PROBE_HANDLED;
    }
    return GST_PAD_PROBE_OK;
}

// The encoding bin's own queue behind the input (encodebin's: a second, 200 buffers or 10 MB,
// up to 21 pictures at 640x480) holds one picture, so that the pictures waiting are in the
// input's queue, where their time is bounded.
void holdOnePicture(GstPad *input)
{
    GstPad *target = gst_ghost_pad_get_target(GST_GHOST_PAD(input));
    GstElement *queue = target ? gst_pad_get_parent_element(target) : nullptr;
    GstElementFactory *factory = queue ? gst_element_get_factory(queue) : nullptr;
    if (factory && qstrcmp(GST_OBJECT_NAME(factory), "queue") == 0)
        g_object_set(queue, "max-size-buffers", 1u, "max-size-bytes", 0u, "max-size-time",
                     guint64(0), nullptr);
    if (queue)
        gst_object_unref(queue);
    if (target)
        gst_object_unref(target);
}

} // namespace

void queueBinInput(GstElement *bin, GstPad *input)
{
    if (inputOf(input))
        return;
    const bool picture = g_str_has_prefix(GST_OBJECT_NAME(input), "video");
    if (picture && pictureBacklog().binQueueOfOne)
        holdOnePicture(input);
    auto *queue = new RecordingInput(input, inputBranchOf(bin), picture);
    g_object_set_qdata_full(G_OBJECT(input), inputQuark, queue,
                            [](gpointer data) { delete static_cast<RecordingInput *>(data); });
    // Before any probe Qt adds: its recorder moves the time stamps over a pause in a probe.
    gst_pad_add_probe(
        input, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *pad, GstPadProbeInfo *info, gpointer) {
            if (RecordingInput *queue = inputOf(pad))
                queue->arriving(GST_PAD_PROBE_INFO_BUFFER(info));
            return GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
    gst_pad_set_chain_function(input, queuedChain);
    gst_pad_set_chain_list_function(input, queuedChainList);
    gst_pad_set_event_function(input, queuedEvent);
    gst_pad_set_query_function(input, queuedQuery);
    gst_pad_set_activatemode_function(input, queuedActivateMode);
    if (!picture) // the input's first probe: Qt adds its own once the input is made
        gst_pad_add_probe(
            input, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            takeSoundAhead, nullptr, nullptr);
}

quint64 picturesDropped()
{
    return RecordingInput::picturesDropped();
}

} // namespace RecordingElements
#endif

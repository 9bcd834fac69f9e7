#include "recordingbranchguards.h"

#include "padsthroughbins.h"
#include "recordinginputqueue.h"

#include <QByteArray>

#ifndef Q_OS_WIN
namespace RecordingElements {

namespace {

// Qt links a capsfilter to a new input of the encoding bin, asks the camera's (or the
// microphone's) tee for a new output and links it to that capsfilter, then starts the
// capsfilter and only after that brings the bin to the pipeline's state. A picture or a sound
// that reaches the capsfilter or the bin in between is refused as flushing; the tee hands that
// back to the source, whose task then stops for good: no sound or no picture in the movie and
// a frozen live view, or nothing at all when the muxer waits for the silent input. What would
// be refused is dropped instead, at the tee's new output and at the capsfilter's output
// (sticky events stay pending and go with the first data the input takes).
bool inputRefuses(GstPad *input)
{
    if (GST_PAD_IS_FLUSHING(input) || GST_PAD_IS_EOS(input))
        return true;
    // A ghost input is active before the elements behind it are.
    GstElement *element = gst_pad_get_parent_element(input);
    if (!element)
        return false;
    const bool stopped = GST_STATE(element) < GST_STATE_PAUSED;
    gst_object_unref(element);
    return stopped;
}

GstPadProbeReturn dropWhen(bool refused, GstPadProbeInfo *info)
{
    if (!refused)
        return GST_PAD_PROBE_OK;
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        if (!event || !GST_EVENT_IS_STICKY(event) || GST_EVENT_TYPE(event) == GST_EVENT_EOS)
            return GST_PAD_PROBE_OK;
    }
    return GST_PAD_PROBE_DROP;
}

GstPadProbeReturn dropWhileInputRefuses(GstPad *, GstPadProbeInfo *info, gpointer input)
{
    return dropWhen(inputRefuses(static_cast<GstPad *>(input)), info);
}

GstPadProbeReturn dropWhilePeerRefuses(GstPad *output, GstPadProbeInfo *info, gpointer)
{
    GstPad *peer = gst_pad_get_peer(output);
    const bool refused = peer && inputRefuses(peer);
    if (peer)
        gst_object_unref(peer);
    return dropWhen(refused, info);
}

constexpr auto dataDownstream
    = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST
                      | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM);

void teePadAdded(GstElement *, GstPad *pad, gpointer)
{
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC)
        gst_pad_add_probe(pad, dataDownstream, dropWhilePeerRefuses, nullptr, nullptr);
}

const GQuark teeGuardedQuark = g_quark_from_static_string("tarnovex-tee-outputs-guarded");

// A tee's other outputs include the live view, whose sink reports every late picture upstream
// (quality of service). The decoder and converters before the tee then skip pictures, and the
// movie loses them with the live view: on a busy PC a quarter of a recording's frames. The
// elements between the source and each tee stop acting on those reports; the live view's sink
// still skips late pictures for itself.
void keepEveryPictureBefore(GstElement *tee)
{
    GstPad *input = gst_element_get_static_pad(tee, "sink");
    for (int depth = 0; input && depth < 32; ++depth) {
        GstPad *output = peerThroughBins(input); // what feeds it
        gst_object_unref(input);
        input = nullptr;
        GstElement *element = output ? gst_pad_get_parent_element(output) : nullptr;
        if (output)
            gst_object_unref(output);
        if (!element)
            break;
        GParamSpec *qos = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "qos");
        if (qos && qos->value_type == G_TYPE_BOOLEAN && (qos->flags & G_PARAM_WRITABLE))
            g_object_set(element, "qos", FALSE, nullptr);
        if (element->numsinkpads == 1) {
            GST_OBJECT_LOCK(element);
            input = GST_PAD(gst_object_ref(element->sinkpads->data));
            GST_OBJECT_UNLOCK(element);
        }
        gst_object_unref(element);
    }
    if (input)
        gst_object_unref(input);
}

// The tees of the pipeline get the guard on every output they are asked for from now on, before
// it can be linked: the recording's output comes next. What feeds them keeps every picture.
void guardTeeOutputs(GstBin *pipeline)
{
    GstIterator *elements = gst_bin_iterate_elements(pipeline);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto *element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory *factory = gst_element_get_factory(element);
        if (factory && qstrcmp(GST_OBJECT_NAME(factory), "tee") == 0) {
            keepEveryPictureBefore(element);
            if (!g_object_get_qdata(G_OBJECT(element), teeGuardedQuark)) {
                g_object_set_qdata(G_OBJECT(element), teeGuardedQuark, GINT_TO_POINTER(1));
                g_signal_connect(element, "pad-added", G_CALLBACK(teePadAdded), nullptr);
            }
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
}

// The bin's input got its feeder, Qt's capsfilter, which the tee is linked to next.
void binInputLinked(GstPad *input, GstPad *peer, gpointer)
{
    if (GST_PAD_DIRECTION(input) != GST_PAD_SINK)
        return;
    gst_pad_add_probe(peer, dataDownstream, dropWhileInputRefuses, gst_object_ref(input),
                      gst_object_unref);
    GstElement *feeder = gst_pad_get_parent_element(peer);
    if (!feeder)
        return;
    if (GstObject *pipeline = gst_object_get_parent(GST_OBJECT(feeder))) {
        if (GST_IS_BIN(pipeline))
            guardTeeOutputs(GST_BIN(pipeline));
        gst_object_unref(pipeline);
    }
    gst_object_unref(feeder);
}

// Whatever fails inside the recording bin (its file cannot be written, it is being stopped, it
// has ended) stays inside it, and nothing inside holds the threads that feed it: each input
// hands its data to a queue of its own (recordinginputqueue.h).
void binPadAdded(GstElement *bin, GstPad *pad, gpointer)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SINK)
        return;
    if (GST_IS_GHOST_PAD(pad))
        queueBinInput(bin, pad);
    g_signal_connect(pad, "linked", G_CALLBACK(binInputLinked), nullptr);
}

const GQuark guardedQuark = g_quark_from_static_string("tarnovex-bin-inputs-guarded");

} // namespace

void guardBinInputs(GstElement *muxer)
{
    GstObject *bin = gst_object_get_parent(GST_OBJECT(muxer));
    if (!bin)
        return;
    if (GST_IS_BIN(bin) && !g_object_get_qdata(G_OBJECT(bin), guardedQuark)) {
        g_object_set_qdata(G_OBJECT(bin), guardedQuark, GINT_TO_POINTER(1));
        g_signal_connect(bin, "pad-added", G_CALLBACK(binPadAdded), nullptr);
    }
    gst_object_unref(bin);
}

} // namespace RecordingElements
#endif

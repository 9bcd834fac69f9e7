/*
 * Derives an H.264 encoder from x264enc by replacing two of its functions. The class initialiser
 * puts encoderConstructed() in place, which applies the current settings to each new element and
 * then puts encoderSinkQuery() on its sink pad. That query function passes questions about formats
 * on to x264enc's own, limited to I420. The parent class and the parent's query function are kept
 * in statics shared by all encoders.
 */
#include "recordingencoder.h"

#include "elementsubtype.h"
#include "recordingelements.h"

#include <QThread>

#include <algorithm>

#ifndef Q_OS_WIN
namespace RecordingElements {

namespace {

Subtype encoderSubtype;
GstPadQueryFunction parentSinkQuery = nullptr;

GstCaps *encoderInputCaps()
{
    // Kept for the life of the process; callers borrow it and must not unref it.
    static GstCaps *caps = gst_caps_from_string("video/x-raw, format=(string)I420");
    return caps;
}

// The encoder's sink pad answers as x264enc does, narrowed to 4:2:0, so encodebin puts a
// converter in front of it for any other input.
gboolean encoderSinkQuery(GstPad *pad, GstObject *parent, GstQuery *query)
{
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_CAPS: {
        GstCaps *filter = nullptr;
        gst_query_parse_caps(query, &filter);
        // Without a filter a reference is taken, so `narrowed` is owned either way and the unref
        // below fits both cases.
        GstCaps *narrowed = filter ? gst_caps_intersect(filter, encoderInputCaps())
                                   : gst_caps_ref(encoderInputCaps());
        // x264enc is asked through a query of its own, as the filter of the caller's query cannot
        // be replaced; the answer is copied over afterwards.
        GstQuery *inner = gst_query_new_caps(narrowed);
        const gboolean answered = parentSinkQuery(pad, parent, inner);
        if (answered) {
            // `result` belongs to `inner`, so it must be used before `inner` is released.
            GstCaps *result = nullptr;
            gst_query_parse_caps_result(inner, &result);
            GstCaps *allowed
                = result ? gst_caps_intersect(result, encoderInputCaps()) : gst_caps_new_empty();
            gst_query_set_caps_result(query, allowed);
            gst_caps_unref(allowed);
        }
        gst_query_unref(inner);
        gst_caps_unref(narrowed);
        return answered;
    }
    case GST_QUERY_ACCEPT_CAPS: {
        GstCaps *caps = nullptr;
        gst_query_parse_accept_caps(query, &caps);
        if (!caps || !gst_caps_can_intersect(caps, encoderInputCaps())) {
            gst_query_set_accept_caps_result(query, FALSE);
            // TRUE says that the query was answered; the answer itself is no.
            return TRUE;
        }
        return parentSinkQuery(pad, parent, query);
    }
    default:
        return parentSinkQuery(pad, parent, query);
    }
}

void encoderConstructed(GObject *object)
{
    // x264enc's own construction comes first, so that the settings below are applied to a finished
    // object.
    if (encoderSubtype.parentClass->constructed)
        encoderSubtype.parentClass->constructed(object);
    const EncoderSettings settings = encoderSettings();
    if (settings.creationDelayMs > 0)
        g_usleep(gulong(settings.creationDelayMs) * 1000);
    gst_util_set_object_arg(object, "speed-preset", settings.speedPreset.toUtf8().constData());
    gst_util_set_object_arg(object, "tune",
                            settings.tune.isEmpty() ? "0" : settings.tune.toUtf8().constData());
    // Explicit x264 options outlast the preset (x264enc applies them after it); values given
    // when the element is made, or set later, come after these and win.
    g_object_set(object, "sliced-threads", gboolean(settings.slicedThreads), nullptr);
    // Two cores give 3 threads and fifteen give 22, cut to 4 by the default limit. With a limit of
    // 0 the property is left alone.
    if (settings.maxThreads > 0) {
        const int threads = std::max(1, QThread::idealThreadCount() * 3 / 2);
        g_object_set(object, "threads", guint(std::min(threads, settings.maxThreads)), nullptr);
    }
    // 0 is a real value here and turns the look-ahead off; only a negative one leaves the
    // preset's.
    if (settings.lookaheadFrames >= 0)
        g_object_set(object, "rc-lookahead", gint(settings.lookaheadFrames), nullptr);
    if (GstPad *sink = gst_element_get_static_pad(GST_ELEMENT(object), "sink")) {
        // Read before the pad's function is replaced: taken afterwards it would be
        // encoderSinkQuery() itself, which would then call itself without end. Later encoders
        // reuse the first one's.
        if (!parentSinkQuery)
            parentSinkQuery = GST_PAD_QUERYFUNC(sink);
        gst_pad_set_query_function(sink, encoderSinkQuery);
        gst_object_unref(sink);
    }
}

void encoderClassInit(gpointer klass, gpointer)
{
    encoderSubtype.parentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->constructed = encoderConstructed;
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Tarnovex H.264 encoder",
                                          "Codec/Encoder/Video",
                                          "x264 set up for live capture, 4:2:0 input", "Tarnovex");
}

} // namespace

GType encoderType()
{
    // The static makes the registration happen once, even when several threads ask for the type at
    // the same time.
    static const GType type
        = registerSubtype("x264enc", "TarnovexH264Enc", encoderClassInit, encoderSubtype);
    return type;
}

} // namespace RecordingElements
#endif

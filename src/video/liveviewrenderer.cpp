#include "liveviewrenderer.h"

#include <QByteArray>

#ifndef Q_OS_WIN
#include <gst/gst.h>
#endif

namespace LiveViewRenderer {

#ifndef Q_OS_WIN
namespace {

GstPadChainFunction rendererChain = nullptr;

GstFlowReturn chainKeepingCamera(GstPad *pad, GstObject *parent, GstBuffer *buffer)
{
    const GstFlowReturn result = rendererChain(pad, parent, buffer);
    // The frame was not taken in time: it is not shown, the camera goes on.
    return result == GST_FLOW_ERROR ? GST_FLOW_OK : result;
}

// GStreamer's tracing hook for every new element: Qt makes its sink without a factory.
void elementNew(GstTracer *, GstClockTime, GstElement *element)
{
    if (qstrcmp(G_OBJECT_TYPE_NAME(element), "QGstVideoRendererSink") != 0)
        return;
    GstPad *sink = gst_element_get_static_pad(element, "sink");
    if (!sink)
        return;
    GstPadChainFunction chain = GST_PAD_CHAINFUNC(sink);
    if (chain && chain != chainKeepingCamera) {
        if (!rendererChain)
            rendererChain = chain; // the base sink's, the same for every such sink
        if (chain == rendererChain)
            gst_pad_set_chain_function(sink, chainKeepingCamera);
    }
    gst_object_unref(sink);
}

GType watchType()
{
    GTypeQuery query;
    g_type_query(GST_TYPE_TRACER, &query);
    return g_type_register_static_simple(GST_TYPE_TRACER, "TarnovexLiveViewWatch", query.class_size,
                                         nullptr, query.instance_size, nullptr, GTypeFlags(0));
}

} // namespace

bool keepCameraOnLateFrames()
{
    static const bool installed = [] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        auto *watch = static_cast<GstTracer *>(g_object_new(watchType(), nullptr));
        if (!watch)
            return false;
        gst_tracing_register_hook(watch, "element-new", G_CALLBACK(elementNew));
        gst_object_unref(watch); // the hook keeps it
        return true;
    }();
    return installed;
}
#else
bool keepCameraOnLateFrames()
{
    return true;
}
#endif

} // namespace LiveViewRenderer

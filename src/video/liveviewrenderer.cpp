#include "liveviewrenderer.h"

#include "gsttracinghook.h"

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

} // namespace

bool keepCameraOnLateFrames()
{
    static const bool installed
        = installTracingHook("TarnovexLiveViewWatch", "element-new", G_CALLBACK(elementNew));
    return installed;
}
#else
bool keepCameraOnLateFrames()
{
    return true;
}
#endif

} // namespace LiveViewRenderer

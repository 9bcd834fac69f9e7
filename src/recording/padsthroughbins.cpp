/*
 * Finds the pad that a pad is really linked to, stepping into and out of bins until it meets an
 * ordinary pad.
 */
#include "padsthroughbins.h"

#ifndef Q_OS_WIN
namespace RecordingElements {

GstPad *peerThroughBins(GstPad *pad)
{
    GstPad *peer = gst_pad_get_peer(pad);
    for (int depth = 0; peer && depth < 16; ++depth) {
        // Has to be tested before the proxy case, because a ghost pad is a proxy pad too.
        if (GST_IS_GHOST_PAD(peer)) {
            GstPad *target = gst_ghost_pad_get_target(GST_GHOST_PAD(peer));
            gst_object_unref(peer);
            peer = target;
        } else if (GST_IS_PROXY_PAD(peer)) {
            GstProxyPad *ghost = gst_proxy_pad_get_internal(GST_PROXY_PAD(peer));
            gst_object_unref(peer);
            peer = ghost ? gst_pad_get_peer(GST_PAD(ghost)) : nullptr;
            if (ghost)
                gst_object_unref(ghost);
        } else {
            return peer;
        }
    }
    if (peer)
        gst_object_unref(peer);
    return nullptr;
}

} // namespace RecordingElements
#endif

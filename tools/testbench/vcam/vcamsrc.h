/* Live source of one virtual camera: its picture at the negotiated rate, timed like v4l2src. */
#pragma once

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

G_BEGIN_DECLS

#define GST_TYPE_TARNOVEX_VCAM_SRC (gst_tarnovex_vcam_src_get_type())
G_DECLARE_FINAL_TYPE(GstTarnovexVcamSrc, gst_tarnovex_vcam_src, GST, TARNOVEX_VCAM_SRC, GstPushSrc)

/* Called by the device provider when a camera's control file is gone: every running source
 * of that camera posts its read error now, before the device leaves the list. */
void gst_tarnovex_vcam_src_camera_unplugged(const gchar *camera_id);

GST_ELEMENT_REGISTER_DECLARE(tarnovexvcamsrc);

G_END_DECLS

/* Device provider that turns the control folder's files into "Video/Source" devices. */
#pragma once

#include <gst/gst.h>

/* Declares two final GObject types, a device and its provider, with C linkage for C++ callers; the
   last macro declares the function that registers the provider, needed before a GstDeviceMonitor
   can find it. */
G_BEGIN_DECLS

#define GST_TYPE_TARNOVEX_VCAM_DEVICE (gst_tarnovex_vcam_device_get_type())
G_DECLARE_FINAL_TYPE(GstTarnovexVcamDevice, gst_tarnovex_vcam_device, GST, TARNOVEX_VCAM_DEVICE,
                     GstDevice)

#define GST_TYPE_TARNOVEX_VCAM_PROVIDER (gst_tarnovex_vcam_provider_get_type())
G_DECLARE_FINAL_TYPE(GstTarnovexVcamProvider, gst_tarnovex_vcam_provider, GST,
                     TARNOVEX_VCAM_PROVIDER, GstDeviceProvider)

GST_DEVICE_PROVIDER_REGISTER_DECLARE(tarnovexvcamprovider);

G_END_DECLS

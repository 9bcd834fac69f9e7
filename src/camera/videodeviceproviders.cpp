/*
 * Starts one GStreamer device monitor for video sources inside a static initializer, so only the
 * first call does the work; on Windows the function is empty.
 */
#include "videodeviceproviders.h"

#ifndef Q_OS_WIN
#include <gst/gst.h>
#endif

void startVideoDeviceProviders()
{
#ifndef Q_OS_WIN
    static GstDeviceMonitor *monitor = [] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        GstDeviceMonitor *m = gst_device_monitor_new();
        gst_device_monitor_add_filter(m, "Video/Source", nullptr);
        gst_device_monitor_start(m);
        return m; // kept for the life of the process
    }();
    (void)monitor;
#endif
}

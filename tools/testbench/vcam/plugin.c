/* The virtual camera plugin: the device provider and the source element it creates. */
#include "vcamprovider.h"
#include "vcamsrc.h"

#ifndef PACKAGE
#define PACKAGE "tarnovex-testbench"
#endif

static gboolean plugin_init(GstPlugin *plugin)
{
    gboolean ok = GST_ELEMENT_REGISTER(tarnovexvcamsrc, plugin);
    ok &= GST_DEVICE_PROVIDER_REGISTER(tarnovexvcamprovider, plugin);
    return ok;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tarnovexvcam,
                  "Virtual cameras for the Tarnovex test bench", plugin_init, "2.0", "LGPL",
                  "tarnovex", "https://tarnovex.invalid/")

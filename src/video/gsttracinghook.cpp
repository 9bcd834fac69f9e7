/*
 * Makes one tracer object of a type registered by name and ties the callback to a GStreamer hook
 * through it.
 */
#include "gsttracinghook.h"

#ifndef Q_OS_WIN
bool installTracingHook(const char *typeName, const char *hook, GCallback callback)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    GType type = g_type_from_name(typeName);
    if (!type) {
        // The new type adds nothing to its parent, so it takes over the parent's class and
        // instance sizes.
        GTypeQuery query;
        g_type_query(GST_TYPE_TRACER, &query);
        type = g_type_register_static_simple(GST_TYPE_TRACER, typeName, query.class_size, nullptr,
                                             query.instance_size, nullptr, GTypeFlags(0));
    }
    auto *watch = static_cast<GstTracer *>(g_object_new(type, nullptr));
    if (!watch)
        return false;
    gst_tracing_register_hook(watch, hook, callback);
    gst_object_unref(watch); // the hook keeps it
    return true;
}
#endif

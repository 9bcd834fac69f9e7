/*
 * Looks up an element factory, loads its plugin to learn the element's type, and registers a
 * subtype of the same sizes. The subtype therefore has no room for fields of its own.
 */
#include "elementsubtype.h"

#ifndef Q_OS_WIN
namespace RecordingElements {

GType registerSubtype(const char *parentFactory, const char *typeName, GClassInitFunc classInit,
                      Subtype &subtype)
{
    GstElementFactory *factory = gst_element_factory_find(parentFactory);
    if (!factory)
        return 0;
    // The type is known only once the plugin is loaded. Loading returns a reference of its own, so
    // both are released.
    auto *loaded = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)));
    gst_object_unref(factory);
    if (!loaded)
        return 0;
    subtype.parent = gst_element_factory_get_element_type(loaded);
    gst_object_unref(loaded);
    if (!subtype.parent)
        return 0;

    GTypeQuery query;
    g_type_query(subtype.parent, &query);
    GTypeInfo info = {};
    info.class_size = guint16(query.class_size);
    info.class_init = classInit;
    info.instance_size = guint16(query.instance_size);
    // A static type lasts as long as the process, and its name can be registered only once.
    const GType type = g_type_register_static(subtype.parent, typeName, &info, GTypeFlags(0));
    // qtmux's per-format types find their format through this datum, also in subclasses.
    static const GQuark muxParams = g_quark_from_static_string("qt-mux-params");
    if (gpointer params = g_type_get_qdata(subtype.parent, muxParams))
        g_type_set_qdata(type, muxParams, params);
    return type;
}

} // namespace RecordingElements
#endif

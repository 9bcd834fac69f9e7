#pragma once

// A GStreamer element type derived from an element a plugin provides (x264enc, mp4mux): the
// parent type is only known at run time, so the subtype is registered by hand with the
// parent's class and instance sizes.
#ifndef Q_OS_WIN
#include <gst/gst.h>

namespace RecordingElements {

struct Subtype
{
    GType parent = 0;
    GObjectClass *parentClass = nullptr; // set by the subtype's class_init
};

// Registers `typeName` below the type of factory `parentFactory` (loaded for it); 0 when the
// factory is missing. `subtype.parent` gets the parent type.
GType registerSubtype(const char *parentFactory, const char *typeName, GClassInitFunc classInit,
                      Subtype &subtype);

} // namespace RecordingElements
#endif

#pragma once

#ifndef Q_OS_WIN
#include <gst/gst.h>

// Calls `callback` at GStreamer's tracing hook `hook` (for example "element-new"), from a tracer
// of its own type `typeName`; the hook keeps the tracer for the process's life. False when the
// tracer could not be made.
bool installTracingHook(const char *typeName, const char *hook, GCallback callback);
#endif

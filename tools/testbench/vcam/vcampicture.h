/* The virtual camera's pictures, made once per negotiation as a loop of ready frames. */
#pragma once

#include "vcamconfig.h"

#include <gst/gst.h>

G_BEGIN_DECLS

/* The frames of `picture` in the format of the fixed caps structure `s` (raw or image/jpeg):
 * one still frame for the quadrants, for the moving picture a loop of distinct frames covering
 * about `loop_seconds` at the structure's rate (fewer for large raw frames, to bound memory),
 * each carrying its index in the loop (vcamframecode.h). A GPtrArray of GstBuffer, freed with
 * g_ptr_array_unref; NULL with `error` set on failure. */
GPtrArray *tarnovex_vcam_picture_loop(TarnovexVcamPicture picture, const GstStructure *s,
                                      guint loop_seconds, GError **error);

/* A white frame (a light flashed into the lens: every pixel 247 to 254, no frame code) in the
 * same format; NULL with `error` set on failure. */
GstBuffer *tarnovex_vcam_picture_flash(const GstStructure *s, GError **error);

G_END_DECLS

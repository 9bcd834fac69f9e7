/* Control folder of the virtual camera: one key file per plugged camera. */
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define TARNOVEX_VCAM_DIR_ENV "TARNOVEX_VCAM_DIR"
#define TARNOVEX_VCAM_SUFFIX ".camera"
#define TARNOVEX_VCAM_GROUP "Camera"
#define TARNOVEX_VCAM_DEFAULT_BUFFERS 4
#define TARNOVEX_VCAM_MAX_BUFFERS 32
#define TARNOVEX_VCAM_MAX_LOOP_SECONDS 10
#define TARNOVEX_VCAM_MAX_FIRST_FRAME_DELAY_MS 60000

typedef enum {
    TARNOVEX_VCAM_PICTURE_MOVING, /* textured, moving, sensor noise: a loop of distinct frames */
    TARNOVEX_VCAM_PICTURE_QUADRANTS, /* four solid quadrants, one still frame */
} TarnovexVcamPicture;

typedef enum {
    TARNOVEX_VCAM_TIMING_V4L2, /* stamped at capture, pushed after the transfer delay */
    TARNOVEX_VCAM_TIMING_EARLY, /* pushed one frame before its time stamp, latency 0 */
} TarnovexVcamTiming;

typedef struct
{
    gchar *description;
    GstCaps *caps; /* one fixed structure per format, in v4l2's order (see the loader) */
    TarnovexVcamPicture picture;
    TarnovexVcamTiming timing;
    GstClockTime delay_min, delay_max; /* transfer delay, capture to push */
    guint buffers; /* capture buffers of the driver (v4l2 timing) */
    guint loop_seconds; /* length of the moving picture's loop, 1 to 10 */
    gchar *microphone; /* description of the built-in microphone, NULL without one */
    GstClockTime first_frame_delay; /* extra wait for the first frame after a start */
} TarnovexVcamConfig;

/* The control folder, or NULL when the variable is unset or empty. */
const gchar *tarnovex_vcam_control_dir(void);

/* TRUE for "<id>.camera"; hidden files and anything else (temporary files) are ignored. */
gboolean tarnovex_vcam_is_control_file(const gchar *file_name);

/* "<dir>/<id>.camera", or NULL without a control folder. */
gchar *tarnovex_vcam_control_path(const gchar *camera_id);

/* Parses one format entry "MJPG 1920x1080 30/1" into caps; NULL on a malformed entry. */
GstCaps *tarnovex_vcam_parse_format(const gchar *entry);

TarnovexVcamConfig *tarnovex_vcam_config_load(const gchar *path, GError **error);
void tarnovex_vcam_config_free(TarnovexVcamConfig *config);

G_END_DECLS

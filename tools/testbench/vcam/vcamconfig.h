/* Control folder of the virtual camera: one key file per plugged camera. */
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define TARNOVEX_VCAM_DIR_ENV "TARNOVEX_VCAM_DIR"
#define TARNOVEX_VCAM_SUFFIX ".camera"
#define TARNOVEX_VCAM_GROUP "Camera"

typedef struct
{
    gchar *description;
    GstCaps *caps; /* one fixed structure per declared format, in file order */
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

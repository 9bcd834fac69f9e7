/*
 * Turns a camera's control file, a GLib key file in the directory an environment variable names,
 * into a configuration for the virtual camera. The path helpers map between camera ids and file
 * names; loading parses the format entries one at a time, merges them into one set of caps and
 * finally sorts these the way v4l2src would. Malformed optional settings produce a warning and
 * leave their default in place, while an unreadable file or one without a usable format fails the
 * load with a GError. The caller owns the loaded configuration and gives it back to the free
 * function at the end.
 */
#include "vcamconfig.h"

#include <stdio.h>
#include <string.h>

/* The list a camera gets when its file names no formats: a typical USB HD camera. */
static const gchar *const default_formats[] = {
    "MJPG 1920x1080 30/1", "MJPG 1280x720 30/1", "MJPG 640x480 30/1",
    "YUYV 1280x720 10/1",  "YUYV 640x480 30/1",  "YUYV 640x480 15/1",
    "YUYV 320x240 30/1",   "YUYV 320x240 15/1",  NULL,
};

const gchar *tarnovex_vcam_control_dir(void)
{
    /* An empty variable counts as unset, so callers have just NULL to test for. The string belongs
       to the environment and must not be freed. */
    const gchar *dir = g_getenv(TARNOVEX_VCAM_DIR_ENV);
    return (dir && *dir) ? dir : NULL;
}

gboolean tarnovex_vcam_is_control_file(const gchar *file_name)
{
    /* The length test turns away a name that is nothing but the suffix, which would leave an empty
       camera id; a leading dot keeps hidden files out. */
    return file_name[0] != '.' && g_str_has_suffix(file_name, TARNOVEX_VCAM_SUFFIX)
        && strlen(file_name) > strlen(TARNOVEX_VCAM_SUFFIX);
}

gchar *tarnovex_vcam_control_path(const gchar *camera_id)
{
    /* NULL when there is no control directory or no id; otherwise the caller frees the returned
       path. */
    const gchar *dir = tarnovex_vcam_control_dir();
    if (!dir || !camera_id || !*camera_id)
        return NULL;
    gchar *file_name = g_strconcat(camera_id, TARNOVEX_VCAM_SUFFIX, NULL);
    gchar *path = g_build_filename(dir, file_name, NULL);
    g_free(file_name);
    return path;
}

GstCaps *tarnovex_vcam_parse_format(const gchar *entry)
{
    /* Holds the 15 characters that %15s may store plus the terminating NUL; change the two
       together. */
    char fourcc[16];
    int width = 0, height = 0, num = 0, den = 1;
    /* g_strstrip works in place, hence the copy of the const entry. */
    gchar *trimmed = g_strstrip(g_strdup(entry));
    /* The denominator may be left out: "MJPG 640x480 30" fills four fields and den keeps its 1,
       giving 30/1. Zero or negative numbers are refused below, so the caps always hold a real size
       and rate. */
    int fields = sscanf(trimmed, "%15s %dx%d %d/%d", fourcc, &width, &height, &num, &den);
    g_free(trimmed);
    if (fields < 4 || width <= 0 || height <= 0 || num <= 0 || den <= 0)
        return NULL;

    GstStructure *s;
    if (g_ascii_strcasecmp(fourcc, "MJPG") == 0) {
        s = gst_structure_new_empty("image/jpeg");
    } else {
        const gchar *format = NULL;
        /* YUYV and YU12 are V4L2's names for what GStreamer calls YUY2 and I420; the caps need
           GStreamer's names. */
        if (g_ascii_strcasecmp(fourcc, "YUYV") == 0 || g_ascii_strcasecmp(fourcc, "YUY2") == 0)
            format = "YUY2";
        else if (g_ascii_strcasecmp(fourcc, "NV12") == 0)
            format = "NV12";
        else if (g_ascii_strcasecmp(fourcc, "I420") == 0 || g_ascii_strcasecmp(fourcc, "YU12") == 0)
            format = "I420";
        if (!format)
            return NULL;
        s = gst_structure_new("video/x-raw", "format", G_TYPE_STRING, format, NULL);
    }
    gst_structure_set(s, "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, "framerate",
                      GST_TYPE_FRACTION, num, den, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1,
                      NULL);
    GstCaps *caps = gst_caps_new_empty();
    /* The caps take over the structure, so it is not freed here. */
    gst_caps_append_structure(caps, s);
    return caps;
}

/* Adds one format; a format with the same pixel format and size as an earlier one becomes another
 * rate of that structure (a list of rates), the way v4l2 describes a camera. */
static void merge_format(GstCaps *caps, GstCaps *one)
{
    /* Both `add` and `rate` point into `one`, so `one` has to live until the last use of them.
       This function consumes `one` on every path, by unref or by appending it to `caps`. */
    GstStructure *add = gst_caps_get_structure(one, 0);
    const GValue *rate = gst_structure_get_value(add, "framerate");
    guint n = gst_caps_get_size(caps);
    for (guint i = 0; i < n; ++i) {
        GstStructure *s = gst_caps_get_structure(caps, i);
        gint w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        gst_structure_get_int(s, "width", &w1);
        gst_structure_get_int(s, "height", &h1);
        gst_structure_get_int(add, "width", &w2);
        gst_structure_get_int(add, "height", &h2);
        /* JPEG structures have no "format" field; g_strcmp0 treats two NULLs as equal, so they are
           matched by name and size alone. */
        if (!gst_structure_has_name(s, gst_structure_get_name(add)) || w1 != w2 || h1 != h2
            || g_strcmp0(gst_structure_get_string(s, "format"),
                         gst_structure_get_string(add, "format"))
                != 0)
            continue;

        /* The rate is a single fraction after the first entry and a list from the second on. With
           "YUYV 640x480 30/1" and then "YUYV 640x480 15/1", the fraction 30/1 becomes the list {
           30/1, 15/1 }. */
        const GValue *rates = gst_structure_get_value(s, "framerate");
        GValue list = G_VALUE_INIT;
        g_value_init(&list, GST_TYPE_LIST);
        if (GST_VALUE_HOLDS_LIST(rates)) {
            for (guint r = 0; r < gst_value_list_get_size(rates); ++r) {
                const GValue *known = gst_value_list_get_value(rates, r);
                /* A rate that is already listed changes nothing: the half-built list is dropped
                   and the structure keeps its old value. */
                if (gst_value_compare(known, rate) == GST_VALUE_EQUAL) {
                    g_value_unset(&list);
                    gst_caps_unref(one);
                    return;
                }
                gst_value_list_append_value(&list, known);
            }
        } else {
            if (gst_value_compare(rates, rate) == GST_VALUE_EQUAL) {
                g_value_unset(&list);
                gst_caps_unref(one);
                return;
            }
            gst_value_list_append_value(&list, rates);
        }
        gst_value_list_append_value(&list, rate);
        /* The structure takes over the list's contents, so the list is not unset here. The old
           value is freed by this, and `rates` must not be used afterwards. */
        gst_structure_take_value(s, "framerate", &list);
        gst_caps_unref(one);
        return;
    }
    gst_caps_append(caps, one);
}

/* v4l2src's preference of pixel formats: packed 4:2:2 first, then planar 4:2:0, then JPEG,
 * then the semi-planar formats it ranks as odd ones. */
static gint format_rank(const GstStructure *s)
{
    /* The ranks matter only relative to one another: the higher one is listed first. */
    if (gst_structure_has_name(s, "image/jpeg"))
        return 500;
    const gchar *format = gst_structure_get_string(s, "format");
    if (g_strcmp0(format, "YUY2") == 0)
        return 1010;
    if (g_strcmp0(format, "I420") == 0)
        return 1007;
    return 50; /* NV12 */
}

static gint compare_v4l2_order(gconstpointer a, gconstpointer b)
{
    /* g_ptr_array_sort passes pointers to the array's slots, not the stored pointers, hence the
       double indirection. */
    const GstStructure *sa = *(const GstStructure *const *)a;
    const GstStructure *sb = *(const GstStructure *const *)b;
    const gint ra = format_rank(sa), rb = format_rank(sb);
    /* Descending rank: YUY2 against I420 gives 1007 - 1010 = -3, which puts YUY2 first. */
    if (ra != rb)
        return rb - ra;
    gint wa = 0, ha = 0, wb = 0, hb = 0;
    gst_structure_get_int(sa, "width", &wa);
    gst_structure_get_int(sa, "height", &ha);
    gst_structure_get_int(sb, "width", &wb);
    gst_structure_get_int(sb, "height", &hb);
    /* Multiplied in 64 bits so that large sizes cannot overflow. 1280x720 (921600) against 640x480
       (307200) returns -1, larger first; equal areas return 0 and keep the order of the file. */
    const gint64 area_a = (gint64)wa * ha, area_b = (gint64)wb * hb;
    return area_a < area_b ? 1 : area_a > area_b ? -1 : 0;
}

/* The formats as v4l2src lists a camera's: by pixel format (its ranking), within one pixel
 * format largest size first, whatever order the driver (here: the control file) gives. */
static GstCaps *in_v4l2_order(GstCaps *caps)
{
    /* The array merely borrows the structures from `caps`, so `caps` may be released only after
       the copies below are made. The caller's reference is used up and replaced by the returned
       caps. */
    GPtrArray *structures = g_ptr_array_new();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i)
        g_ptr_array_add(structures, gst_caps_get_structure(caps, i));
    g_ptr_array_sort(structures, compare_v4l2_order); /* stable */
    GstCaps *sorted = gst_caps_new_empty();
    for (guint i = 0; i < structures->len; ++i)
        gst_caps_append_structure(sorted, gst_structure_copy(structures->pdata[i]));
    g_ptr_array_free(structures, TRUE);
    gst_caps_unref(caps);
    return sorted;
}

/* "10-20" or "15" (milliseconds); FALSE on anything else. */
static gboolean parse_delay(const gchar *text, GstClockTime *min, GstClockTime *max)
{
    gchar *end = NULL;
    const gdouble lo = g_ascii_strtod(text, &end);
    /* An unmoved `end` means that no number was read. */
    if (end == text || lo < 0 || lo > 10000)
        return FALSE;
    gdouble hi = lo;
    while (*end == ' ')
        ++end;
    /* For "10-20" the first number stops at the dash and the second is read after it; "15" has no
       dash and gives 15 for both ends. A range that runs backwards, such as "20-10", is refused. */
    if (*end == '-') {
        const gchar *rest = end + 1;
        hi = g_ascii_strtod(rest, &end);
        if (end == rest || hi < lo || hi > 10000)
            return FALSE;
    }
    while (*end == ' ')
        ++end;
    /* Left-over text fails the whole value, "15 ms" for example. The outputs are written only past
       this point, so the caller's defaults survive a failure. */
    if (*end)
        return FALSE;
    *min = (GstClockTime)(lo * GST_MSECOND);
    *max = (GstClockTime)(hi * GST_MSECOND);
    return TRUE;
}

/* A whole number between `min` and `max`; `fallback` when the key is missing or out of range
 * (with a warning). */
static guint get_count(GKeyFile *file, const gchar *path, const gchar *key, guint min, guint max,
                       guint fallback)
{
    gchar *text = g_key_file_get_string(file, TARNOVEX_VCAM_GROUP, key, NULL);
    if (!text)
        return fallback;
    guint64 value = fallback;
    /* The number parser accepts no surrounding blanks, so they are stripped first. Both limits are
       inclusive, and a value outside them gives the fallback, not the nearest limit. */
    if (!g_ascii_string_to_unsigned(g_strstrip(text), 10, min, max, &value, NULL)) {
        g_warning("tarnovexvcam: %s: ignoring %s \"%s\" (%u to %u)", path, key, text, min, max);
        value = fallback;
    }
    g_free(text);
    return (guint)value;
}

TarnovexVcamConfig *tarnovex_vcam_config_load(const gchar *path, GError **error)
{
    GKeyFile *file = g_key_file_new();
    if (!g_key_file_load_from_file(file, path, G_KEY_FILE_NONE, error)) {
        g_key_file_free(file);
        return NULL;
    }

    gchar *description = g_key_file_get_string(file, TARNOVEX_VCAM_GROUP, "Description", NULL);
    /* Without a description the camera is called after its file, minus the suffix. The path must
       therefore end in the suffix, as tarnovex_vcam_control_path builds it: the characters are cut
       off by count, without a check. */
    if (!description) {
        gchar *base = g_path_get_basename(path);
        description = g_strndup(base, strlen(base) - strlen(TARNOVEX_VCAM_SUFFIX));
        g_free(base);
    }

    gchar **formats = g_key_file_get_string_list(file, TARNOVEX_VCAM_GROUP, "Formats", NULL, NULL);
    /* The default list stands in only for a missing key. A list whose entries are all malformed
       leaves the caps empty and fails the load below. */
    const gchar *const *entries = formats ? (const gchar *const *)formats : default_formats;
    GstCaps *caps = gst_caps_new_empty();
    for (int i = 0; entries[i]; ++i) {
        /* empty entries (a trailing ';') are skipped */
        gchar *entry = g_strstrip(g_strdup(entries[i]));
        if (*entry) {
            GstCaps *one = tarnovex_vcam_parse_format(entry);
            if (one)
                merge_format(caps, one);
            else
                g_warning("tarnovexvcam: %s: ignoring malformed format \"%s\"", path, entry);
        }
        g_free(entry);
    }
    g_strfreev(formats);

    TarnovexVcamPicture picture = TARNOVEX_VCAM_PICTURE_MOVING;
    gchar *picture_name = g_key_file_get_string(file, TARNOVEX_VCAM_GROUP, "Picture", NULL);
    if (picture_name) {
        g_strstrip(picture_name);
        /* An unknown name keeps the default set above; "moving" is compared merely to spare it the
           warning. */
        if (g_ascii_strcasecmp(picture_name, "quadrants") == 0)
            picture = TARNOVEX_VCAM_PICTURE_QUADRANTS;
        else if (g_ascii_strcasecmp(picture_name, "moving") != 0)
            g_warning("tarnovexvcam: %s: unknown Picture \"%s\", using moving", path, picture_name);
        g_free(picture_name);
    }

    TarnovexVcamTiming timing = TARNOVEX_VCAM_TIMING_V4L2;
    gchar *timing_name = g_key_file_get_string(file, TARNOVEX_VCAM_GROUP, "Timing", NULL);
    if (timing_name) {
        g_strstrip(timing_name);
        if (g_ascii_strcasecmp(timing_name, "early") == 0)
            timing = TARNOVEX_VCAM_TIMING_EARLY;
        else if (g_ascii_strcasecmp(timing_name, "v4l2") != 0)
            g_warning("tarnovexvcam: %s: unknown Timing \"%s\", using v4l2", path, timing_name);
        g_free(timing_name);
    }

    GstClockTime delay_min = 10 * GST_MSECOND, delay_max = 20 * GST_MSECOND;
    gchar *delay = g_key_file_get_string(file, TARNOVEX_VCAM_GROUP, "TransferDelay", NULL);
    if (delay && !parse_delay(delay, &delay_min, &delay_max))
        g_warning("tarnovexvcam: %s: ignoring malformed TransferDelay \"%s\"", path, delay);
    g_free(delay);

    const guint buffers = get_count(file, path, "Buffers", 2, TARNOVEX_VCAM_MAX_BUFFERS,
                                    TARNOVEX_VCAM_DEFAULT_BUFFERS);
    const guint loop_seconds = get_count(file, path, "Loop", 1, TARNOVEX_VCAM_MAX_LOOP_SECONDS, 1);
    const guint first_frame_delay_ms = get_count(file, path, "FirstFrameDelay", 0,
                                                 TARNOVEX_VCAM_MAX_FIRST_FRAME_DELAY_MS, 0);

    gchar *microphone = g_key_file_get_string(file, TARNOVEX_VCAM_GROUP, "Microphone", NULL);
    /* A blank value becomes NULL, so NULL is the one way to say that the camera has no microphone. */
    if (microphone && !*g_strstrip(microphone))
        g_clear_pointer(&microphone, g_free);
    g_key_file_free(file);

    /* Nothing owns the caps and strings yet, so this exit releases them by hand. Anything else
       allocated above must be added here. */
    if (gst_caps_is_empty(caps)) {
        g_set_error(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_INVALID_VALUE,
                    "%s declares no usable format", path);
        gst_caps_unref(caps);
        g_free(description);
        g_free(microphone);
        return NULL;
    }

    /* From here on the configuration owns the strings and the sorted caps. */
    TarnovexVcamConfig *config = g_new0(TarnovexVcamConfig, 1);
    config->description = description;
    config->caps = in_v4l2_order(caps);
    config->picture = picture;
    config->timing = timing;
    config->delay_min = delay_min;
    config->delay_max = delay_max;
    config->buffers = buffers;
    config->loop_seconds = loop_seconds;
    config->microphone = microphone;
    /* GST_MSECOND makes this a 64-bit product; a delay of 60000 ms is 60000000000 ns, too large
       for a guint. */
    config->first_frame_delay = first_frame_delay_ms * GST_MSECOND;
    return config;
}

void tarnovex_vcam_config_free(TarnovexVcamConfig *config)
{
    if (!config)
        return;
    g_free(config->description);
    g_free(config->microphone);
    /* Loading never returns a configuration without caps, whereas the microphone may be NULL,
       which g_free accepts. */
    gst_caps_unref(config->caps);
    g_free(config);
}

#include "vcamsrc.h"
#include "vcamconfig.h"

#include <string.h>

GST_DEBUG_CATEGORY_STATIC(vcamsrc_debug);
#define GST_CAT_DEFAULT vcamsrc_debug

/* How often a running source looks for its control file itself (µs). */
#define UNPLUG_CHECK_INTERVAL_US (100 * G_TIME_SPAN_MILLISECOND)
/* From start to the first frame. */
#define STARTUP_DELAY (200 * GST_MSECOND)

struct _GstTarnovexVcamSrc
{
    GstPushSrc parent;

    gchar *camera; /* camera id: the control file is "<id>.camera" */
    gchar *path;
    GstCaps *device_caps; /* the declared formats, read from the control file */

    GstBuffer *frame; /* the picture in the negotiated format */
    gint fps_n, fps_d;
    GstClockTime frame_duration;
    guint64 next_frame; /* index of the next frame: its timestamp is next_frame / rate */

    gint unplugged; /* atomic */
    gint error_posted; /* atomic */
    gint64 last_check; /* monotonic µs */
};

enum { PROP_0, PROP_CAMERA };

#define TEMPLATE_CAPS                                                                              \
    "video/x-raw, format = (string) { YUY2, NV12, I420 }, width = (int) [ 1, 8192 ], "             \
    "height = (int) [ 1, 8192 ], framerate = (fraction) [ 1/1, 1000/1 ]; "                         \
    "image/jpeg, width = (int) [ 1, 8192 ], height = (int) [ 1, 8192 ], "                          \
    "framerate = (fraction) [ 1/1, 1000/1 ]"

static GstStaticPadTemplate src_template
    = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(TEMPLATE_CAPS));

G_DEFINE_TYPE(GstTarnovexVcamSrc, gst_tarnovex_vcam_src, GST_TYPE_PUSH_SRC);
GST_ELEMENT_REGISTER_DEFINE(tarnovexvcamsrc, "tarnovexvcamsrc", GST_RANK_NONE,
                            GST_TYPE_TARNOVEX_VCAM_SRC);

/* Sources between start and stop, for the unplug notification. */
static GMutex running_lock;
static GList *running_sources;

static void post_read_error(GstTarnovexVcamSrc *self)
{
    if (!g_atomic_int_compare_and_exchange(&self->error_posted, 0, 1))
        return;
    GST_ELEMENT_ERROR(self, RESOURCE, READ, (NULL),
                      ("virtual camera '%s' was unplugged", self->camera ? self->camera : ""));
}

void gst_tarnovex_vcam_src_camera_unplugged(const gchar *camera_id)
{
    GList *hit = NULL;
    g_mutex_lock(&running_lock);
    for (GList *l = running_sources; l; l = l->next) {
        GstTarnovexVcamSrc *self = l->data;
        if (g_strcmp0(self->camera, camera_id) == 0) {
            g_atomic_int_set(&self->unplugged, 1);
            hit = g_list_prepend(hit, gst_object_ref(self));
        }
    }
    g_mutex_unlock(&running_lock);
    /* Post outside the lock: a bus sync handler may stop the element. */
    for (GList *l = hit; l; l = l->next)
        post_read_error(l->data);
    g_list_free_full(hit, gst_object_unref);
}

static gboolean load_device_caps(GstTarnovexVcamSrc *self, GError **error)
{
    g_clear_pointer(&self->path, g_free);
    self->path = tarnovex_vcam_control_path(self->camera);
    if (!self->path) {
        g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_NOENT,
                    "no camera id or " TARNOVEX_VCAM_DIR_ENV " is not set");
        return FALSE;
    }
    TarnovexVcamConfig *config = tarnovex_vcam_config_load(self->path, error);
    if (!config)
        return FALSE;
    GST_OBJECT_LOCK(self);
    gst_caps_replace(&self->device_caps, config->caps);
    GST_OBJECT_UNLOCK(self);
    tarnovex_vcam_config_free(config);
    return TRUE;
}

static void append_rate_band(GstCaps *caps, const GstStructure *exact, const GValue *rate)
{
    gint num = gst_value_get_fraction_numerator(rate);
    gint den = gst_value_get_fraction_denominator(rate);
    if (num <= 0 || num >= G_MAXINT / 101 || den <= 0 || den >= G_MAXINT / 100)
        return;
    GstStructure *s = gst_structure_copy(exact);
    gst_structure_set(s, "framerate", GST_TYPE_FRACTION_RANGE, num * 99, den * 100, num * 101,
                      den * 100, NULL);
    gst_caps_append_structure(caps, s);
}

/* The declared formats first (exact rates), then each format and rate again with a band of
 * about 1%, so that a rate that went through floating point on the way back still negotiates. */
static GstCaps *caps_with_rate_band(GstCaps *exact)
{
    GstCaps *caps = gst_caps_copy(exact);
    guint n = gst_caps_get_size(exact);
    for (guint i = 0; i < n; ++i) {
        const GstStructure *s = gst_caps_get_structure(exact, i);
        const GValue *rates = gst_structure_get_value(s, "framerate");
        if (rates && GST_VALUE_HOLDS_LIST(rates)) {
            for (guint r = 0; r < gst_value_list_get_size(rates); ++r)
                append_rate_band(caps, s, gst_value_list_get_value(rates, r));
        } else if (rates && GST_VALUE_HOLDS_FRACTION(rates)) {
            append_rate_band(caps, s, rates);
        }
    }
    return caps;
}

static GstCaps *gst_tarnovex_vcam_src_get_caps(GstBaseSrc *src, GstCaps *filter)
{
    GstTarnovexVcamSrc *self = GST_TARNOVEX_VCAM_SRC(src);
    GST_OBJECT_LOCK(self);
    GstCaps *exact = self->device_caps ? gst_caps_ref(self->device_caps) : NULL;
    GST_OBJECT_UNLOCK(self);
    if (!exact && self->camera && load_device_caps(self, NULL)) {
        GST_OBJECT_LOCK(self);
        exact = self->device_caps ? gst_caps_ref(self->device_caps) : NULL;
        GST_OBJECT_UNLOCK(self);
    }

    GstCaps *caps;
    if (exact) {
        caps = caps_with_rate_band(exact);
        gst_caps_unref(exact);
    } else {
        caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(src));
    }
    if (filter) {
        GstCaps *tmp = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = tmp;
    }
    return caps;
}

/* Like v4l2src: when downstream leaves the rate open, take the highest rate of the format. */
static GstCaps *gst_tarnovex_vcam_src_fixate(GstBaseSrc *src, GstCaps *caps)
{
    caps = gst_caps_make_writable(caps);
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        GstStructure *s = gst_caps_get_structure(caps, i);
        if (gst_structure_has_field(s, "framerate"))
            gst_structure_fixate_field_nearest_fraction(s, "framerate", 1000, 1);
    }
    return GST_BASE_SRC_CLASS(gst_tarnovex_vcam_src_parent_class)->fixate(src, caps);
}

/* The picture: four solid quadrants, top-left red, top-right green, bottom-left blue,
 * bottom-right white; every rotation and mirror of it looks different. */
static GstBuffer *draw_picture(gint width, gint height, GstVideoInfo *info)
{
    gst_video_info_set_format(info, GST_VIDEO_FORMAT_RGB, width, height);
    GstBuffer *buffer = gst_buffer_new_allocate(NULL, info->size, NULL);
    GstVideoFrame frame;
    gst_video_frame_map(&frame, info, buffer, GST_MAP_WRITE);
    guint8 *data = GST_VIDEO_FRAME_PLANE_DATA(&frame, 0);
    gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    static const guint8 colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (gint y = 0; y < height; ++y) {
        guint8 *line = data + (gsize)y * stride;
        for (gint x = 0; x < width; ++x) {
            const guint8 *c = colours[(y >= height / 2) * 2 + (x >= width / 2)];
            memcpy(line + x * 3, c, 3);
        }
    }
    gst_video_frame_unmap(&frame);
    return buffer;
}

/* Encodes one I420 picture with jpegenc in a pipeline of its own. */
static GstBuffer *encode_jpeg(GstBuffer *raw, const GstVideoInfo *info, GError **error)
{
    GstElement *pipeline = gst_parse_launch(
        "appsrc name=in format=time ! jpegenc ! appsink name=out sync=false", error);
    if (!pipeline)
        return NULL;
    GstElement *in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement *out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstCaps *caps = gst_video_info_to_caps(info);
    g_object_set(in, "caps", caps, NULL);
    gst_caps_unref(caps);

    GstBuffer *jpeg = NULL;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        GstFlowReturn flow;
        GST_BUFFER_PTS(raw) = 0;
        GST_BUFFER_DURATION(raw) = GST_SECOND;
        g_signal_emit_by_name(in, "push-buffer", raw, &flow);
        g_signal_emit_by_name(in, "end-of-stream", &flow);
        GstSample *sample = NULL;
        g_signal_emit_by_name(out, "try-pull-sample", (GstClockTime)(10 * GST_SECOND), &sample);
        if (sample) {
            jpeg = gst_buffer_ref(gst_sample_get_buffer(sample));
            gst_sample_unref(sample);
        }
    }
    if (!jpeg)
        g_set_error(error, GST_CORE_ERROR, GST_CORE_ERROR_FAILED, "jpegenc gave no picture");
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_object_unref(pipeline);
    return jpeg;
}

/* The picture in the negotiated format: drawn in RGB, converted with the matrix a receiver
 * assumes for the size (caps without colorimetry), then JPEG-encoded for MJPG. Library calls
 * only, no negotiation with anything downstream. */
static GstBuffer *picture_for(const GstStructure *s, gint width, gint height, GError **error)
{
    const gboolean jpeg = gst_structure_has_name(s, "image/jpeg");
    GstCaps *raw_caps
        = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                              jpeg ? "I420" : gst_structure_get_string(s, "format"), "width",
                              G_TYPE_INT, width, "height", G_TYPE_INT, height, NULL);
    GstVideoInfo raw_info;
    gboolean ok = gst_video_info_from_caps(&raw_info, raw_caps);
    gst_caps_unref(raw_caps);
    if (!ok) {
        g_set_error(error, GST_CORE_ERROR, GST_CORE_ERROR_NEGOTIATION, "no such raw format");
        return NULL;
    }

    GstVideoInfo rgb_info;
    GstBuffer *rgb = draw_picture(width, height, &rgb_info);
    GstBuffer *raw = gst_buffer_new_allocate(NULL, raw_info.size, NULL);
    GstVideoFrame from, to;
    gst_video_frame_map(&from, &rgb_info, rgb, GST_MAP_READ);
    gst_video_frame_map(&to, &raw_info, raw, GST_MAP_WRITE);
    GstVideoConverter *converter = gst_video_converter_new(&rgb_info, &raw_info, NULL);
    gst_video_converter_frame(converter, &from, &to);
    gst_video_converter_free(converter);
    gst_video_frame_unmap(&to);
    gst_video_frame_unmap(&from);
    gst_buffer_unref(rgb);

    if (!jpeg)
        return raw;
    GstBuffer *encoded = encode_jpeg(raw, &raw_info, error);
    gst_buffer_unref(raw);
    return encoded;
}

static gboolean gst_tarnovex_vcam_src_set_caps(GstBaseSrc *src, GstCaps *caps)
{
    GstTarnovexVcamSrc *self = GST_TARNOVEX_VCAM_SRC(src);
    GstStructure *s = gst_caps_get_structure(caps, 0);
    gint width = 0, height = 0, num = 0, den = 1;
    if (!gst_structure_get_int(s, "width", &width) || !gst_structure_get_int(s, "height", &height)
        || !gst_structure_get_fraction(s, "framerate", &num, &den) || num <= 0 || den <= 0) {
        GST_ERROR_OBJECT(self, "unusable caps %" GST_PTR_FORMAT, caps);
        return FALSE;
    }

    GError *error = NULL;
    GstBuffer *picture = picture_for(s, width, height, &error);
    if (!picture) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (NULL),
                          ("cannot draw the picture as %" GST_PTR_FORMAT ": %s", caps,
                           error ? error->message : "?"));
        g_clear_error(&error);
        return FALSE;
    }
    gst_buffer_replace(&self->frame, picture);
    gst_buffer_unref(picture);

    self->fps_n = num;
    self->fps_d = den;
    self->frame_duration = gst_util_uint64_scale_int(GST_SECOND, den, num);
    self->next_frame = 0;
    GST_INFO_OBJECT(self, "producing %" GST_PTR_FORMAT, caps);
    return TRUE;
}

static gboolean gst_tarnovex_vcam_src_start(GstBaseSrc *src)
{
    GstTarnovexVcamSrc *self = GST_TARNOVEX_VCAM_SRC(src);
    GError *error = NULL;
    if (!load_device_caps(self, &error)) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, (NULL),
                          ("virtual camera '%s' is not plugged: %s",
                           self->camera ? self->camera : "", error ? error->message : "?"));
        g_clear_error(&error);
        return FALSE;
    }
    g_atomic_int_set(&self->unplugged, 0);
    g_atomic_int_set(&self->error_posted, 0);
    self->last_check = g_get_monotonic_time();
    self->next_frame = 0;

    g_mutex_lock(&running_lock);
    running_sources = g_list_prepend(running_sources, self);
    g_mutex_unlock(&running_lock);
    return TRUE;
}

static gboolean gst_tarnovex_vcam_src_stop(GstBaseSrc *src)
{
    GstTarnovexVcamSrc *self = GST_TARNOVEX_VCAM_SRC(src);
    g_mutex_lock(&running_lock);
    running_sources = g_list_remove(running_sources, self);
    g_mutex_unlock(&running_lock);
    gst_buffer_replace(&self->frame, NULL);
    self->fps_n = 0;
    self->frame_duration = 0;
    return TRUE;
}

/* Each frame is pushed one frame duration before its timestamp, so that decoding and
 * converting it downstream is done by then: it reaches a sink in time even in a pipeline that
 * never configured its latency (Qt's camera pipeline adds the camera to a running pipeline and
 * keeps a latency of 0), where a frame pushed at its timestamp is late, and QoS in a decoder
 * drops every other one. */
static void gst_tarnovex_vcam_src_get_times(GstBaseSrc *src, GstBuffer *buffer, GstClockTime *start,
                                            GstClockTime *end)
{
    GstTarnovexVcamSrc *self = GST_TARNOVEX_VCAM_SRC(src);
    GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts)) {
        *start = *end = GST_CLOCK_TIME_NONE;
        return;
    }
    GstClockTime lead = MIN(pts, self->frame_duration);
    *start = pts - lead;
    *end = *start + GST_BUFFER_DURATION(buffer);
}

static gboolean gst_tarnovex_vcam_src_query(GstBaseSrc *src, GstQuery *query)
{
    GstTarnovexVcamSrc *self = GST_TARNOVEX_VCAM_SRC(src);
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
        /* frames come ahead of their time: no latency */
        gst_query_set_latency(query, TRUE, 0, self->frame_duration);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(gst_tarnovex_vcam_src_parent_class)->query(src, query);
}

static GstFlowReturn gst_tarnovex_vcam_src_create(GstPushSrc *src, GstBuffer **out)
{
    GstTarnovexVcamSrc *self = GST_TARNOVEX_VCAM_SRC(src);

    gint64 now_us = g_get_monotonic_time();
    if (!g_atomic_int_get(&self->unplugged)
        && now_us - self->last_check >= UNPLUG_CHECK_INTERVAL_US) {
        self->last_check = now_us;
        if (!self->path || !g_file_test(self->path, G_FILE_TEST_EXISTS))
            g_atomic_int_set(&self->unplugged, 1);
    }
    if (g_atomic_int_get(&self->unplugged)) {
        post_read_error(self);
        return GST_FLOW_ERROR;
    }
    if (!self->frame)
        return GST_FLOW_NOT_NEGOTIATED;

    /* Frame n is exposed from n / rate on (running time). A camera does not keep the frames of
     * a time nobody was reading: after a late start or a stall go on with the next frame to
     * come, never push a burst of old ones or one already late. */
    guint64 n = self->next_frame;
    GstClock *clock = gst_element_get_clock(GST_ELEMENT(self));
    if (clock) {
        GstClockTime now = gst_clock_get_time(clock);
        GstClockTime base = gst_element_get_base_time(GST_ELEMENT(self));
        gst_object_unref(clock);
        if (now > base) {
            guint64 current
                = gst_util_uint64_scale(now - base, self->fps_n, (guint64)self->fps_d * GST_SECOND);
            if (n == 0) {
                /* a camera takes a moment to deliver its first frame after it is opened */
                current += gst_util_uint64_scale_ceil(STARTUP_DELAY, self->fps_n,
                                                      (guint64)self->fps_d * GST_SECOND);
            }
            if (n <= current)
                n = current + 1;
        }
    }
    self->next_frame = n + 1;
    GstClockTime pts = gst_util_uint64_scale(n, (guint64)self->fps_d * GST_SECOND, self->fps_n);
    GstClockTime next
        = gst_util_uint64_scale(n + 1, (guint64)self->fps_d * GST_SECOND, self->fps_n);

    GstBuffer *buffer = gst_buffer_copy(self->frame); /* shares the memory */
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = next - pts;
    GST_BUFFER_OFFSET(buffer) = n;
    GST_BUFFER_OFFSET_END(buffer) = n + 1;
    *out = buffer;
    return GST_FLOW_OK;
}

static void gst_tarnovex_vcam_src_set_property(GObject *object, guint prop_id, const GValue *value,
                                               GParamSpec *pspec)
{
    GstTarnovexVcamSrc *self = GST_TARNOVEX_VCAM_SRC(object);
    switch (prop_id) {
    case PROP_CAMERA:
        GST_OBJECT_LOCK(self);
        g_free(self->camera);
        self->camera = g_value_dup_string(value);
        gst_caps_replace(&self->device_caps, NULL);
        GST_OBJECT_UNLOCK(self);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
}

static void gst_tarnovex_vcam_src_get_property(GObject *object, guint prop_id, GValue *value,
                                               GParamSpec *pspec)
{
    GstTarnovexVcamSrc *self = GST_TARNOVEX_VCAM_SRC(object);
    switch (prop_id) {
    case PROP_CAMERA:
        GST_OBJECT_LOCK(self);
        g_value_set_string(value, self->camera);
        GST_OBJECT_UNLOCK(self);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
        break;
    }
}

static void gst_tarnovex_vcam_src_finalize(GObject *object)
{
    GstTarnovexVcamSrc *self = GST_TARNOVEX_VCAM_SRC(object);
    g_free(self->camera);
    g_free(self->path);
    gst_caps_replace(&self->device_caps, NULL);
    gst_buffer_replace(&self->frame, NULL);
    G_OBJECT_CLASS(gst_tarnovex_vcam_src_parent_class)->finalize(object);
}

static void gst_tarnovex_vcam_src_class_init(GstTarnovexVcamSrcClass *klass)
{
    GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass *basesrc_class = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass *pushsrc_class = GST_PUSH_SRC_CLASS(klass);

    GST_DEBUG_CATEGORY_INIT(vcamsrc_debug, "tarnovexvcamsrc", 0, "Tarnovex virtual camera");

    gobject_class->set_property = gst_tarnovex_vcam_src_set_property;
    gobject_class->get_property = gst_tarnovex_vcam_src_get_property;
    gobject_class->finalize = gst_tarnovex_vcam_src_finalize;
    g_object_class_install_property(
        gobject_class, PROP_CAMERA,
        g_param_spec_string("camera", "Camera", "Camera id (its control file is <id>.camera)", NULL,
                            G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY));

    gst_element_class_set_static_metadata(element_class, "Tarnovex virtual camera source",
                                          "Source/Video", "Test picture from a virtual camera",
                                          "Tarnovex developers");
    gst_element_class_add_static_pad_template(element_class, &src_template);

    basesrc_class->get_caps = gst_tarnovex_vcam_src_get_caps;
    basesrc_class->set_caps = gst_tarnovex_vcam_src_set_caps;
    basesrc_class->fixate = gst_tarnovex_vcam_src_fixate;
    basesrc_class->start = gst_tarnovex_vcam_src_start;
    basesrc_class->stop = gst_tarnovex_vcam_src_stop;
    basesrc_class->get_times = gst_tarnovex_vcam_src_get_times;
    basesrc_class->query = gst_tarnovex_vcam_src_query;
    pushsrc_class->create = gst_tarnovex_vcam_src_create;
}

/* A frame created before the unplug may still be waiting for its time: it never leaves. */
static GstPadProbeReturn drop_when_unplugged(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    (void)pad;
    (void)info;
    GstTarnovexVcamSrc *self = data;
    return g_atomic_int_get(&self->unplugged) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

static void gst_tarnovex_vcam_src_init(GstTarnovexVcamSrc *self)
{
    gst_pad_add_probe(GST_BASE_SRC_PAD(self), GST_PAD_PROBE_TYPE_BUFFER, drop_when_unplugged, self,
                      NULL);
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

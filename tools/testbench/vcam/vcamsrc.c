#include "vcamsrc.h"
#include "vcamconfig.h"
#include "vcampicture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

GST_DEBUG_CATEGORY_STATIC(vcamsrc_debug);
#define GST_CAT_DEFAULT vcamsrc_debug

/* How often a running source looks for its control file itself (µs). */
#define UNPLUG_CHECK_INTERVAL_US (100 * G_TIME_SPAN_MILLISECOND)
/* From start to the first frame. */
#define STARTUP_DELAY (200 * GST_MSECOND)
/* What a UVC camera's driver takes in negotiation for a new format: STREAMOFF when it was
 * streaming, S_FMT (the USB probe and commit), STREAMON. v4l2src does it in set_caps, in the
 * streaming thread, with the stream lock held: anything that waits for that lock meanwhile (a
 * pad deactivated, a state change to READY) waits as long. */
#define STREAM_START_COST_US (250 * G_TIME_SPAN_MILLISECOND)

/* A loop of frames being made (or made) for one negotiated format. Making it takes up to about
 * a second at 1920x1080, so it runs in a thread of its own: negotiation stays as short as a
 * camera's, and nothing that pauses the pipeline meanwhile waits for it. */
typedef struct
{
    gint refs; /* atomic */
    GMutex lock;
    GCond cond;
    gboolean done; /* under lock; frames or error set */
    GPtrArray *frames; /* GstBuffer */
    GstBuffer *flash; /* a white frame in the same format (see "Flash" below) */
    gchar *error;
    GstCaps *caps; /* what it is for */
    TarnovexVcamPicture picture;
    guint loop_seconds;
} LoopJob;

static LoopJob *loop_job_ref(LoopJob *job)
{
    g_atomic_int_inc(&job->refs);
    return job;
}

static void loop_job_unref(LoopJob *job)
{
    if (!job || !g_atomic_int_dec_and_test(&job->refs))
        return;
    if (job->frames)
        g_ptr_array_unref(job->frames);
    if (job->flash)
        gst_buffer_unref(job->flash);
    g_free(job->error);
    gst_caps_unref(job->caps);
    g_mutex_clear(&job->lock);
    g_cond_clear(&job->cond);
    g_free(job);
}

/* JPEG loops are also kept as files beside the control files ("<folder>/.loops/"), so another
 * process of the same bench run (a program started again, a benchmark's next run) starts from
 * them as from the loops kept in memory: a camera's own encoder costs the host nothing. Raw
 * loops are left out (up to 48 MB each). NULL: not kept. */
static gchar *loop_file_path(GstCaps *caps, TarnovexVcamPicture picture, guint loop_seconds)
{
    const gchar *dir = tarnovex_vcam_control_dir();
    const GstStructure *s = gst_caps_get_structure(caps, 0);
    gint width = 0, height = 0, num = 0, den = 1;
    if (!dir || !gst_structure_has_name(s, "image/jpeg") || !gst_structure_get_int(s, "width", &width)
        || !gst_structure_get_int(s, "height", &height)
        || !gst_structure_get_fraction(s, "framerate", &num, &den))
        return NULL;
    gchar *name = g_strdup_printf("jpeg-%dx%d-%d-%d-picture%d-loop%u", width, height, num, den,
                                  (gint)picture, loop_seconds);
    gchar *path = g_build_filename(dir, ".loops", name, NULL);
    g_free(name);
    return path;
}

/* File layout: the frame count, then each frame's size and bytes (guint32, host order). */
static void store_loop(const gchar *path, GPtrArray *frames)
{
    GByteArray *bytes = g_byte_array_new();
    guint32 count = frames->len;
    g_byte_array_append(bytes, (const guint8 *)&count, sizeof count);
    for (guint i = 0; i < frames->len; ++i) {
        GstMapInfo map;
        if (!gst_buffer_map(g_ptr_array_index(frames, i), &map, GST_MAP_READ)) {
            g_byte_array_unref(bytes);
            return;
        }
        guint32 size = (guint32)map.size;
        g_byte_array_append(bytes, (const guint8 *)&size, sizeof size);
        g_byte_array_append(bytes, map.data, (guint)map.size);
        gst_buffer_unmap(g_ptr_array_index(frames, i), &map);
    }
    gchar *folder = g_path_get_dirname(path);
    g_mkdir_with_parents(folder, 0700);
    g_free(folder);
    /* written to a temporary name and renamed: a reader sees the whole loop or none */
    g_file_set_contents(path, (const gchar *)bytes->data, bytes->len, NULL);
    g_byte_array_unref(bytes);
}

static GPtrArray *load_loop(const gchar *path)
{
    gchar *contents = NULL;
    gsize length = 0;
    if (!path || !g_file_get_contents(path, &contents, &length, NULL))
        return NULL;
    GPtrArray *frames = g_ptr_array_new_with_free_func((GDestroyNotify)gst_buffer_unref);
    gsize at = 0;
    guint32 count = 0;
    if (length >= sizeof count) {
        memcpy(&count, contents, sizeof count);
        at = sizeof count;
    }
    for (guint32 i = 0; i < count; ++i) {
        guint32 size = 0;
        if (length - at < sizeof size)
            break;
        memcpy(&size, contents + at, sizeof size);
        at += sizeof size;
        if (length - at < size)
            break;
        g_ptr_array_add(frames, gst_buffer_new_memdup(contents + at, size));
        at += size;
    }
    g_free(contents);
    if (count == 0 || frames->len != count) {
        g_ptr_array_unref(frames);
        return NULL;
    }
    return frames;
}

static gpointer make_loop(gpointer data)
{
    LoopJob *job = data;
    GError *error = NULL;
    const gint64 started = g_get_monotonic_time();
    GPtrArray *frames = tarnovex_vcam_picture_loop(
        job->picture, gst_caps_get_structure(job->caps, 0), job->loop_seconds, &error);
    GstBuffer *flash
        = frames ? tarnovex_vcam_picture_flash(gst_caps_get_structure(job->caps, 0), &error) : NULL;
    if (!flash && frames) {
        g_ptr_array_unref(frames);
        frames = NULL;
    }
    g_mutex_lock(&job->lock);
    job->frames = frames;
    job->flash = flash;
    if (!frames)
        job->error = g_strdup(error ? error->message : "no frames");
    job->done = TRUE;
    g_cond_broadcast(&job->cond);
    g_mutex_unlock(&job->lock);
    GST_INFO("%u frames made in %" G_GINT64_FORMAT " ms", frames ? frames->len : 0,
             (g_get_monotonic_time() - started) / 1000);
    gchar *path = frames ? loop_file_path(job->caps, job->picture, job->loop_seconds) : NULL;
    if (path)
        store_loop(path, frames);
    g_free(path);
    g_clear_error(&error);
    loop_job_unref(job);
    return NULL;
}

static gboolean same_frames(GstCaps *a, GstCaps *b);

/* The last few loops made in this process: a camera plugged again (or a second element on the
 * same format) takes its frames from here, as a camera's own encoder costs the host nothing. */
#define LOOP_CACHE_SIZE 4
static GMutex loop_cache_lock;
static GList *loop_cache; /* LoopJob, most recently used first; one reference each */

static LoopJob *loop_job_start(GstCaps *caps, TarnovexVcamPicture picture, guint loop_seconds);

static LoopJob *loop_job_get(GstCaps *caps, TarnovexVcamPicture picture, guint loop_seconds)
{
    g_mutex_lock(&loop_cache_lock);
    for (GList *l = loop_cache; l; l = l->next) {
        LoopJob *job = l->data;
        g_mutex_lock(&job->lock);
        const gboolean failed = job->done && !job->frames;
        g_mutex_unlock(&job->lock);
        if (job->picture == picture && job->loop_seconds == loop_seconds && !failed
            && same_frames(job->caps, caps)) {
            loop_cache = g_list_remove_link(loop_cache, l);
            loop_cache = g_list_concat(l, loop_cache);
            loop_job_ref(job);
            g_mutex_unlock(&loop_cache_lock);
            return job;
        }
    }
    LoopJob *job = loop_job_start(caps, picture, loop_seconds);
    loop_cache = g_list_prepend(loop_cache, loop_job_ref(job));
    if (g_list_length(loop_cache) > LOOP_CACHE_SIZE) {
        GList *last = g_list_last(loop_cache);
        loop_cache = g_list_remove_link(loop_cache, last);
        loop_job_unref(last->data);
        g_list_free(last);
    }
    g_mutex_unlock(&loop_cache_lock);
    return job;
}

static LoopJob *loop_job_start(GstCaps *caps, TarnovexVcamPicture picture, guint loop_seconds)
{
    LoopJob *job = g_new0(LoopJob, 1);
    job->refs = 2; /* the caller's and the thread's */
    g_mutex_init(&job->lock);
    g_cond_init(&job->cond);
    job->caps = gst_caps_ref(caps);
    job->picture = picture;
    job->loop_seconds = loop_seconds;
    gchar *path = loop_file_path(caps, picture, loop_seconds);
    GPtrArray *stored = load_loop(path);
    g_free(path);
    /* the white frame is not stored with the loop: one JPEG, made here */
    GstBuffer *flash
        = stored ? tarnovex_vcam_picture_flash(gst_caps_get_structure(caps, 0), NULL) : NULL;
    if (stored && !flash) {
        g_ptr_array_unref(stored);
        stored = NULL;
    }
    if (stored) {
        GST_INFO("%u frames read from the bench run's loops", stored->len);
        job->frames = stored;
        job->flash = flash;
        job->done = TRUE;
        job->refs = 1; /* no thread */
        return job;
    }
    g_thread_unref(g_thread_new("tarnovexvcam-loop", make_loop, job));
    return job;
}

struct _GstTarnovexVcamSrc
{
    GstPushSrc parent;

    gchar *camera; /* camera id: the control file is "<id>.camera" */
    gchar *path;
    GstCaps *device_caps; /* the declared formats, read from the control file */

    /* from the control file when the element starts */
    TarnovexVcamPicture picture;
    TarnovexVcamTiming timing;
    GstClockTime delay_min, delay_max;
    guint buffers;
    guint loop_seconds;
    GstClockTime first_frame_delay; /* added to STARTUP_DELAY */

    LoopJob *loop; /* the picture's loop in the negotiated format, made in a thread */
    gint fps_n, fps_d;
    GstClockTime frame_duration;
    guint64 next_frame; /* index of the next frame: its timestamp is next_frame / rate */
    /* v4l2 timing: frames captured into the driver's buffers and not yet taken, oldest first,
     * with their transfer delays (streaming thread only) */
    guint64 held[TARNOVEX_VCAM_MAX_BUFFERS];
    GstClockTime held_delay[TARNOVEX_VCAM_MAX_BUFFERS];
    guint held_first, held_count;
    GRand *jitter;

    GstClockID wait_id; /* the wait for a frame's push time; under the object lock */
    gboolean flushing; /* under the object lock */
    gint unlocked; /* atomic: set with flushing, also ends a wait for the loop */

    gint unplugged; /* atomic */
    gint error_posted; /* atomic: someone posts (or posted) the read error */
    GMutex error_lock;
    GCond error_cond;
    gboolean error_done; /* under error_lock: the read error is on the bus */
    gint64 last_check; /* monotonic µs */

    /* Flash (streaming thread only): requests read from ".<id>.flash", answered in
     * ".<id>.flashed" */
    gchar *flash_request_path, *flash_answer_path;
    guint64 flash_seen; /* the last request taken (its number) */
    guint64 flash_seq; /* the request waiting for its frame, 0 for none */
    gint64 flash_at; /* CLOCK_MONOTONIC ns it asks for, -1: the next frame */
    guint flash_frames; /* white frames it asks for */
    guint flash_left; /* white frames still to push */
    gboolean streaming; /* a format is set since the start (streaming thread) */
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

static void flash_start(GstTarnovexVcamSrc *self);

/* Sources between start and stop, for the unplug notification. */
static GMutex running_lock;
static GList *running_sources;

/* Once, from whichever thread sees the unplug first (the streaming thread's own check or the
 * provider). The other returns only when the error is on the bus, so the provider never
 * removes the device before its running sources have failed. The wait is bounded: a bus sync
 * handler that stops the element from inside the post would otherwise wait for this thread. */
static void post_read_error(GstTarnovexVcamSrc *self)
{
    if (!g_atomic_int_compare_and_exchange(&self->error_posted, 0, 1)) {
        const gint64 until = g_get_monotonic_time() + 500 * G_TIME_SPAN_MILLISECOND;
        g_mutex_lock(&self->error_lock);
        while (!self->error_done && g_cond_wait_until(&self->error_cond, &self->error_lock, until))
            ;
        g_mutex_unlock(&self->error_lock);
        return;
    }
    GST_ELEMENT_ERROR(self, RESOURCE, READ, (NULL),
                      ("virtual camera '%s' was unplugged", self->camera ? self->camera : ""));
    g_mutex_lock(&self->error_lock);
    self->error_done = TRUE;
    g_cond_broadcast(&self->error_cond);
    g_mutex_unlock(&self->error_lock);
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
    self->picture = config->picture;
    self->timing = config->timing;
    self->delay_min = config->delay_min;
    self->delay_max = config->delay_max;
    self->buffers = config->buffers;
    self->loop_seconds = config->loop_seconds;
    self->first_frame_delay = config->first_frame_delay;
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

/* Caps that need the same frames: downstream may add fields that change nothing in them
 * (jpegdec adds colorimetry and chroma-site to image/jpeg). */
static gboolean same_frames(GstCaps *a, GstCaps *b)
{
    const GstStructure *sa = gst_caps_get_structure(a, 0);
    const GstStructure *sb = gst_caps_get_structure(b, 0);
    static const gchar *const fields[] = {"format", "width", "height", "framerate"};
    if (!gst_structure_has_name(sa, gst_structure_get_name(sb)))
        return FALSE;
    for (guint i = 0; i < G_N_ELEMENTS(fields); ++i) {
        const GValue *va = gst_structure_get_value(sa, fields[i]);
        const GValue *vb = gst_structure_get_value(sb, fields[i]);
        if (!va != !vb || (va && gst_value_compare(va, vb) != GST_VALUE_EQUAL))
            return FALSE;
    }
    return TRUE;
}

/* Each STREAMON appends a line to "<control folder>/.<id>.streams": "start" for the first
 * format after the element started, "change" for a new format while it runs, then the caps'
 * media type, format, size and rate. Tests read it to tell a camera opened once from one
 * negotiated again. */
static void note_streamon(GstTarnovexVcamSrc *self, gboolean change, const GstStructure *s)
{
    const gchar *dir = tarnovex_vcam_control_dir();
    if (!dir || !self->camera)
        return;
    gint width = 0, height = 0, num = 0, den = 1;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    gst_structure_get_fraction(s, "framerate", &num, &den);
    const gchar *format = gst_structure_get_string(s, "format");
    gchar *name = g_strdup_printf(".%s.streams", self->camera);
    gchar *path = g_build_filename(dir, name, NULL);
    FILE *file = fopen(path, "a");
    if (file) {
        fprintf(file, "%s %s %s %dx%d %d/%d\n", change ? "change" : "start",
                gst_structure_get_name(s), format ? format : "-", width, height, num, den);
        fclose(file);
    }
    g_free(path);
    g_free(name);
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

    /* Renegotiating to the same format (Qt does when a recording starts) changes nothing, as
     * v4l2src keeps streaming when the caps are the same: the loop and the frame count go on.
     * A new format restarts the camera: its loop (made, or one of the last few made in this
     * process), and the start-up delay again. */
    GST_OBJECT_LOCK(self);
    LoopJob *old = self->loop;
    const gboolean restart = !old || old->picture != self->picture
        || old->loop_seconds != self->loop_seconds || !same_frames(old->caps, caps);
    GST_OBJECT_UNLOCK(self);
    if (restart) {
        /* the driver's part: not interruptible, like the ioctls */
        g_usleep(STREAM_START_COST_US);
        note_streamon(self, self->streaming, s);
        self->streaming = TRUE;
        LoopJob *loop = loop_job_get(caps, self->picture, self->loop_seconds);
        GST_OBJECT_LOCK(self);
        self->loop = loop;
        GST_OBJECT_UNLOCK(self);
        loop_job_unref(old);
        self->next_frame = 0;
        self->held_count = 0;
    }

    GST_OBJECT_LOCK(self);
    self->fps_n = num;
    self->fps_d = den;
    self->frame_duration = gst_util_uint64_scale_int(GST_SECOND, den, num);
    GST_OBJECT_UNLOCK(self);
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
    g_mutex_lock(&self->error_lock);
    self->error_done = FALSE;
    g_mutex_unlock(&self->error_lock);
    self->last_check = g_get_monotonic_time();
    self->next_frame = 0;
    self->held_count = 0;
    flash_start(self);
    self->streaming = FALSE;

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
    GST_OBJECT_LOCK(self);
    LoopJob *loop = self->loop;
    self->loop = NULL;
    self->fps_n = 0;
    self->frame_duration = 0;
    GST_OBJECT_UNLOCK(self);
    loop_job_unref(loop);
    return TRUE;
}

/* The element waits for each frame's push time itself (see create): the base class must not
 * sync, since it would add the pipeline's latency to the wait, which a camera does not. */
static void gst_tarnovex_vcam_src_get_times(GstBaseSrc *src, GstBuffer *buffer, GstClockTime *start,
                                            GstClockTime *end)
{
    (void)src;
    (void)buffer;
    *start = *end = GST_CLOCK_TIME_NONE;
}

static gboolean gst_tarnovex_vcam_src_query(GstBaseSrc *src, GstQuery *query)
{
    GstTarnovexVcamSrc *self = GST_TARNOVEX_VCAM_SRC(src);
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
        GST_OBJECT_LOCK(self);
        const GstClockTime frame = self->frame_duration;
        const TarnovexVcamTiming timing = self->timing;
        const GstClockTime delay_max = self->delay_max;
        GST_OBJECT_UNLOCK(self);
        /* like v4l2src: no answer before the rate is known */
        if (frame == 0)
            return FALSE;
        if (timing == TARNOVEX_VCAM_TIMING_EARLY) {
            /* frames come ahead of their time: no latency */
            gst_query_set_latency(query, TRUE, 0, frame);
        } else {
            /* v4l2src answers one frame (and its buffers' worth as the maximum); never less
             * than the transfer delay, which a slow camera's frames take */
            const GstClockTime min = MAX(frame, delay_max);
            gst_query_set_latency(query, TRUE, min, MAX(4 * frame, min));
        }
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(gst_tarnovex_vcam_src_parent_class)->query(src, query);
}

static gboolean gst_tarnovex_vcam_src_unlock(GstBaseSrc *src)
{
    GstTarnovexVcamSrc *self = GST_TARNOVEX_VCAM_SRC(src);
    GST_OBJECT_LOCK(self);
    self->flushing = TRUE;
    g_atomic_int_set(&self->unlocked, 1);
    if (self->wait_id)
        gst_clock_id_unschedule(self->wait_id);
    LoopJob *loop = self->loop ? loop_job_ref(self->loop) : NULL;
    GST_OBJECT_UNLOCK(self);
    if (loop) {
        g_mutex_lock(&loop->lock);
        g_cond_broadcast(&loop->cond);
        g_mutex_unlock(&loop->lock);
        loop_job_unref(loop);
    }
    return TRUE;
}

static gboolean gst_tarnovex_vcam_src_unlock_stop(GstBaseSrc *src)
{
    GstTarnovexVcamSrc *self = GST_TARNOVEX_VCAM_SRC(src);
    GST_OBJECT_LOCK(self);
    self->flushing = FALSE;
    g_atomic_int_set(&self->unlocked, 0);
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

/* Waits until `time` (clock time); FALSE when unlocked (flushing, stopping). */
static gboolean wait_until(GstTarnovexVcamSrc *self, GstClock *clock, GstClockTime time)
{
    GST_OBJECT_LOCK(self);
    if (self->flushing) {
        GST_OBJECT_UNLOCK(self);
        return FALSE;
    }
    GstClockID id = gst_clock_new_single_shot_id(clock, time);
    self->wait_id = id;
    GST_OBJECT_UNLOCK(self);
    const GstClockReturn ret = gst_clock_id_wait(id, NULL);
    GST_OBJECT_LOCK(self);
    self->wait_id = NULL;
    const gboolean flushing = self->flushing;
    GST_OBJECT_UNLOCK(self);
    gst_clock_id_unref(id);
    return ret != GST_CLOCK_UNSCHEDULED && !flushing;
}

/* ---- Flash ----------------------------------------------------------------------------
 * A test asks for white frames at a capture time (a light flashed into the lens) by writing
 * "<number> <CLOCK_MONOTONIC ns, or -1 for the next frame> <frames>" to ".<id>.flash" in the
 * control folder (a new file, renamed into place; the number grows with each request). The
 * first frame captured at or after half a frame before that time is white, and the frames
 * after it up to the count (0: none, the test only learns when frames are captured); the
 * element appends "<number> <capture time> <frames> <frame duration ns>" to ".<id>.flashed",
 * the capture time in CLOCK_MONOTONIC ns. A request there before the element started is not
 * for it. */

static gint64 monotonic_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (gint64)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static gchar *flash_file(GstTarnovexVcamSrc *self, const gchar *suffix)
{
    const gchar *dir = tarnovex_vcam_control_dir();
    if (!dir || !self->camera)
        return NULL;
    gchar *name = g_strdup_printf(".%s.%s", self->camera, suffix);
    gchar *path = g_build_filename(dir, name, NULL);
    g_free(name);
    return path;
}

/* Reads the request file; FALSE when there is none readable. */
static gboolean read_flash_request(GstTarnovexVcamSrc *self, guint64 *seq, gint64 *at,
                                   guint *frames)
{
    gchar *text = NULL;
    if (!self->flash_request_path
        || !g_file_get_contents(self->flash_request_path, &text, NULL, NULL))
        return FALSE;
    gchar *end = NULL;
    *seq = g_ascii_strtoull(text, &end, 10);
    gboolean ok = end != text;
    gchar *next = end;
    *at = g_ascii_strtoll(next, &end, 10);
    ok = ok && end != next;
    next = end;
    const guint64 count = g_ascii_strtoull(next, &end, 10);
    ok = ok && end != next && count <= 100;
    *frames = (guint)count;
    g_free(text);
    return ok;
}

static void flash_start(GstTarnovexVcamSrc *self)
{
    g_free(self->flash_request_path);
    g_free(self->flash_answer_path);
    self->flash_request_path = flash_file(self, "flash");
    self->flash_answer_path = flash_file(self, "flashed");
    self->flash_seen = 0;
    self->flash_seq = 0;
    self->flash_left = 0;
    guint64 seq = 0;
    gint64 at = 0;
    guint frames = 0;
    if (read_flash_request(self, &seq, &at, &frames))
        self->flash_seen = seq;
}

/* Whether the frame captured at `capture` (CLOCK_MONOTONIC ns) is white. */
static gboolean flash_frame(GstTarnovexVcamSrc *self, gint64 capture)
{
    guint64 seq = 0;
    gint64 at = 0;
    guint frames = 0;
    if (read_flash_request(self, &seq, &at, &frames) && seq > self->flash_seen) {
        self->flash_seen = seq;
        self->flash_seq = seq;
        self->flash_at = at;
        self->flash_frames = frames;
    }
    if (self->flash_seq
        && (self->flash_at < 0 || capture + (gint64)self->frame_duration / 2 >= self->flash_at)) {
        self->flash_left = self->flash_frames;
        FILE *file = self->flash_answer_path ? fopen(self->flash_answer_path, "a") : NULL;
        if (file) {
            fprintf(file, "%" G_GUINT64_FORMAT " %" G_GINT64_FORMAT " %u %" G_GUINT64_FORMAT "\n",
                    self->flash_seq, capture, self->flash_frames, self->frame_duration);
            fclose(file);
        }
        GST_INFO_OBJECT(self, "flash %" G_GUINT64_FORMAT " at %" G_GINT64_FORMAT, self->flash_seq,
                        capture);
        self->flash_seq = 0;
    }
    if (self->flash_left == 0)
        return FALSE;
    --self->flash_left;
    return TRUE;
}

/* Frames captured while every buffer was full are lost, as with a real camera whose program
 * does not keep up. Tests tell such losses (the machine too slow) from frames the program got
 * and dropped: each loss appends its count to "<control folder>/.<id>.lost". */
static void note_lost(GstTarnovexVcamSrc *self, guint64 lost)
{
    GST_DEBUG_OBJECT(self, "%" G_GUINT64_FORMAT " frames lost: no free buffer", lost);
    const gchar *dir = tarnovex_vcam_control_dir();
    if (!dir || !self->camera)
        return;
    gchar *name = g_strdup_printf(".%s.lost", self->camera);
    gchar *path = g_build_filename(dir, name, NULL);
    FILE *file = fopen(path, "a");
    if (file) {
        fprintf(file, "%" G_GUINT64_FORMAT "\n", lost);
        fclose(file);
    }
    g_free(path);
    g_free(name);
}

/* A frame's transfer delay, from its capture to its push: a random value in the camera's range. */
static GstClockTime transfer_delay(GstTarnovexVcamSrc *self)
{
    GstClockTime delay = self->delay_min;
    if (self->delay_max > self->delay_min)
        delay += (GstClockTime)g_rand_double_range(self->jitter, 0,
                                                   (gdouble)(self->delay_max - self->delay_min));
    return delay;
}

/* Each frame carries the running time it was due to be pushed at as a reference time stamp
 * with these caps. */
static GstStaticCaps push_time_caps = GST_STATIC_CAPS("timestamp/x-tarnovex-vcam-push");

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
    GST_OBJECT_LOCK(self);
    LoopJob *loop = self->loop ? loop_job_ref(self->loop) : NULL;
    GST_OBJECT_UNLOCK(self);
    if (!loop || self->fps_n <= 0) {
        loop_job_unref(loop);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    /* The first frames wait for the loop (a camera starting up); unlock ends the wait. */
    g_mutex_lock(&loop->lock);
    while (!loop->done && !g_atomic_int_get(&self->unlocked))
        g_cond_wait(&loop->cond, &loop->lock);
    const gboolean done = loop->done;
    g_mutex_unlock(&loop->lock);
    if (!done) {
        loop_job_unref(loop);
        return GST_FLOW_FLUSHING;
    }
    if (!loop->frames || loop->frames->len == 0) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, (NULL),
                          ("cannot draw the picture as %" GST_PTR_FORMAT ": %s", loop->caps,
                           loop->error ? loop->error : "?"));
        loop_job_unref(loop);
        return GST_FLOW_ERROR;
    }
    GPtrArray *frames = g_ptr_array_ref(loop->frames);
    GstBuffer *flash = gst_buffer_ref(loop->flash);
    loop_job_unref(loop);

    /* Frame n is captured at n / rate (running time), its time stamp. With the v4l2 timing it
     * reaches the host a transfer delay later (the USB transfer, the driver) and is pushed
     * then, as v4l2src pushes a frame when the driver hands it over; with the early timing it
     * is pushed one frame duration before its time stamp.
     * v4l2: the driver captures into the buffers it has been given back; while the program is
     * busy with one frame the others fill up, and a frame captured when none is free is lost.
     * So a short stall costs nothing (the held frames follow in a burst, each with its own
     * time stamp), a long one loses the frames captured after the buffers were full. */
    const gboolean early = self->timing == TARNOVEX_VCAM_TIMING_EARLY;
    guint64 n = self->next_frame;
    GstClockTime delay = 0;
    GstClock *clock = gst_element_get_clock(GST_ELEMENT(self));
    const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(self));
    GstClockTime now = clock ? gst_clock_get_time(clock) : GST_CLOCK_TIME_NONE;
    /* CLOCK_MONOTONIC less the pipeline's clock, for the capture times flashes report */
    const gint64 to_monotonic = clock ? monotonic_ns() - (gint64)now : 0;
    if (clock && now > base) {
        const guint64 rate_den = (guint64)self->fps_d * GST_SECOND;
        guint64 current = gst_util_uint64_scale(now - base, self->fps_n, rate_den);
        if (n == 0) {
            /* a camera takes a moment to deliver its first frame after it is opened */
            current += gst_util_uint64_scale_ceil(STARTUP_DELAY + self->first_frame_delay,
                                                  self->fps_n, rate_den);
            self->held_count = 0;
        }
        if (early || n == 0) {
            /* early: the next frame still to come; v4l2: the first frame after the start */
            if (n < current + 1) {
                if (n > 0)
                    note_lost(self, current + 1 - n);
                n = current + 1;
            }
        } else if (n <= current) {
            /* frames n..current were captured since the last call: into free buffers */
            const guint capacity = MAX(self->buffers, 2) - 1; /* one is with the program */
            guint64 k = n;
            for (; k <= current && self->held_count < capacity; ++k) {
                const guint slot
                    = (self->held_first + self->held_count) % TARNOVEX_VCAM_MAX_BUFFERS;
                self->held[slot] = k;
                self->held_delay[slot] = transfer_delay(self);
                ++self->held_count;
            }
            if (k <= current)
                note_lost(self, current + 1 - k);
            n = current + 1;
        }
    }
    if (!early && self->held_count > 0) {
        self->next_frame = n;
        n = self->held[self->held_first];
        delay = self->held_delay[self->held_first];
        self->held_first = (self->held_first + 1) % TARNOVEX_VCAM_MAX_BUFFERS;
        --self->held_count;
    } else {
        /* nothing held: the frame being captured now (or next) */
        self->next_frame = n + 1;
        delay = early ? 0 : transfer_delay(self);
    }
    const GstClockTime pts
        = gst_util_uint64_scale(n, (guint64)self->fps_d * GST_SECOND, self->fps_n);
    const GstClockTime next
        = gst_util_uint64_scale(n + 1, (guint64)self->fps_d * GST_SECOND, self->fps_n);

    GstClockTime push = GST_CLOCK_TIME_NONE;
    if (clock) {
        push = early ? pts - MIN(pts, self->frame_duration) : pts + delay;
        const gboolean waited = base + push <= now || wait_until(self, clock, base + push);
        gst_object_unref(clock);
        if (!waited || g_atomic_int_get(&self->unplugged)) {
            g_ptr_array_unref(frames);
            gst_buffer_unref(flash);
            if (!waited)
                return GST_FLOW_FLUSHING;
            post_read_error(self);
            return GST_FLOW_ERROR;
        }
    }

    const gboolean white
        = GST_CLOCK_TIME_IS_VALID(push) && flash_frame(self, (gint64)(base + pts) + to_monotonic);
    GstBuffer *buffer
        = gst_buffer_copy(white ? flash : (GstBuffer *)g_ptr_array_index(frames, n % frames->len));
    g_ptr_array_unref(frames);
    gst_buffer_unref(flash);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = next - pts;
    GST_BUFFER_OFFSET(buffer) = n;
    GST_BUFFER_OFFSET_END(buffer) = n + 1;
    if (GST_CLOCK_TIME_IS_VALID(push)) {
        /* the running time the push was due at, for tests: when it actually happened depends
         * on how busy the machine is */
        GstCaps *caps = gst_static_caps_get(&push_time_caps);
        gst_buffer_add_reference_timestamp_meta(buffer, caps, push, GST_CLOCK_TIME_NONE);
        gst_caps_unref(caps);
    }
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
    g_free(self->flash_request_path);
    g_free(self->flash_answer_path);
    gst_caps_replace(&self->device_caps, NULL);
    loop_job_unref(self->loop);
    g_rand_free(self->jitter);
    g_mutex_clear(&self->error_lock);
    g_cond_clear(&self->error_cond);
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
    basesrc_class->unlock = gst_tarnovex_vcam_src_unlock;
    basesrc_class->unlock_stop = gst_tarnovex_vcam_src_unlock_stop;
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
    self->jitter = g_rand_new();
    g_mutex_init(&self->error_lock);
    g_cond_init(&self->error_cond);
    self->delay_min = 10 * GST_MSECOND;
    self->delay_max = 20 * GST_MSECOND;
    self->buffers = TARNOVEX_VCAM_DEFAULT_BUFFERS;
    self->loop_seconds = 1;
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

#include "vcampicture.h"
#include "vcamframecode.h"

#include <gst/video/video.h>
#include <math.h>
#include <string.h>

/* Raw loops stop growing at this many bytes; a loop has at most this many frames a second. */
#define RAW_LOOP_BYTES (48u * 1024 * 1024)
#define MAX_LOOP_FRAMES_PER_SECOND 60
/* jpegenc's quality: a camera's usual setting, gives photo-like sizes with the noise below */
#define JPEG_QUALITY 85

static const guint8 quadrant_colours[4][3]
    = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

static inline guint8 clamp_u8(gint v)
{
    return (guint8)(v < 0 ? 0 : v > 255 ? 255 : v);
}

/* xorshift64*: cheap enough to give every byte of every frame its own noise */
static inline guint64 next_random(guint64 *state)
{
    guint64 x = *state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    *state = x;
    return x * 0x2545F4914F6CDD1DULL;
}

/* ---- quadrants ----------------------------------------------------------------------- */

/* Four solid quadrants, top-left red, top-right green, bottom-left blue, bottom-right white;
 * every rotation and mirror of it looks different. */
static void draw_quadrants(guint8 *data, gint stride, gint width, gint height)
{
    for (gint y = 0; y < height; ++y) {
        guint8 *line = data + (gsize)y * stride;
        for (gint x = 0; x < width; ++x)
            memcpy(line + x * 3, quadrant_colours[(y >= height / 2) * 2 + (x >= width / 2)], 3);
    }
}

/* ---- moving picture ------------------------------------------------------------------ */

typedef struct
{
    gint width, height; /* of the scene: the frame plus a margin for the camera's motion */
    guint8 *rgb; /* width * height * 3 */
} Scene;

/* Smooth value noise: random values on a lattice, interpolated with smoothstep. */
typedef struct
{
    gint cells_x, cells_y, spacing;
    gfloat *values;
} Lattice;

static void lattice_init(Lattice *l, gint width, gint height, gint spacing, guint64 *seed)
{
    l->spacing = spacing;
    l->cells_x = width / spacing + 2;
    l->cells_y = height / spacing + 2;
    l->values = g_new(gfloat, (gsize)l->cells_x * l->cells_y);
    for (gint i = 0; i < l->cells_x * l->cells_y; ++i)
        l->values[i] = (gfloat)(next_random(seed) >> 40) / (gfloat)(1 << 24);
}

static inline gfloat lattice_at(const Lattice *l, gint x, gint y)
{
    const gint cx = x / l->spacing, cy = y / l->spacing;
    gfloat fx = (gfloat)(x - cx * l->spacing) / l->spacing;
    gfloat fy = (gfloat)(y - cy * l->spacing) / l->spacing;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const gfloat *row0 = l->values + (gsize)cy * l->cells_x + cx;
    const gfloat *row1 = row0 + l->cells_x;
    const gfloat top = row0[0] + (row0[1] - row0[0]) * fx;
    const gfloat bottom = row1[0] + (row1[1] - row1[0]) * fx;
    return top + (bottom - top) * fy;
}

/* Tissue-like texture: a few octaves of value noise in reddish tones, with darker vessels. */
static void scene_init(Scene *scene, gint width, gint height)
{
    scene->width = width;
    scene->height = height;
    scene->rgb = g_malloc((gsize)width * height * 3);
    guint64 seed = 0x9E3779B97F4A7C15ULL;
    const gint base = MAX(8, height / 6);
    Lattice octaves[4];
    const gint spacings[4] = {base, MAX(4, base / 4), MAX(3, base / 12), 2};
    const gfloat weights[4] = {0.45f, 0.3f, 0.17f, 0.08f};
    for (gint o = 0; o < 4; ++o)
        lattice_init(&octaves[o], width, height, spacings[o], &seed);
    Lattice vessels;
    lattice_init(&vessels, width, height, MAX(6, base / 2), &seed);

    for (gint y = 0; y < height; ++y) {
        guint8 *p = scene->rgb + (gsize)y * width * 3;
        for (gint x = 0; x < width; ++x, p += 3) {
            gfloat t = 0;
            for (gint o = 0; o < 4; ++o)
                t += weights[o] * lattice_at(&octaves[o], x, y);
            /* a vessel where the slow noise crosses its middle value */
            const gfloat v = fabsf(lattice_at(&vessels, x, y) - 0.5f);
            const gfloat dark = v < 0.03f ? 0.55f + 15.f * v : 1.f;
            p[0] = clamp_u8((gint)((70 + 185 * t) * dark));
            p[1] = clamp_u8((gint)((20 + 150 * t * t) * dark));
            p[2] = clamp_u8((gint)((30 + 120 * t * t) * dark));
        }
    }
    for (gint o = 0; o < 4; ++o)
        g_free(octaves[o].values);
    g_free(vessels.values);
}

/* The frame code (vcamframecode.h): `index` as a row of black and white cells, with sensor
 * noise like the rest of the picture. */
static void draw_code(guint index, guint8 *data, gint stride, gint width, gint height,
                      guint64 *state)
{
    const gint cell = tarnovex_vcam_code_cell(width, height);
    if (!cell)
        return;
    const guint word = tarnovex_vcam_code_word(index);
    for (gint y = cell; y < 2 * cell; ++y) {
        guint8 *line = data + (gsize)y * stride;
        for (gint i = 0; i < TARNOVEX_VCAM_CODE_CELLS; ++i) {
            const gint level = tarnovex_vcam_code_cell_white(word, i) ? 235 : 20;
            for (gint x = (i + 1) * cell; x < (i + 2) * cell; ++x) {
                const gint grain = (gint)(next_random(state) & 7) - 4;
                memset(line + x * 3, clamp_u8(level + grain), 3);
            }
        }
    }
}

/* Frame `index` of the loop: the scene seen through a camera moving on a circle (once round
 * every `period` frames, a whole number of times per loop, so the loop has no jump), an
 * instrument moving along the middle, the quadrant colours in a disc at each quadrant's centre
 * (for orientation checks), the frame code in the top-left corner, and sensor noise on all. */
static void draw_moving(const Scene *scene, guint index, guint period, guint8 *data, gint stride,
                        gint width, gint height)
{
    const gdouble angle = 2 * G_PI * (index % period) / period;
    const gint radius = (scene->width - width) / 2;
    const gint ox = radius + (gint)lround(radius * cos(angle));
    const gint oy = radius + (gint)lround(radius * sin(angle));
    guint64 state = 0xD1B54A32D192ED03ULL ^ ((guint64)(index + 1) * 0x9E3779B97F4A7C15ULL);
    if (!state)
        state = 1;

    const gint tool_x = width / 2 + (gint)lround(0.38 * width * cos(angle));
    const gint tool_y = height / 2 + (gint)lround(0.05 * height * sin(angle));
    const gint tool_r = MAX(2, height / 12);
    const gint disc_r = MAX(2, MIN(width, height) / 12);

    for (gint y = 0; y < height; ++y) {
        const guint8 *from = scene->rgb + ((gsize)(y + oy) * scene->width + ox) * 3;
        guint8 *line = data + (gsize)y * stride;
        guint64 bits = 0;
        gint left = 0;
        for (gint i = 0; i < width * 3; ++i) {
            if (left == 0) {
                bits = next_random(&state);
                left = 16;
            }
            /* noise of -4..+3 levels per channel: a sensor in good light */
            const gint noise = (gint)(bits & 7) - 4;
            bits >>= 4;
            --left;
            line[i] = clamp_u8(from[i] + noise);
        }

        const gint dy_tool = y - tool_y;
        if (dy_tool * dy_tool < tool_r * tool_r) {
            const gint half = (gint)sqrt((gdouble)(tool_r * tool_r - dy_tool * dy_tool));
            for (gint x = MAX(0, tool_x - half); x < MIN(width, tool_x + half); ++x) {
                /* brushed metal: a highlight across the shaft */
                const gint shade = 150 + 60 * (tool_r - abs(dy_tool)) / tool_r;
                const gint grain = (gint)(next_random(&state) & 7) - 4;
                line[x * 3] = clamp_u8(shade + grain);
                line[x * 3 + 1] = clamp_u8(shade + grain);
                line[x * 3 + 2] = clamp_u8(shade + 10 + grain);
            }
        }
        for (gint q = 0; q < 4; ++q) {
            const gint cx = (q % 2) ? 3 * width / 4 : width / 4;
            const gint cy = (q / 2) ? 3 * height / 4 : height / 4;
            const gint dy = y - cy;
            if (dy * dy >= disc_r * disc_r)
                continue;
            const gint half = (gint)sqrt((gdouble)(disc_r * disc_r - dy * dy));
            for (gint x = MAX(0, cx - half); x < MIN(width, cx + half); ++x) {
                for (gint c = 0; c < 3; ++c) {
                    const gint grain = (gint)(next_random(&state) & 7) - 4;
                    line[x * 3 + c] = clamp_u8(quadrant_colours[q][c] + grain);
                }
            }
        }
    }
    draw_code(index, data, stride, width, height, &state);
}

/* ---- formats ------------------------------------------------------------------------- */

/* RGB -> the raw format, with the matrix a receiver assumes for caps without colorimetry
 * (gst_video_info_set_format's: BT.601 below 720 lines, BT.709 from 720 on). */
static void convert(GstVideoConverter *converter, const GstVideoInfo *rgb_info, GstBuffer *rgb,
                    const GstVideoInfo *raw_info, GstBuffer *raw)
{
    GstVideoFrame from, to;
    gst_video_frame_map(&from, rgb_info, rgb, GST_MAP_READ);
    gst_video_frame_map(&to, raw_info, raw, GST_MAP_WRITE);
    gst_video_converter_frame(converter, &from, &to);
    gst_video_frame_unmap(&to);
    gst_video_frame_unmap(&from);
}

/* jpegenc in a pipeline of its own, fed 4:2:2 frames one at a time: what a camera's encoder
 * sends (4:2:2 sampling, as UVC cameras' MJPEG is). One frame in, its JPEG out, so a long loop
 * never holds more than one raw frame per worker. */
typedef struct
{
    GstElement *pipeline, *in, *out;
    guint pushed;
} JpegEncoder;

static gboolean jpeg_encoder_open(JpegEncoder *e, const GstVideoInfo *info, GError **error)
{
    gchar *description = g_strdup_printf("appsrc name=in format=time ! jpegenc quality=%d ! "
                                         "appsink name=out sync=false",
                                         JPEG_QUALITY);
    e->pipeline = gst_parse_launch(description, error);
    g_free(description);
    if (!e->pipeline)
        return FALSE;
    e->in = gst_bin_get_by_name(GST_BIN(e->pipeline), "in");
    e->out = gst_bin_get_by_name(GST_BIN(e->pipeline), "out");
    e->pushed = 0;
    GstCaps *caps = gst_video_info_to_caps(info);
    gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, 30, 1, NULL);
    g_object_set(e->in, "caps", caps, NULL);
    gst_caps_unref(caps);
    if (gst_element_set_state(e->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        g_set_error(error, GST_CORE_ERROR, GST_CORE_ERROR_STATE_CHANGE, "jpegenc did not start");
        return FALSE;
    }
    return TRUE;
}

/* The JPEG of `raw` (taken), or NULL. */
static GstBuffer *jpeg_encoder_encode(JpegEncoder *e, GstBuffer *raw)
{
    GST_BUFFER_PTS(raw) = e->pushed * GST_SECOND / 30;
    GST_BUFFER_DURATION(raw) = GST_SECOND / 30;
    ++e->pushed;
    GstFlowReturn flow;
    g_signal_emit_by_name(e->in, "push-buffer", raw, &flow);
    gst_buffer_unref(raw);
    if (flow != GST_FLOW_OK)
        return NULL;
    GstSample *sample = NULL;
    g_signal_emit_by_name(e->out, "try-pull-sample", (GstClockTime)(20 * GST_SECOND), &sample);
    if (!sample)
        return NULL;
    GstBuffer *jpeg = gst_buffer_copy_deep(gst_sample_get_buffer(sample));
    gst_sample_unref(sample);
    return jpeg;
}

static void jpeg_encoder_close(JpegEncoder *e)
{
    if (!e->pipeline)
        return;
    gst_element_set_state(e->pipeline, GST_STATE_NULL);
    g_clear_object(&e->in);
    g_clear_object(&e->out);
    g_clear_object(&e->pipeline);
}

static void unref_frame(gpointer buffer)
{
    if (buffer)
        gst_buffer_unref(buffer);
}

typedef struct
{
    const Scene *scene;
    TarnovexVcamPicture picture;
    gboolean jpeg;
    const GstVideoInfo *raw_info;
    gint width, height;
    guint count, period; /* frames of the loop; of one round of the motion */
    guint first, step; /* this worker's frames: first, first + step, ... */
    GPtrArray *frames; /* all frames; each worker fills its own slots */
    GError *error;
} Worker;

static gpointer make_frames(gpointer data)
{
    Worker *w = data;
    GstVideoInfo rgb_info;
    gst_video_info_set_format(&rgb_info, GST_VIDEO_FORMAT_RGB, w->width, w->height);
    GstVideoConverter *converter = gst_video_converter_new(&rgb_info, w->raw_info, NULL);
    GstBuffer *rgb = gst_buffer_new_allocate(NULL, rgb_info.size, NULL);
    JpegEncoder encoder = {NULL, NULL, NULL, 0};
    gboolean ok = !w->jpeg || jpeg_encoder_open(&encoder, w->raw_info, &w->error);
    for (guint i = w->first; ok && i < w->count; i += w->step) {
        GstVideoFrame frame;
        gst_video_frame_map(&frame, &rgb_info, rgb, GST_MAP_WRITE);
        guint8 *pixels = GST_VIDEO_FRAME_PLANE_DATA(&frame, 0);
        const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        if (w->picture == TARNOVEX_VCAM_PICTURE_MOVING)
            draw_moving(w->scene, i, w->period, pixels, stride, w->width, w->height);
        else
            draw_quadrants(pixels, stride, w->width, w->height);
        gst_video_frame_unmap(&frame);

        GstBuffer *raw = gst_buffer_new_allocate(NULL, w->raw_info->size, NULL);
        convert(converter, &rgb_info, rgb, w->raw_info, raw);
        GstBuffer *made = w->jpeg ? jpeg_encoder_encode(&encoder, raw) : raw;
        if (!made) {
            g_set_error(&w->error, GST_CORE_ERROR, GST_CORE_ERROR_FAILED,
                        "jpegenc gave no picture");
            ok = FALSE;
        }
        w->frames->pdata[i] = made;
    }
    jpeg_encoder_close(&encoder);
    gst_buffer_unref(rgb);
    gst_video_converter_free(converter);
    return NULL;
}

/* The raw frames of the fixed caps structure `s`: its own format, or the 4:2:2 a camera's
 * JPEG encoder takes. */
static gboolean raw_info_of(const GstStructure *s, GstVideoInfo *raw_info, GError **error)
{
    gint width = 0, height = 0;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    const GstVideoFormat raw_format = gst_structure_has_name(s, "image/jpeg")
        ? GST_VIDEO_FORMAT_Y42B
        : gst_video_format_from_string(gst_structure_get_string(s, "format"));
    if (width <= 0 || height <= 0 || raw_format == GST_VIDEO_FORMAT_UNKNOWN
        || !gst_video_info_set_format(raw_info, raw_format, width, height)) {
        g_set_error(error, GST_CORE_ERROR, GST_CORE_ERROR_NEGOTIATION, "no such raw format");
        return FALSE;
    }
    if (gst_structure_has_name(s, "image/jpeg")) {
        /* A camera's JPEG holds full-range BT.601 levels (JFIF), which is what decoders read
         * it as; not the video-range levels a raw format of that size has. */
        raw_info->colorimetry.range = GST_VIDEO_COLOR_RANGE_0_255;
        raw_info->colorimetry.matrix = GST_VIDEO_COLOR_MATRIX_BT601;
    }
    return TRUE;
}

GPtrArray *tarnovex_vcam_picture_loop(TarnovexVcamPicture picture, const GstStructure *s,
                                      guint loop_seconds, GError **error)
{
    gint num = 0, den = 1;
    gst_structure_get_fraction(s, "framerate", &num, &den);
    const gboolean jpeg = gst_structure_has_name(s, "image/jpeg");
    GstVideoInfo raw_info;
    if (!raw_info_of(s, &raw_info, error))
        return NULL;
    const gint width = GST_VIDEO_INFO_WIDTH(&raw_info), height = GST_VIDEO_INFO_HEIGHT(&raw_info);

    guint count = 1, period = 1;
    if (picture == TARNOVEX_VCAM_PICTURE_MOVING) {
        /* about a second of frames (at least a few) per round of the motion, `loop_seconds`
         * rounds; raw loops are cut to whole rounds, or to one shorter round */
        period = (num > 0 && den > 0) ? (guint)((num + den - 1) / den) : 30;
        period = CLAMP(period, 4, MAX_LOOP_FRAMES_PER_SECOND);
        count = period * CLAMP(loop_seconds, 1, TARNOVEX_VCAM_MAX_LOOP_SECONDS);
        if (!jpeg)
            count = CLAMP(RAW_LOOP_BYTES / MAX(raw_info.size, 1), 4, count);
        if (count < period)
            period = count;
        else
            count -= count % period;
    }

    Scene scene = {0, 0, NULL};
    if (picture == TARNOVEX_VCAM_PICTURE_MOVING) {
        const gint margin = MAX(2, width / 48);
        scene_init(&scene, width + 2 * margin, height + 2 * margin);
    }

    /* Frames are independent: a few threads share them (every n-th frame each), so a camera's
     * start does not wait for one core to make a second's worth. */
    GPtrArray *frames = g_ptr_array_new_full(count, unref_frame);
    g_ptr_array_set_size(frames, (gint)count);
    const guint workers = MAX(1, MIN(MIN(count, 4u), (guint)g_get_num_processors()));
    Worker job[4];
    GThread *threads[4] = {NULL};
    for (guint w = 0; w < workers; ++w) {
        job[w] = (Worker) {&scene, picture, jpeg, &raw_info, width,  height,
                           count,  period,  w,    workers,   frames, NULL};
        if (w > 0)
            threads[w] = g_thread_new("tarnovexvcam-picture", make_frames, &job[w]);
    }
    make_frames(&job[0]);
    gboolean ok = TRUE;
    for (guint w = 0; w < workers; ++w) {
        if (w > 0)
            g_thread_join(threads[w]);
        if (job[w].error) {
            if (ok)
                g_propagate_error(error, job[w].error);
            else
                g_error_free(job[w].error);
            ok = FALSE;
        }
    }
    g_free(scene.rgb);
    if (!ok) {
        g_ptr_array_unref(frames);
        return NULL;
    }
    return frames;
}

GstBuffer *tarnovex_vcam_picture_flash(const GstStructure *s, GError **error)
{
    const gboolean jpeg = gst_structure_has_name(s, "image/jpeg");
    GstVideoInfo raw_info, rgb_info;
    if (!raw_info_of(s, &raw_info, error))
        return NULL;
    const gint width = GST_VIDEO_INFO_WIDTH(&raw_info), height = GST_VIDEO_INFO_HEIGHT(&raw_info);
    gst_video_info_set_format(&rgb_info, GST_VIDEO_FORMAT_RGB, width, height);
    GstBuffer *rgb = gst_buffer_new_allocate(NULL, rgb_info.size, NULL);
    GstVideoFrame frame;
    gst_video_frame_map(&frame, &rgb_info, rgb, GST_MAP_WRITE);
    guint64 state = 0x9E3779B97F4A7C15ULL;
    for (gint y = 0; y < height; ++y) {
        guint8 *line = (guint8 *)GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)
            + (gsize)y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        for (gint i = 0; i < width * 3; ++i)
            line[i] = clamp_u8(251 + (gint)(next_random(&state) & 7) - 4);
    }
    gst_video_frame_unmap(&frame);

    GstVideoConverter *converter = gst_video_converter_new(&rgb_info, &raw_info, NULL);
    GstBuffer *raw = gst_buffer_new_allocate(NULL, raw_info.size, NULL);
    convert(converter, &rgb_info, rgb, &raw_info, raw);
    gst_video_converter_free(converter);
    gst_buffer_unref(rgb);
    if (!jpeg)
        return raw;
    JpegEncoder encoder = {NULL, NULL, NULL, 0};
    GstBuffer *made = NULL;
    if (jpeg_encoder_open(&encoder, &raw_info, error)) {
        made = jpeg_encoder_encode(&encoder, raw);
        raw = NULL;
        if (!made)
            g_set_error(error, GST_CORE_ERROR, GST_CORE_ERROR_FAILED, "jpegenc gave no picture");
    }
    jpeg_encoder_close(&encoder);
    if (raw)
        gst_buffer_unref(raw);
    return made;
}

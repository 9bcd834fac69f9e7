/*
 * Decodes the first picture of a movie with GStreamer into a QImage; the Windows branch returns
 * null images. movieFirstFrame makes sure the library is loaded, takes the pipeline kept for the
 * calling thread, lets firstFrame bring it up to PAUSED, and scales the result. Meanwhile
 * linkPicture joins the decoder to the converter once a video stream is known, and sampleImage
 * copies the pixels out of GStreamer's memory. Between movies the pipeline rests in NULL.
 */
#include "moviefirstframe.h"

#ifndef Q_OS_WIN
#include <QElapsedTimer>
#include <QFile>

#include <gst/gst.h>

#include <mutex>

namespace {

// One decoder thread per movie: the thumbnails run several at a time beside the camera.
void limitDecoderThreads(GstBin *, GstBin *, GstElement *element, gpointer)
{
    // Looked up first because elements without this property come through here too, and
    // g_object_set warns about unknown names.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads"))
        g_object_set(element, "max-threads", 1, nullptr);
}

QImage sampleImage(GstSample *sample)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer)
        return QImage();
    const GstStructure *structure = gst_caps_get_structure(caps, 0);
    int width = 0;
    int height = 0;
    if (!gst_structure_get_int(structure, "width", &width)
        || !gst_structure_get_int(structure, "height", &height) || width <= 0 || height <= 0) {
        return QImage();
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return QImage();
    // Rows end on a multiple of four bytes, which four bytes a pixel already give: width 641 makes
    // 2564.
    const int stride = ((width * 4) + 3) & ~3;
    QImage image;
    // A buffer shorter than its caps announce gives a null image instead of a read past its end.
    if (map.size >= gsize(stride) * gsize(height)) {
        // QImage only wraps the mapped memory, so copy() must take the pixels before the unmap.
        image = QImage(map.data, width, height, stride, QImage::Format_RGB32).copy();
    }
    gst_buffer_unmap(buffer, &map);
    return image;
}

} // namespace

void prepareMovieFirstFrames()
{
    static std::once_flag loaded;
    // Threads arriving together wait here until the first one has finished, so none builds a
    // pipeline before GStreamer is ready.
    std::call_once(loaded, [] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
    });
}

namespace {

// Only the picture is taken; a sound stream stays unlinked.
void linkPicture(GstElement *, GstPad *pad, gpointer data)
{
    auto *next = static_cast<GstElement *>(data);
    GstPad *input = gst_element_get_static_pad(next, "sink");
    GstCaps *caps = gst_pad_get_current_caps(pad);
    // Without negotiated caps, what the pad could deliver decides.
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const bool video = caps
        && g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/x-raw");
    if (caps)
        gst_caps_unref(caps);
    // The first video stream takes the converter's only input; further ones stay unlinked.
    if (video && !gst_pad_is_linked(input))
        gst_pad_link(pad, input);
    gst_object_unref(input);
}

// filesrc ! decodebin ! videoconvert ! videoscale ! BGRx ! fakesink, kept by each thread that
// reads movies: the decoder's choice of plugins is made once, not for every movie.
class FirstFramePipeline
{
public:
    FirstFramePipeline()
    {
        pipeline = gst_pipeline_new(nullptr);
        source = gst_element_factory_make("filesrc", nullptr);
        GstElement *decoder = gst_element_factory_make("decodebin", nullptr);
        GstElement *convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement *scale = gst_element_factory_make("videoscale", nullptr);
        GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
        sink = gst_element_factory_make("fakesink", nullptr);
        // Nothing is in the bin yet, so each element is released by itself. The null pipeline
        // makes isValid() false, and firstFrame must not be called then.
        if (!pipeline || !source || !decoder || !convert || !scale || !filter || !sink) {
            for (GstElement *e : {source, decoder, convert, scale, filter, sink}) {
                if (e)
                    gst_object_unref(e);
            }
            if (pipeline)
                gst_object_unref(pipeline);
            pipeline = nullptr;
            return;
        }
        g_signal_connect(decoder, "deep-element-added", G_CALLBACK(limitDecoderThreads), nullptr);
        // 32-bit pixels, square; scaled to the thumbnail afterwards.
        GstCaps *wanted
            = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx",
                                  "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
        g_object_set(filter, "caps", wanted, nullptr);
        gst_caps_unref(wanted);
        // The sink has to keep its sample for firstFrame to fetch it; without sync it does not
        // wait for the clock.
        g_object_set(sink, "enable-last-sample", TRUE, "sync", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), source, decoder, convert, scale, filter, sink, nullptr);
        gst_element_link(source, decoder);
        gst_element_link_many(convert, scale, filter, sink, nullptr);
        // decodebin has no output pads until it has looked at the data, so this link can only be
        // made from the signal.
        g_signal_connect(decoder, "pad-added", G_CALLBACK(linkPicture), convert);
        // Nobody reads the bus: its messages are dropped instead of piling up.
        GstBus *bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        gst_bus_set_flushing(bus, TRUE);
        gst_object_unref(bus);
    }
    ~FirstFramePipeline()
    {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }
    bool isValid() const { return pipeline != nullptr; }

    QImage firstFrame(const QString &path, int timeoutMs, const std::atomic<bool> *stop)
    {
        auto stopped = [stop] {
            return stop && stop->load();
        };
        if (stopped())
            return QImage();
        // filesrc takes a new location only in NULL or READY; the end of the previous read left it
        // in NULL.
        g_object_set(source, "location", QFile::encodeName(path).constData(), nullptr);
        QImage image;
        // PAUSED is enough: the sink prerolls with the first buffer and holds the stream there.
        GstStateChangeReturn change = gst_element_set_state(pipeline, GST_STATE_PAUSED);
        if (change != GST_STATE_CHANGE_FAILURE) {
            GstState state = GST_STATE_NULL;
            // In short slices when it may be stopped: a busy machine can take seconds to
            // preroll, and whoever stops the reader waits for it.
            QElapsedTimer clock;
            clock.start();
            do {
                // Kept from going negative because GstClockTime is unsigned. With stop given and
                // timeoutMs 120 the waits are at most about 50, 50 and 20 ms; without stop one
                // wait may use all the time left.
                const qint64 left = qMax<qint64>(0, timeoutMs - clock.elapsed());
                const qint64 slice = stop ? qMin<qint64>(50, left) : left;
                change = gst_element_get_state(pipeline, &state, nullptr,
                                               GstClockTime(slice) * GST_MSECOND);
            } while (change == GST_STATE_CHANGE_ASYNC && !stopped() && clock.elapsed() < timeoutMs);
            // A picture that arrived together with the stop is dropped.
            if (stopped())
                change = GST_STATE_CHANGE_FAILURE;
            if (change == GST_STATE_CHANGE_SUCCESS && state == GST_STATE_PAUSED) {
                GstSample *sample = nullptr;
                g_object_get(sink, "last-sample", &sample, nullptr);
                if (sample) {
                    image = sampleImage(sample);
                    gst_sample_unref(sample);
                }
            }
        }
        // Back to NULL: the decoder's elements for this movie go, the last picture with them.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        return image;
    }

private:
    GstElement *pipeline = nullptr;
    GstElement *source = nullptr; // owned by the pipeline
    GstElement *sink = nullptr; // owned by the pipeline
};

} // namespace

QImage movieFirstFrame(const QString &path, const QSize &box, int timeoutMs,
                       const std::atomic<bool> *stop)
{
    prepareMovieFirstFrames();
    // Has to come after the preparation, since the constructor already makes elements. A thread
    // whose pipeline could not be built gets null images from then on.
    thread_local FirstFramePipeline reader;
    if (!reader.isValid())
        return QImage();
    const QImage image = reader.firstFrame(path, timeoutMs, stop);
    if (image.isNull() || box.isEmpty())
        return image;
    // 1920x1080 in a 160x160 box becomes 160x90. 4000x10 in 100x100 would round down to 100x0,
    // hence the minimum of one pixel. Small pictures are enlarged.
    const QSize size = image.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

#else

void prepareMovieFirstFrames() { }

QImage movieFirstFrame(const QString &, const QSize &, int, const std::atomic<bool> *)
{
    return QImage();
}

#endif

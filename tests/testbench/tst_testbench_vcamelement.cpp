// The virtual camera seen from GStreamer: the caps the element negotiates against the filters
// Qt puts after a camera, the picture, and how a pulled camera fails.

#include "testbench.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <QCryptographicHash>

#include <algorithm>
#include <atomic>
#include <vector>

// Lets the options be a column of test data. The macro specialises a Qt template and therefore
// stands outside the namespace.
Q_DECLARE_METATYPE(TestBench::CameraOptions)

namespace {

// Puts events from different threads in order. Each handler takes a number from the shared counter
// when its event first happens, so comparing errorAt with removedAt tells which came first.
struct Sequence
{
    std::atomic<int> next {1};
    // 0 means not seen yet; the counter starts at 1, so a number taken from it cannot be mistaken
    // for that.
    std::atomic<int> errorAt {0};
    std::atomic<int> removedAt {0};
    // The buffer count at the moment of the error; a later rise of buffers above it would be a
    // frame after the failure.
    std::atomic<int> buffersAtError {-1};
    std::atomic<int> buffers {0};
    GError *error = nullptr; // set once, in the posting thread
};

// A sync handler runs in the thread that posts the message, at the time of posting. A message read
// later from the queue would not give the order against the monitor's bus.
GstBusSyncReply onPipelineMessage(GstBus *, GstMessage *message, gpointer data)
{
    auto *seq = static_cast<Sequence *>(data);
    // Keeps the first error; a later one would overwrite the pointer and its number.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && seq->errorAt.load() == 0) {
        gchar *debug = nullptr;
        // The error now belongs to the Sequence and is freed by the test; the debug text is not
        // needed.
        gst_message_parse_error(message, &seq->error, &debug);
        g_free(debug);
        seq->buffersAtError = seq->buffers.load();
        // Written last: the test waits for this number and then reads error and buffersAtError,
        // which must be in place by then.
        seq->errorAt = seq->next++;
    }
    // The message still goes on to the bus queue as usual.
    return GST_BUS_PASS;
}

GstBusSyncReply onMonitorMessage(GstBus *, GstMessage *message, gpointer data)
{
    auto *seq = static_cast<Sequence *>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_REMOVED && seq->removedAt.load() == 0)
        seq->removedAt = seq->next++;
    return GST_BUS_PASS;
}

GstPadProbeReturn countBuffer(GstPad *, GstPadProbeInfo *, gpointer data)
{
    ++static_cast<Sequence *>(data)->buffers;
    return GST_PAD_PROBE_OK;
}

// The devices the monitor lists right now, by display name.
QStringList deviceNames(GstDeviceMonitor *monitor)
{
    QStringList names;
    // The list and the references in it belong to the caller, so both are freed below.
    GList *devices = gst_device_monitor_get_devices(monitor);
    for (GList *l = devices; l; l = l->next) {
        gchar *name = gst_device_get_display_name(GST_DEVICE(l->data));
        names << QString::fromUtf8(name);
        g_free(name);
    }
    g_list_free_full(devices, gst_object_unref);
    return names;
}

// Returns a new reference to the first device with that name, which the caller has to release, or
// null if there is none.
GstDevice *findDevice(GstDeviceMonitor *monitor, const QString &description)
{
    GstDevice *found = nullptr;
    GList *devices = gst_device_monitor_get_devices(monitor);
    for (GList *l = devices; l && !found; l = l->next) {
        gchar *name = gst_device_get_display_name(GST_DEVICE(l->data));
        // An own reference is needed, since freeing the list drops the one it holds.
        if (QString::fromUtf8(name) == description)
            found = GST_DEVICE(gst_object_ref(l->data));
        g_free(name);
    }
    g_list_free_full(devices, gst_object_unref);
    return found;
}

// Returns null when the plugin is not found. The element comes with a floating reference that the
// bin takes over when it is added.
GstElement *cameraElement(const QString &id)
{
    GstElement *src = gst_element_factory_make("tarnovexvcamsrc", nullptr);
    if (src)
        g_object_set(src, "camera", id.toUtf8().constData(), nullptr);
    return src;
}

// A frame as it left the camera element: its time stamp, when it was pushed and when the
// element meant to push it (running time).
struct Pushed
{
    // Capture time of the frame in running time, which makes it comparable with the two push
    // times.
    GstClockTime pts;
    GstClockTime pushedAt;
    // The frame's capture number. Lost frames leave holes in it, which is how the stall test
    // counts them.
    guint64 offset;
    GstClockTime dueAt; // GST_CLOCK_TIME_NONE: the frame does not say
};

// The push time the element aimed at, which it puts on every frame.
GstClockTime duePushTime(GstBuffer *buffer)
{
    // The caps are parsed on first use and kept; the call below still hands out a reference, which
    // is released after the lookup.
    static GstStaticCaps pushTime = GST_STATIC_CAPS("timestamp/x-tarnovex-vcam-push");
    GstCaps *caps = gst_static_caps_get(&pushTime);
    const GstReferenceTimestampMeta *meta = gst_buffer_get_reference_timestamp_meta(buffer, caps);
    gst_caps_unref(caps);
    // A frame without the note gives GST_CLOCK_TIME_NONE, and the timing test rejects it.
    return meta ? meta->timestamp : GST_CLOCK_TIME_NONE;
}

// Written by logPush in the streaming thread. Use logged() while the pipeline runs; the list
// itself may be read without the lock once the pipeline is back in the NULL state.
struct PushLog
{
    QMutex lock;
    std::vector<Pushed> frames;
};

GstPadProbeReturn logPush(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto *log = static_cast<PushLog *>(data);
    GstElement *element = gst_pad_get_parent_element(pad);
    // Without a clock there is no running time, so such a frame is not logged.
    GstClock *clock = element ? gst_element_get_clock(element) : nullptr;
    if (clock) {
        // Clock time minus base time is the running time, the same scale as the buffer's time
        // stamp.
        const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(element);
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        QMutexLocker locker(&log->lock);
        log->frames.push_back(
            {GST_BUFFER_PTS(buffer), now, GST_BUFFER_OFFSET(buffer), duePushTime(buffer)});
        gst_object_unref(clock);
    }
    if (element)
        gst_object_unref(element);
    return GST_PAD_PROBE_OK;
}

// A 320x240 camera whose frames nothing downstream waits for: the push times are the
// element's own ("cam", then the sink "out").
GstElement *timedPipeline(const QString &id, GError **error)
{
    const QString description
        = QStringLiteral("tarnovexvcamsrc name=cam camera=%1 ! video/x-raw,width=320,height=240 "
                         "! fakesink name=out sync=false")
              .arg(id);
    return gst_parse_launch(description.toUtf8().constData(), error);
}

// Call it before the pipeline plays, or the first frames go by unseen. The data is not copied and
// has to outlive the streaming. The pad keeps the probe, so both references can be dropped here.
void onBuffers(GstElement *pipeline, const char *name, const char *pad, GstPadProbeCallback probe,
               gpointer data)
{
    GstElement *element = gst_bin_get_by_name(GST_BIN(pipeline), name);
    GstPad *found = gst_element_get_static_pad(element, pad);
    gst_pad_add_probe(found, GST_PAD_PROBE_TYPE_BUFFER, probe, data, nullptr);
    gst_object_unref(found);
    gst_object_unref(element);
}

size_t logged(PushLog &log)
{
    QMutexLocker locker(&log.lock);
    return log.frames.size();
}

// Holds the streaming thread once, at the `at`th frame, as a busy program does.
struct Stall
{
    // Late enough for the stream to run steadily before the stall.
    int at = 15;
    int ms = 0;
    std::atomic<int> seen {0};
    // Tells the test which frame was held, as the log is kept at another pad.
    std::atomic<guint64> stalledOffset {0};
};

GstPadProbeReturn stallOnce(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *stall = static_cast<Stall *>(data);
    // The counter passes this value once, so there is one stall however long the stream goes on.
    if (++stall->seen == stall->at) {
        // Stored before the sleep, so it is known for as long as the stall lasts.
        stall->stalledOffset = GST_BUFFER_OFFSET(GST_PAD_PROBE_INFO_BUFFER(info));
        // The probe runs inside the camera's own push: there is no queue between them, so the
        // element cannot hand on the next frame until this returns.
        QThread::msleep(stall->ms);
    }
    return GST_PAD_PROBE_OK;
}

// The sampling factors of a baseline JPEG's components ("21 11 11" is 4:2:2), or empty.
QByteArray jpegSampling(const QByteArray &jpeg)
{
    // Walks the segments from behind the two-byte start marker. Without a frame header, or where
    // the expected 0xFF is missing, the result is empty.
    for (qsizetype i = 2; i + 9 < jpeg.size();) {
        if (uchar(jpeg[i]) != 0xFF)
            return {};
        const uchar marker = uchar(jpeg[i + 1]);
        // The length is big-endian and counts its own two bytes but not the marker, which is why
        // the step to the next segment is 2 + length.
        const int length = (uchar(jpeg[i + 2]) << 8) | uchar(jpeg[i + 3]);
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // Marker, length, precision, height and width take 2 + 2 + 1 + 2 + 2 = 9 bytes, so the
            // component count is at offset 9.
            const int components = uchar(jpeg[i + 9]);
            QByteArray factors;
            for (int c = 0; c < components && i + 12 + 3 * c < jpeg.size(); ++c) {
                // A component takes three bytes from offset 10 on, and its second byte holds both
                // factors: 0x21 is 2 across and 1 down, written as "21".
                const uchar hv = uchar(jpeg[i + 11 + 3 * c]);
                factors += QByteArray::number(hv >> 4) + QByteArray::number(hv & 15) + ' ';
            }
            return factors.trimmed();
        }
        i += 2 + length;
    }
    return {};
}

} // namespace

// Most tests follow one pattern: plug a camera with declared formats, build a pipeline around the
// element, wait for frames and compare. Probes and bus handlers write to logs from the streaming
// thread while the test thread polls them. The tests share the camera folder, which is emptied
// between them.
class TestBenchVcamElement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void negotiatesRequestedCaps_data();
    void negotiatesRequestedCaps();
    void renegotiatesWhileRunning();
    void refusesUndeclaredFormat();
    void unplugFailsBeforeDeviceRemoval();
    void startWithoutCameraFails();
    void ignoresTemporaryFiles();
    void timingLikeV4l2_data();
    void timingLikeV4l2();
    void stalledProgramLikeV4l2_data();
    void stalledProgramLikeV4l2();
    void pictureFrames_data();
    void pictureFrames();
    void capsInV4l2Order();
};

void TestBenchVcamElement::initTestCase()
{
    QVERIFY(TestBench::available());
    gst_init(nullptr, nullptr);
    // Looked up here so that a missing plugin is reported once and clearly, instead of as a broken
    // pipeline in each test.
    GstElementFactory *factory = gst_element_factory_find("tarnovexvcamsrc");
    QVERIFY2(factory, "the virtual camera plugin is not on GST_PLUGIN_PATH");
    gst_object_unref(factory);
}

// Runs after a failed test too, so a camera left behind cannot show up in the device list of the
// next one.
void TestBenchVcamElement::cleanup()
{
    TestBench::unplugAllCameras();
}

void TestBenchVcamElement::negotiatesRequestedCaps_data()
{
    QTest::addColumn<QString>("filter");
    // The filter's fields plus those it left open, which the element has to settle.
    QTest::addColumn<QString>("expected"); // the element's output caps

    // Qt's capsfilter after the camera asks for pixel format and size, no rate.
    QTest::newRow("MJPG as Qt asks")
        << QStringLiteral("image/jpeg,width=1280,height=720")
        << QStringLiteral("image/jpeg,width=1280,height=720,framerate=30/1");
    // The camera declares this size at 15 and 30 fps, and the filter does not name a rate.
    QTest::newRow("YUYV as Qt asks: highest rate of the size")
        << QStringLiteral("video/x-raw,format=YUY2,width=640,height=480")
        << QStringLiteral("video/x-raw,format=YUY2,width=640,height=480,framerate=30/1");
    QTest::newRow("YUYV at a chosen rate")
        << QStringLiteral("video/x-raw,format=YUY2,width=640,height=480,framerate=15/1")
        << QStringLiteral("video/x-raw,format=YUY2,width=640,height=480,framerate=15/1");
    // The declared rate is 30000/1001 = 29.97003, the one asked for 29.97. An exact match would
    // refuse it; the element accepts it and answers with the rate as it was asked.
    QTest::newRow("rate rounded through floating point")
        << QStringLiteral("video/x-raw,format=YUY2,width=320,height=240,framerate=2997/100")
        << QStringLiteral("video/x-raw,format=YUY2,width=320,height=240,framerate=2997/100");
    // YUYV is the raw format declared at this size, at 10 fps, so both follow from the size.
    QTest::newRow("any raw format")
        << QStringLiteral("video/x-raw,width=1280,height=720")
        << QStringLiteral("video/x-raw,format=YUY2,width=1280,height=720,framerate=10/1");
}

void TestBenchVcamElement::negotiatesRequestedCaps()
{
    QFETCH(QString, filter);
    QFETCH(QString, expected);

    // The last entry gives its rate as numerator and denominator; the others leave the denominator
    // out.
    const QString id = TestBench::plugCamera(QStringLiteral("Caps Camera"),
                                             {{"MJPG", {1280, 720}, 30},
                                              {"YUYV", {640, 480}, 15},
                                              {"YUYV", {640, 480}, 30},
                                              {"YUYV", {1280, 720}, 10},
                                              {"YUYV", {320, 240}, 30000, 1001}});
    QVERIFY(!id.isEmpty());

    // camera ! filter ! [jpegdec] ! videoconvert ! RGB appsink, as the picture is checked
    const bool jpeg = filter.startsWith(QLatin1String("image/jpeg"));
    const QString description
        = QStringLiteral(
              "tarnovexvcamsrc name=cam camera=%1 ! %2 ! %3 videoconvert ! "
              "video/x-raw,format=RGB ! appsink name=out sync=true max-buffers=2 drop=true")
              .arg(id, filter, jpeg ? QStringLiteral("jpegdec !") : QString());
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    QVERIFY2(pipeline, error ? error->message : "");
    // A pipeline has to be back in the NULL state before its last reference goes. The guard sees
    // to that when a check fails and returns early.
    const auto unref = qScopeGuard([pipeline] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    });
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstElement *cam = gst_bin_get_by_name(GST_BIN(pipeline), "cam");
    QVERIFY(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);

    GstSample *sample = nullptr;
    // Blocks until a frame is there, or leaves the sample null after 10 s.
    g_signal_emit_by_name(sink, "try-pull-sample", GstClockTime(10 * GST_SECOND), &sample);
    QVERIFY2(sample, "no frame within 10 s");

    // Read after the first frame has arrived, so the pad has its final caps. They are taken from
    // the camera itself, ahead of the filter and converters.
    GstPad *pad = gst_element_get_static_pad(cam, "src");
    GstCaps *negotiated = gst_pad_get_current_caps(pad);
    GstCaps *want = gst_caps_from_string(expected.toUtf8().constData());
    // Subset and not equality: the element may add fields of its own, but the expected ones have
    // to match.
    QVERIFY2(negotiated && gst_caps_is_subset(negotiated, want),
             qPrintable(QString::fromUtf8(gst_caps_to_string(negotiated))));
    gst_caps_unref(want);
    gst_caps_unref(negotiated);
    gst_object_unref(pad);

    GstVideoInfo info;
    QVERIFY(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
    GstMapInfo map;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    QVERIFY(gst_buffer_map(buffer, &map, GST_MAP_READ));
    // The image uses the mapped memory without copying it, so the picture is judged before the
    // unmap. The stride is passed because rows can be padded.
    const QImage image(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                       GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGB888);
    QString why;
    // The result is kept and checked at the end, after the buffer and the references have been
    // released.
    const bool shows = TestBench::showsPicture(image, 48, &why);
    gst_buffer_unmap(buffer, &map);
    gst_sample_unref(sample);
    gst_object_unref(sink);
    gst_object_unref(cam);
    QVERIFY2(shows, qPrintable(why));
}

void TestBenchVcamElement::renegotiatesWhileRunning()
{
    // Starting a recording makes Qt renegotiate the running camera; so do format changes.
    const QString id = TestBench::plugCamera(QStringLiteral("Switching Camera"),
                                             {{"MJPG", {1280, 720}, 30}, {"MJPG", {640, 480}, 30}});
    const QString description = QStringLiteral("tarnovexvcamsrc camera=%1 ! capsfilter name=filter "
                                               "caps=image/jpeg,width=1280,height=720 "
                                               "! jpegdec ! videoconvert ! video/x-raw,format=RGB "
                                               "! appsink name=out max-buffers=2 drop=true")
                                    .arg(id);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    QVERIFY2(pipeline, error ? error->message : "");
    const auto unref = qScopeGuard([pipeline] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    });
    GstElement *filter = gst_bin_get_by_name(GST_BIN(pipeline), "filter");
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    // Declared after the pipeline's guard and therefore run before it, so these references are
    // gone when the pipeline is dropped.
    const auto unrefChildren = qScopeGuard([filter, sink] {
        gst_object_unref(filter);
        gst_object_unref(sink);
    });
    QVERIFY(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);

    // The size of the next frame, or an invalid size.
    const auto nextFrameSize = [sink] {
        GstSample *sample = nullptr;
        g_signal_emit_by_name(sink, "try-pull-sample", GstClockTime(2 * GST_SECOND), &sample);
        if (!sample)
            return QSize();
        GstVideoInfo info;
        const bool ok = gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
        gst_sample_unref(sample);
        return ok ? QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)) : QSize();
    };
    // The first frame waits for the picture's loop: seconds on a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(nextFrameSize(), QSize(1280, 720), 20000);

    // Goes down, up and down again, so a switch back to a format used before is covered too.
    for (const QSize size : {QSize(640, 480), QSize(1280, 720), QSize(640, 480)}) {
        GstCaps *caps = gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, size.width(),
                                            "height", G_TYPE_INT, size.height(), nullptr);
        // New caps on a running filter make the elements before it negotiate again; the pipeline
        // stays in the PLAYING state.
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
        // Frames of the old size can still be waiting in the sink, so the new size is polled for
        // and not expected at once.
        QTRY_COMPARE_WITH_TIMEOUT(nextFrameSize(), size, 20000);
    }
    // The same frames asked for again (the rate now named): the stream goes on, no restart.
    GstCaps *same = gst_caps_from_string("image/jpeg,width=640,height=480,framerate=30/1");
    g_object_set(filter, "caps", same, nullptr);
    gst_caps_unref(same);
    // Asked without retries: five frames in a row have to come, with no gap over 2 s and no change
    // of size.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(nextFrameSize(), QSize(640, 480));
    // Each new format was a stream start of its own, as STREAMOFF, S_FMT and STREAMON are.
    QCOMPARE(TestBench::cameraStreamStarts(id),
             (QStringList {QStringLiteral("start image/jpeg - 1280x720 30/1"),
                           QStringLiteral("change image/jpeg - 640x480 30/1"),
                           QStringLiteral("change image/jpeg - 1280x720 30/1"),
                           QStringLiteral("change image/jpeg - 640x480 30/1")}));
}

void TestBenchVcamElement::refusesUndeclaredFormat()
{
    // Like a real camera: a size or rate it does not have does not negotiate.
    const QString id
        = TestBench::plugCamera(QStringLiteral("Strict Camera"), {{"YUYV", {640, 480}, 30}});
    // One filter for each way to miss the declared format: its size, its rate and its pixel
    // format.
    for (const char *filter : {"video/x-raw,format=YUY2,width=800,height=600",
                               "video/x-raw,format=YUY2,width=640,height=480,framerate=25/1",
                               "image/jpeg,width=640,height=480"}) {
        GstElement *pipeline = gst_pipeline_new(nullptr);
        GstElement *src = cameraElement(id);
        GstElement *caps = gst_element_factory_make("capsfilter", nullptr);
        GstElement *sink = gst_element_factory_make("fakesink", nullptr);
        GstCaps *c = gst_caps_from_string(filter);
        g_object_set(caps, "caps", c, nullptr);
        gst_caps_unref(c);
        // The bin takes over the elements, so releasing the pipeline at the end of the round
        // releases them as well.
        gst_bin_add_many(GST_BIN(pipeline), src, caps, sink, nullptr);
        // Refused when linking (the declared formats are known then) or else when negotiating.
        if (gst_element_link_many(src, caps, sink, nullptr)) {
            gst_element_set_state(pipeline, GST_STATE_PLAYING);
            GstBus *bus = gst_element_get_bus(pipeline);
            // Negotiation happens in the streaming thread, so its failure arrives as a message and
            // not as a return value.
            GstMessage *message
                = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_ERROR);
            // The outcome is noted and the pipeline stopped before the check, which would leave
            // the function on failure.
            const bool failed = message != nullptr;
            if (message)
                gst_message_unref(message);
            gst_object_unref(bus);
            gst_element_set_state(pipeline, GST_STATE_NULL);
            QVERIFY2(failed, filter);
        }
        gst_object_unref(pipeline);
    }
}

void TestBenchVcamElement::unplugFailsBeforeDeviceRemoval()
{
    // Shared by the handlers of two buses and by the buffer probe; it lives on this stack, so they
    // have to be detached or stopped before the end.
    Sequence seq;
    GstDeviceMonitor *monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GstBus *monitorBus = gst_device_monitor_get_bus(monitor);
    // Set before the monitor starts, so its first messages go through the handler.
    gst_bus_set_sync_handler(monitorBus, onMonitorMessage, &seq, nullptr);
    QVERIFY(gst_device_monitor_start(monitor));

    const QString id
        = TestBench::plugCamera(QStringLiteral("Pulled Camera"), {{"MJPG", {640, 480}, 30}});
    // The monitor learns of the camera some time after it is plugged, so the list is polled.
    QTRY_VERIFY_WITH_TIMEOUT(deviceNames(monitor).contains(QStringLiteral("Pulled Camera")), 5000);
    GstDevice *device = findDevice(monitor, QStringLiteral("Pulled Camera"));
    QVERIFY(device);

    GstElement *pipeline = gst_pipeline_new(nullptr);
    // The element is made from the listed device, the way a program gets it, and so also tests
    // what the device passes on.
    GstElement *src = gst_device_create_element(device, "camerasrc");
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", TRUE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), src, sink, nullptr);
    QVERIFY(gst_element_link(src, sink));
    GstPad *pad = gst_element_get_static_pad(src, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, countBuffer, &seq, nullptr);
    gst_object_unref(pad);
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, onPipelineMessage, &seq, nullptr);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Makes sure that the camera is pulled in mid-stream and not while it is starting, which would
    // be a different error.
    QTRY_VERIFY_WITH_TIMEOUT(seq.buffers.load() >= 5, 10000);

    TestBench::unplugCamera(id);
    // The two waits say nothing about the order; the numbers compared below do.
    QTRY_VERIFY_WITH_TIMEOUT(seq.removedAt.load() != 0, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(seq.errorAt.load() != 0, 5000);
    QVERIFY2(seq.errorAt.load() < seq.removedAt.load(), "the device left the list first");
    QVERIFY(seq.error);
    // A read error, as opposed to the open error of a camera that was not there at the start.
    QVERIFY(g_error_matches(seq.error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ));
    // GStreamer's own standard text for this error, in an untranslated locale.
    QCOMPARE(QString::fromUtf8(seq.error->message),
             QStringLiteral("Could not read from resource."));

    // No frame after the error.
    QTest::qWait(500);
    QVERIFY(seq.buffers.load() - seq.buffersAtError.load() <= 0);

    // From here on things are undone in order: the pipeline stops before its handler is removed,
    // and the monitor likewise, so nothing writes to seq after it is gone.
    g_clear_error(&seq.error);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    gst_object_unref(device);
    gst_device_monitor_stop(monitor);
    gst_bus_set_sync_handler(monitorBus, nullptr, nullptr, nullptr);
    gst_object_unref(monitorBus);
    gst_object_unref(monitor);
}

void TestBenchVcamElement::startWithoutCameraFails()
{
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *src = cameraElement(QStringLiteral("never-plugged"));
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    gst_bin_add_many(GST_BIN(pipeline), src, sink, nullptr);
    QVERIFY(gst_element_link(src, sink));
    // The failure is known at once from the return value; it does not have to be waited for like
    // the negotiation errors.
    QCOMPARE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstBus *bus = gst_element_get_bus(pipeline);
    // The reason was posted to the bus during the state change and is fetched from there.
    GstMessage *message = gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, GST_MESSAGE_ERROR);
    QVERIFY(message);
    GError *error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    QVERIFY(g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ));
    g_clear_error(&error);
    gst_message_unref(message);
    gst_object_unref(bus);
    // The failed start can leave elements halfway up, so the pipeline still goes to NULL before it
    // is released.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

void TestBenchVcamElement::ignoresTemporaryFiles()
{
    GstDeviceMonitor *monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    QVERIFY(gst_device_monitor_start(monitor));

    // Half-written files a writer renames into place later: never a camera.
    const QString dir = qEnvironmentVariable("TARNOVEX_VCAM_DIR");
    // A complete description, so it can only be the name that keeps the file from being a camera.
    const QByteArray text = "[Camera]\nDescription=Hidden\n";
    // Four kinds of name: something after the ending, a leading dot, another ending, and the
    // ending with no name before it.
    const QStringList temporary {QStringLiteral("cam.camera.Ab12Cd"), QStringLiteral(".cam.camera"),
                                 QStringLiteral("cam.tmp"), QStringLiteral(".camera")};
    for (const QString &name : temporary) {
        // The file object ends with each round of the loop, which closes the file and writes its
        // contents out.
        QFile file(dir + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QTest::qWait(750); // three rounds of the provider
    // The list must be empty, not merely free of "Hidden", so cameras of other tests have to be
    // gone.
    QCOMPARE(deviceNames(monitor), QStringList());

    // The same contents under a proper name do become a camera, which shows that the files above
    // were passed over for their names.
    QVERIFY(QFile::rename(dir + QStringLiteral("/cam.camera.Ab12Cd"),
                          dir + QStringLiteral("/cam.camera")));
    QTRY_COMPARE_WITH_TIMEOUT(deviceNames(monitor), QStringList {QStringLiteral("Hidden")}, 5000);

    for (const QString &name : temporary)
        QFile::remove(dir + QLatin1Char('/') + name);
    gst_device_monitor_stop(monitor);
    gst_object_unref(monitor);
}

void TestBenchVcamElement::timingLikeV4l2_data()
{
    QTest::addColumn<TestBench::CameraOptions>("options");
    QTest::addColumn<int>("minDelayMs"); // of push time after the time stamp
    QTest::addColumn<int>("maxDelayMs");
    QTest::addColumn<int>("latencyMs"); // the minimum latency the element answers

    TestBench::CameraOptions slow;
    // A delay longer than a frame interval, to tell the two sources of latency apart.
    slow.transferDelayMinMs = 40;
    slow.transferDelayMaxMs = 60;
    TestBench::CameraOptions early;
    early.earlyPush = true;
    // 30 fps: one frame is 33.3 ms
    QTest::newRow("default transfer delay") << TestBench::CameraOptions() << 10 << 20 << 33;
    QTest::newRow("slow camera: latency covers the delay") << slow << 40 << 60 << 60;
    // The frame is due one interval before its time stamp, at -33.3 ms, which lies between the two
    // bounds; no latency is needed then.
    QTest::newRow("early push (former timing)") << early << -34 << -33 << 0;
}

void TestBenchVcamElement::timingLikeV4l2()
{
    QFETCH(TestBench::CameraOptions, options);
    QFETCH(int, minDelayMs);
    QFETCH(int, maxDelayMs);
    QFETCH(int, latencyMs);

    const QString id = TestBench::plugCamera(QStringLiteral("Timed Camera"),
                                             {{"YUYV", {320, 240}, 30}}, options);
    GError *error = nullptr;
    GstElement *pipeline = timedPipeline(id, &error);
    QVERIFY2(pipeline, error ? error->message : "");
    const auto unref = qScopeGuard([pipeline] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    });
    GstElement *cam = gst_bin_get_by_name(GST_BIN(pipeline), "cam");
    const auto unrefCam = qScopeGuard([cam] { gst_object_unref(cam); });
    PushLog log;
    // Logged at the camera's own source pad, before the filter and sink can add to the time.
    onBuffers(pipeline, "cam", "src", logPush, &log);
    QVERIFY(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
    // 31 frames at 30 fps cover a full second, enough for the random delays to spread.
    QTRY_VERIFY_WITH_TIMEOUT(logged(log) >= 31, 15000);

    // The latency a pipeline gets from the camera: at least one frame, like v4l2src.
    GstQuery *query = gst_query_new_latency();
    // Asked of the camera element directly, so the answer does not include what a pipeline adds.
    QVERIFY(gst_element_query(cam, query));
    gboolean live = FALSE;
    GstClockTime min = 0;
    GstClockTime max = 0;
    gst_query_parse_latency(query, &live, &min, &max);
    gst_query_unref(query);
    QVERIFY(live);
    // The division drops the fraction: 33333333 ns becomes 33.
    QCOMPARE(int(min / GST_MSECOND), latencyMs);
    QVERIFY(max >= min);
    // Reaching NULL ends the streaming thread, which is why the log can be read without its lock
    // from here on.
    gst_element_set_state(pipeline, GST_STATE_NULL);

    std::vector<gint64> delays; // ns, the push time aimed at minus the time stamp
    for (const Pushed &p : log.frames) {
        // stamped with its capture time: frame n at n / rate
        QCOMPARE(p.pts, gst_util_uint64_scale(p.offset, GST_SECOND, 30));
        QVERIFY2(GST_CLOCK_TIME_IS_VALID(p.dueAt), "a frame without its push time");
        // Never before the time it was due at (a clock wait does not return early); how much
        // later depends on how busy the machine is.
        QVERIFY2(p.pushedAt >= p.dueAt,
                 qPrintable(QStringLiteral("frame %1 pushed %2 ms early")
                                .arg(p.offset)
                                .arg((gint64(p.dueAt) - gint64(p.pushedAt)) / 1e6)));
        // The times are unsigned and the early push gives a negative difference, so both are
        // converted before subtracting.
        delays.push_back(gint64(p.dueAt) - gint64(p.pts));
    }
    // After sorting, the smallest and the largest delay are at the two ends.
    std::sort(delays.begin(), delays.end());
    qInfo() << "due after its time stamp (ms): min" << delays.front() / 1e6 << "max"
            << delays.back() / 1e6;
    // Due when the transfer is over: no sooner, and no later (the element adds no latency of
    // its own to the camera's transfer delay).
    QVERIFY2(delays.front() >= gint64(minDelayMs) * gint64(GST_MSECOND),
             qPrintable(QString::number(delays.front() / 1e6)));
    QVERIFY2(delays.back() <= gint64(maxDelayMs) * gint64(GST_MSECOND),
             qPrintable(QString::number(delays.back() / 1e6)));
    // jitter: not every frame has the same delay
    if (maxDelayMs - minDelayMs > 1)
        QVERIFY2(delays.back() - delays.front() > gint64(2 * GST_MSECOND), "no jitter");
}

void TestBenchVcamElement::stalledProgramLikeV4l2_data()
{
    QTest::addColumn<int>("buffers");
    QTest::addColumn<int>("stallMs"); // at least; a busy machine makes it longer

    // 30 fps: a frame every 33.3 ms; one buffer is with the program while it is stalled.
    QTest::newRow("short stall: the buffers hold what was captured") << 4 << 60;
    // 400 ms are 12 frames; three of them find a free buffer and about nine are lost.
    QTest::newRow("long stall: the frames after the full buffers are lost") << 4 << 400;
    // One free buffer, so about 11 of the 12 frames are lost.
    QTest::newRow("two buffers, long stall") << 2 << 400;
}

void TestBenchVcamElement::stalledProgramLikeV4l2()
{
    QFETCH(int, buffers);
    QFETCH(int, stallMs);

    TestBench::CameraOptions options;
    options.buffers = buffers;
    const QString id = TestBench::plugCamera(QStringLiteral("Buffered Camera"),
                                             {{"YUYV", {320, 240}, 30}}, options);
    GError *error = nullptr;
    GstElement *pipeline = timedPipeline(id, &error);
    QVERIFY2(pipeline, error ? error->message : "");
    const auto unref = qScopeGuard([pipeline] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    });
    PushLog log;
    Stall stall;
    stall.ms = stallMs;
    // The log is at the camera and the stall at the sink, so the held frame is logged before its
    // sleep begins and its push time marks the start of the stall.
    onBuffers(pipeline, "cam", "src", logPush, &log);
    onBuffers(pipeline, "out", "sink", stallOnce, &stall);
    QVERIFY(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
    // Thirty frames after the stalled one are enough for the held frames, the gap and normal
    // running again.
    QTRY_VERIFY_WITH_TIMEOUT(logged(log) >= size_t(stall.at + 30), 15000);
    gst_element_set_state(pipeline, GST_STATE_NULL);

    const std::vector<Pushed> &frames = log.frames;
    // The stalled frame is found by its number, not by its place in the log.
    const auto stalled = std::find_if(frames.begin(), frames.end(), [&](const Pushed &p) {
        return p.offset == stall.stalledOffset.load();
    });
    QVERIFY(stalled != frames.end());
    // The program keeps one buffer while it is stalled; the rest can take new frames.
    const int capacity = buffers - 1;
    // What the buffers held comes next, in capture order and with the time of its capture,
    // pushed at once after the stall (a burst), never before its transfer was over.
    for (int i = 1; i <= capacity; ++i) {
        const Pushed &p = stalled[i];
        // No hole among the held frames: the oldest ones are kept and the newer ones lost, not the
        // other way round.
        QCOMPARE(p.offset, stalled->offset + guint64(i));
        QCOMPARE(p.pts, gst_util_uint64_scale(p.offset, GST_SECOND, 30));
        // The sleep lasts at least stallMs, so none of them can have been pushed before that time
        // had passed.
        QVERIFY(p.pushedAt >= stalled->pushedAt + GstClockTime(stallMs) * GST_MSECOND);
    }
    // Consecutive numbers give 0. If the last held frame is 17 and the next one 27, nine are
    // missing.
    const guint64 gapAfterHeld = stalled[capacity + 1].offset - stalled[capacity].offset - 1;
    const int lost = TestBench::lostFrames(id);
    // The stall as it happened: it began when the stalled frame was pushed and lasted at least
    // stallMs; it was over when the next frame was pushed. What the camera captured meanwhile
    // beyond its free buffers is lost, nothing else.
    const auto capturedBy = [](GstClockTime t) {
        // Rounds down to the number of the last frame captured by then: 0.88 s at 30 fps gives 26.
        return gst_util_uint64_scale(t, 30, GST_SECOND);
    };
    const auto beyondBuffers = [&](GstClockTime stallEnd) {
        // Signed, because a short stall ends before the buffers are full and the result is then
        // negative; it counts as 0. With frame 14 stalled until 0.88 s and three free buffers it
        // is 26 - 14 - 3 = 9.
        const gint64 beyond
            = gint64(capturedBy(stallEnd)) - gint64(stalled->offset) - gint64(capacity);
        return guint64(std::max<gint64>(beyond, 0));
    };
    // The lower bound takes the shortest stall possible, the upper one the time until the next
    // push, so a slow machine widens the range instead of failing the test.
    const guint64 fewest = beyondBuffers(stalled->pushedAt + GstClockTime(stallMs) * GST_MSECOND);
    const guint64 most = beyondBuffers(stalled[1].pushedAt);
    qInfo() << "stalled for" << (stalled[1].pushedAt - stalled->pushedAt) / 1e6
            << "ms; frames lost:" << lost << "after the held ones:" << gapAfterHeld << "expected"
            << fewest << "to" << most;
    QVERIFY2(gapAfterHeld >= fewest && gapAfterHeld <= most,
             qPrintable(QStringLiteral("%1 lost after the held frames, expected %2 to %3")
                            .arg(gapAfterHeld)
                            .arg(fewest)
                            .arg(most)));
    // The camera's count covers the whole run, and a busy machine can lose frames elsewhere too,
    // hence not equality.
    QVERIFY(lost >= int(gapAfterHeld));
    // Every frame of the span was pushed or counted as lost.
    const guint64 span = frames.back().offset - frames.front().offset + 1;
    // With 45 frames pushed and nine lost the span must be 54; a frame that vanished without being
    // counted makes the sum too small.
    QCOMPARE(guint64(frames.size()) + guint64(lost), span);
}

void TestBenchVcamElement::pictureFrames_data()
{
    QTest::addColumn<QString>("format"); // the caps asked for
    QTest::addColumn<TestBench::Picture>("picture");
    QTest::addColumn<bool>("distinct"); // no two frames of a second alike

    QTest::newRow("moving MJPG 1920x1080") << QStringLiteral("image/jpeg,width=1920,height=1080")
                                           << TestBench::Picture::Moving << true;
    QTest::newRow("moving MJPG 640x480")
        << QStringLiteral("image/jpeg,width=640,height=480") << TestBench::Picture::Moving << true;
    QTest::newRow("moving YUYV 640x480")
        << QStringLiteral("video/x-raw,format=YUY2,width=640,height=480")
        << TestBench::Picture::Moving << true;
    // The opposite case: the same still picture has to give the same bytes in each frame compared.
    QTest::newRow("still quadrants MJPG 1920x1080")
        << QStringLiteral("image/jpeg,width=1920,height=1080") << TestBench::Picture::Quadrants
        << false;
}

void TestBenchVcamElement::pictureFrames()
{
    QFETCH(QString, format);
    QFETCH(TestBench::Picture, picture);
    QFETCH(bool, distinct);

    TestBench::CameraOptions options;
    options.picture = picture;
    const QString id = TestBench::plugCamera(
        QStringLiteral("Picture Camera"),
        {{"MJPG", {1920, 1080}, 30}, {"MJPG", {640, 480}, 30}, {"YUYV", {640, 480}, 30}}, options);
    // Without drop=true the sink does not throw frames away when the test is slow; it holds up to
    // 100, more than the 40 that are read.
    const QString description = QStringLiteral("tarnovexvcamsrc camera=%1 ! %2 ! appsink "
                                               "name=out sync=false max-buffers=100")
                                    .arg(id, format);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    QVERIFY2(pipeline, error ? error->message : "");
    const auto unref = qScopeGuard([pipeline] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    });
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    const auto unrefSink = qScopeGuard([sink] { gst_object_unref(sink); });
    QVERIFY(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);

    struct Frame
    {
        // The capture number, for judging how far apart in time two frames are.
        guint64 offset;
        // The hash stands for the contents, so forty large frames need not be kept in memory.
        QByteArray hash;
        qsizetype size;
        QByteArray sampling;
    };
    QList<Frame> frames;
    const bool jpeg = format.startsWith(QLatin1String("image/jpeg"));
    // Forty frames are more than one second, so pairs up to 29 frames apart occur.
    while (frames.size() < 40) {
        GstSample *sample = nullptr;
        g_signal_emit_by_name(sink, "try-pull-sample", GstClockTime(10 * GST_SECOND), &sample);
        QVERIFY2(sample, "no frame within 10 s");
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        QVERIFY(gst_buffer_map(buffer, &map, GST_MAP_READ));
        // Refers to the mapped memory without a copy and is valid until the unmap; the hash, size
        // and sampling are taken before that.
        const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(map.data),
                                                         qsizetype(map.size));
        frames.append({GST_BUFFER_OFFSET(buffer),
                       QCryptographicHash::hash(bytes, QCryptographicHash::Sha1), bytes.size(),
                       jpeg ? jpegSampling(bytes) : QByteArray()});
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(sample);
    }

    for (const Frame &f : frames) {
        if (!jpeg)
            continue;
        // A camera's MJPEG: 4:2:2 sampling; a photo-like 1080p frame has hundreds of KB.
        QCOMPARE(f.sampling, QByteArray("21 11 11"));
        // The size is checked for the moving picture; the still quadrants compress far better and
        // would fall outside the range.
        if (format.contains(QLatin1String("1920")) && distinct)
            QVERIFY2(f.size >= 150 * 1024 && f.size <= 1024 * 1024,
                     qPrintable(QString::number(f.size)));
    }
    qInfo() << "frame of" << frames.first().size << "bytes";
    for (int i = 0; i < frames.size(); ++i) {
        // Compares pairs and not just neighbours, so a picture that repeats after a few frames is
        // found as well.
        for (int j = i + 1; j < frames.size(); ++j) {
            // frames less than a second apart
            if (frames[j].offset - frames[i].offset >= 30)
                continue;
            if (distinct) {
                QVERIFY2(frames[i].hash != frames[j].hash,
                         qPrintable(QStringLiteral("frames %1 and %2 are equal")
                                        .arg(frames[i].offset)
                                        .arg(frames[j].offset)));
            } else {
                QCOMPARE(frames[i].hash, frames[j].hash);
            }
        }
    }
}

void TestBenchVcamElement::capsInV4l2Order()
{
    // Declared in an order no driver reports; listed as v4l2src lists a camera: YUYV, I420,
    // MJPG, NV12, each pixel format largest size first.
    const QString id = TestBench::plugCamera(QStringLiteral("Ordered Camera"),
                                             {{"MJPG", {640, 480}, 30},
                                              {"NV12", {1280, 720}, 30},
                                              {"YUYV", {320, 240}, 30},
                                              {"MJPG", {1920, 1080}, 30},
                                              {"I420", {640, 480}, 30},
                                              {"YUYV", {1280, 720}, 10},
                                              {"MJPG", {1280, 720}, 30}});
    GstElement *src = cameraElement(id);
    QVERIFY(src);
    // The element is in no bin and still has its floating reference; taking that over first makes
    // the unref release it properly.
    const auto unref = qScopeGuard([src] { gst_object_unref(gst_object_ref_sink(src)); });
    GstPad *pad = gst_element_get_static_pad(src, "src");
    // Asked of an element that was never started, so the answer comes from the camera's
    // declaration and lists the formats in order of preference.
    GstCaps *caps = gst_pad_query_caps(pad, nullptr);
    gst_object_unref(pad);
    QStringList order;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure *s = gst_caps_get_structure(caps, i);
        const GValue *rate = gst_structure_get_value(s, "framerate");
        // A band carries a range as its rate, an exact format a single fraction, which is how the
        // two are told apart.
        if (rate && GST_VALUE_HOLDS_FRACTION_RANGE(rate))
            continue; // the +-1 % bands follow the exact formats
        int width = 0;
        int height = 0;
        gst_structure_get_int(s, "width", &width);
        gst_structure_get_int(s, "height", &height);
        // Compressed caps have no "format" field, so their name is supplied here. Raw YUYV appears
        // under GStreamer's name, YUY2.
        const char *pixel = gst_structure_has_name(s, "image/jpeg")
            ? "MJPG"
            : gst_structure_get_string(s, "format");
        order << QStringLiteral("%1 %2x%3").arg(QLatin1String(pixel)).arg(width).arg(height);
    }
    gst_caps_unref(caps);
    // Compared as a list, so a missing, extra or misplaced format fails as much as a wrong size.
    QCOMPARE(order,
             QStringList({QStringLiteral("YUY2 1280x720"), QStringLiteral("YUY2 320x240"),
                          QStringLiteral("I420 640x480"), QStringLiteral("MJPG 1920x1080"),
                          QStringLiteral("MJPG 1280x720"), QStringLiteral("MJPG 640x480"),
                          QStringLiteral("NV12 1280x720")}));
}

QTEST_MAIN(TestBenchVcamElement)
#include "tst_testbench_vcamelement.moc"

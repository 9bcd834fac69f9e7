// The moving picture's frame code: each camera frame tells which frame of the loop it is,
// after the camera's JPEG, raw formats, and a recording's H.264 in MP4.

#include "framestamp.h"
#include "testbench.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QTest>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>

Q_DECLARE_METATYPE(TestBench::CameraFormat)

namespace {

// A pipeline from a gst-launch description, stopped and freed with this object. Its camera
// element "cam" logs the offsets (frame numbers) of the frames it pushes; frames are pulled
// from its appsink "out" (RGB), when it has one.
class CameraPipeline
{
public:
    explicit CameraPipeline(const QString &description)
    {
        GError *error = nullptr;
        pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
        if (!pipeline) {
            why = QString::fromUtf8(error ? error->message : "no pipeline");
            g_clear_error(&error);
            return;
        }
        GstElement *cam = gst_bin_get_by_name(GST_BIN(pipeline), "cam");
        GstPad *pad = gst_element_get_static_pad(cam, "src");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, notePush, this, nullptr);
        gst_object_unref(pad);
        gst_object_unref(cam);
        sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    }
    ~CameraPipeline()
    {
        if (sink)
            gst_object_unref(sink);
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }
    CameraPipeline(const CameraPipeline &) = delete;
    CameraPipeline &operator=(const CameraPipeline &) = delete;

    bool start()
    {
        if (pipeline
            && gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            why = QStringLiteral("the pipeline did not start");
        return pipeline && why.isEmpty();
    }
    QString error() const { return why; }

    QList<guint64> pushed()
    {
        QMutexLocker locker(&lock);
        return offsets;
    }

    // The next frame from "out"; a null image when none came (the first frame waits for the
    // camera's loop: seconds on a loaded machine).
    QImage nextFrame()
    {
        GstSample *sample = nullptr;
        if (sink)
            g_signal_emit_by_name(sink, "try-pull-sample", GstClockTime(30 * GST_SECOND), &sample);
        if (!sample)
            return {};
        QImage image;
        GstVideoInfo info;
        GstMapInfo map;
        GstBuffer *buffer = gst_sample_get_buffer(sample);
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
            && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            image = QImage(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                           GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGB888)
                        .copy();
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return image;
    }

    // Ends the stream (as a recording is stopped) and waits until it has gone through; false
    // with error() set when it failed or took longer than a minute.
    bool finish()
    {
        gst_element_send_event(pipeline, gst_event_new_eos());
        GstBus *bus = gst_element_get_bus(pipeline);
        GstMessage *message = gst_bus_timed_pop_filtered(
            bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        gst_object_unref(bus);
        if (!message || GST_MESSAGE_TYPE(message) != GST_MESSAGE_EOS)
            why = message ? QStringLiteral("the stream failed") : QStringLiteral("no end in 60 s");
        if (message)
            gst_message_unref(message);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        return why.isEmpty();
    }

private:
    static GstPadProbeReturn notePush(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        auto *self = static_cast<CameraPipeline *>(data);
        QMutexLocker locker(&self->lock);
        self->offsets.append(GST_BUFFER_OFFSET(GST_PAD_PROBE_INFO_BUFFER(info)));
        return GST_PAD_PROBE_OK;
    }

    GstElement *pipeline = nullptr;
    GstElement *sink = nullptr;
    QString why;
    QMutex lock;
    QList<guint64> offsets;
};

QString capsOf(const TestBench::CameraFormat &format)
{
    const QString size = QStringLiteral("width=%1,height=%2,framerate=%3/%4")
                             .arg(format.size.width())
                             .arg(format.size.height())
                             .arg(format.fpsNumerator)
                             .arg(format.fpsDenominator);
    return format.fourcc == "MJPG" ? QStringLiteral("image/jpeg,") + size
                                   : QStringLiteral("video/x-raw,format=YUY2,") + size;
}

} // namespace

class TestBenchFramestamp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void loopArithmetic_data();
    void loopArithmetic();
    void cameraFramesCarryTheirIndex_data();
    void cameraFramesCarryTheirIndex();
    void stillPictureCarriesNoCode();
    void recordedMovieKeepsEveryIndex();
};

void TestBenchFramestamp::initTestCase()
{
    QVERIFY(TestBench::available());
    gst_init(nullptr, nullptr);
    GstElementFactory *factory = gst_element_factory_find("tarnovexvcamsrc");
    QVERIFY2(factory, "the virtual camera plugin is not on GST_PLUGIN_PATH");
    gst_object_unref(factory);
}

void TestBenchFramestamp::cleanup()
{
    TestBench::unplugAllCameras();
}

void TestBenchFramestamp::loopArithmetic_data()
{
    QTest::addColumn<QList<int>>("indices");
    QTest::addColumn<int>("loop");
    QTest::addColumn<int>("firstBreak");

    QTest::newRow("consecutive") << QList<int> {3, 4, 5, 6} << 30 << -1;
    QTest::newRow("across the wrap") << QList<int> {28, 29, 0, 1} << 30 << -1;
    QTest::newRow("one lost") << QList<int> {7, 8, 10, 11} << 30 << 2;
    QTest::newRow("one repeated") << QList<int> {7, 8, 8, 9} << 30 << 2;
    QTest::newRow("lost at the wrap") << QList<int> {28, 29, 1} << 30 << 2;
    QTest::newRow("unreadable") << QList<int> {7, -1, 9} << 30 << 1;
    QTest::newRow("not of this loop") << QList<int> {29, 30, 31} << 30 << 1;
    QTest::newRow("a whole loop lost looks like none") << QList<int> {5, 6, 7} << 30 << -1;
}

void TestBenchFramestamp::loopArithmetic()
{
    QFETCH(QList<int>, indices);
    QFETCH(int, loop);
    QFETCH(int, firstBreak);
    QCOMPARE(TestBench::firstBreak(indices, loop), qsizetype(firstBreak));
}

void TestBenchFramestamp::cameraFramesCarryTheirIndex_data()
{
    QTest::addColumn<TestBench::CameraFormat>("format");
    QTest::addColumn<int>("loopSeconds");
    QTest::addColumn<int>("loopFrames"); // what the camera plays before its frames repeat

    QTest::newRow("MJPG 1920x1080 30")
        << TestBench::CameraFormat {"MJPG", {1920, 1080}, 30} << 1 << TestBench::loopFrames(30);
    QTest::newRow("MJPG 640x480 30, 4 s loop")
        << TestBench::CameraFormat {"MJPG", {640, 480}, 30} << 4 << 120;
    QTest::newRow("MJPG 1280x720 30, 2 s loop")
        << TestBench::CameraFormat {"MJPG", {1280, 720}, 30} << 2 << TestBench::loopFrames(30, 2);
    QTest::newRow("YUYV 640x480 30")
        << TestBench::CameraFormat {"YUYV", {640, 480}, 30} << 1 << TestBench::loopFrames(30);
    QTest::newRow("YUYV 320x240 15, 3 s loop")
        << TestBench::CameraFormat {"YUYV", {320, 240}, 15} << 3 << TestBench::loopFrames(15, 3);
    // raw loops are cut to 48 MB: 12 frames of 1920x1080 YUYV
    QTest::newRow("YUYV 1920x1080 30, cut")
        << TestBench::CameraFormat {"YUYV", {1920, 1080}, 30} << 1 << 12;
}

void TestBenchFramestamp::cameraFramesCarryTheirIndex()
{
    QFETCH(TestBench::CameraFormat, format);
    QFETCH(int, loopSeconds);
    QFETCH(int, loopFrames);

    TestBench::CameraOptions options;
    options.loopSeconds = loopSeconds;
    const QString id = TestBench::plugCamera(QStringLiteral("Stamp Camera"), {format}, options);
    QVERIFY(!id.isEmpty());
    const bool jpeg = format.fourcc == "MJPG";
    CameraPipeline pipeline(
        QStringLiteral("tarnovexvcamsrc name=cam camera=%1 ! %2 ! %3 videoconvert ! "
                       "video/x-raw,format=RGB ! appsink name=out sync=false")
            .arg(id, capsOf(format), jpeg ? QStringLiteral("jpegdec !") : QString()));
    QVERIFY2(pipeline.start(), qPrintable(pipeline.error()));

    // Past the end of the loop and a little into the next round; on a machine too slow for
    // the camera (which then loses frames) until the loop's last frame has come once.
    const int wanted = loopFrames + 8;
    QList<int> indices;
    while (indices.size() < wanted
           || (!indices.contains(loopFrames - 1) && indices.size() < 5 * loopFrames)) {
        const QImage image = pipeline.nextFrame();
        QVERIFY2(!image.isNull(), "no frame within 30 s");
        indices.append(TestBench::frameIndex(image));
        QString why;
        QVERIFY2(TestBench::showsPicture(image, 48, &why), qPrintable(why));
    }
    const QList<guint64> offsets = pipeline.pushed();
    QVERIFY(offsets.size() >= indices.size());

    // Each frame shows its place in the loop; frames the camera lost (the machine too slow)
    // are missing from the offsets too.
    for (int i = 0; i < indices.size(); ++i) {
        QVERIFY2(indices[i] == int(offsets[i] % guint64(loopFrames)),
                 qPrintable(QStringLiteral("frame %1 (offset %2) shows index %3")
                                .arg(i)
                                .arg(offsets[i])
                                .arg(indices[i])));
    }
    // The index runs to the loop's last frame, then starts again.
    const qsizetype last = indices.indexOf(loopFrames - 1);
    QVERIFY2(last >= 0, "the loop's last frame never came");
    if (last + 1 < indices.size() && offsets[last + 1] == offsets[last] + 1)
        QCOMPARE(indices[last + 1], 0);
    QVERIFY(*std::max_element(indices.cbegin(), indices.cend()) == loopFrames - 1);
    if (TestBench::lostFrames(id) == 0)
        QCOMPARE(TestBench::firstBreak(indices, loopFrames), qsizetype(-1));
}

void TestBenchFramestamp::stillPictureCarriesNoCode()
{
    // Nothing that is not the code reads as one: the quadrants, a blank frame.
    TestBench::CameraOptions options;
    options.picture = TestBench::Picture::Quadrants;
    const QString still = TestBench::plugCamera(QStringLiteral("Still Camera"),
                                                {{"MJPG", {1280, 720}, 30}}, options);
    const QString moving
        = TestBench::plugCamera(QStringLiteral("Moving Camera"), {{"MJPG", {1280, 720}, 30}});
    QVERIFY(!still.isEmpty() && !moving.isEmpty());

    const auto firstFrame = [](const QString &id) {
        CameraPipeline pipeline(
            QStringLiteral("tarnovexvcamsrc name=cam camera=%1 ! "
                           "image/jpeg,width=1280,height=720 ! jpegdec ! videoconvert ! "
                           "video/x-raw,format=RGB ! appsink name=out sync=false")
                .arg(id));
        return pipeline.start() ? pipeline.nextFrame() : QImage();
    };

    const QImage quadrants = firstFrame(still);
    QVERIFY(!quadrants.isNull());
    QVERIFY(TestBench::showsPicture(quadrants));
    QCOMPARE(TestBench::frameIndex(quadrants), -1);

    const QImage full = firstFrame(moving);
    QVERIFY(!full.isNull());
    QVERIFY(TestBench::frameIndex(full) >= 0); // the moving picture on the same camera reads

    QImage blank(1280, 720, QImage::Format_RGB888);
    blank.fill(Qt::gray);
    QCOMPARE(TestBench::frameIndex(blank), -1);
    QCOMPARE(TestBench::frameIndex(QImage()), -1);
}

void TestBenchFramestamp::recordedMovieKeepsEveryIndex()
{
    // The camera's MJPEG 1920x1080 30 fps encoded as the program records it (x264 veryfast,
    // zerolatency, about 2 Mbit/s) into MP4: every frame the camera pushed is in the movie, in
    // order, and says which one it is.
    const QString id
        = TestBench::plugCamera(QStringLiteral("Recorded Camera"), {{"MJPG", {1920, 1080}, 30}});
    QVERIFY(!id.isEmpty());
    const QString movie = QDir::current().absoluteFilePath(QStringLiteral("stamped.mp4"));
    const QString description
        = QStringLiteral(
              "tarnovexvcamsrc name=cam camera=%1 ! image/jpeg,width=1920,height=1080 ! "
              "jpegdec ! videoconvert ! video/x-raw,format=I420 ! queue max-size-buffers=30 "
              "max-size-bytes=0 max-size-time=0 ! x264enc speed-preset=veryfast tune=zerolatency "
              "bitrate=2000 ! mp4mux ! filesink location=\"%2\" sync=false")
              .arg(id, movie);
    CameraPipeline pipeline(description);
    QVERIFY2(pipeline.start(), qPrintable(pipeline.error()));

    // About four seconds of frames (two rounds of the loop and more), then the end.
    QTRY_VERIFY_WITH_TIMEOUT(pipeline.pushed().size() >= 130, 60000);
    QVERIFY2(pipeline.finish(), qPrintable(pipeline.error()));

    QList<int> expected;
    for (const guint64 offset : pipeline.pushed())
        expected.append(int(offset % 30));
    QString why;
    const QList<int> indices = TestBench::movieFrameIndices(movie, 0, -1, &why);
    QVERIFY2(!indices.isEmpty(), qPrintable(why));
    QCOMPARE(TestBench::movieFrameCount(movie), int(expected.size()));
    QCOMPARE(indices, expected);
    qInfo() << indices.size() << "frames," << TestBench::lostFrames(id) << "lost by the camera,"
            << QFileInfo(movie).size() / 1024 << "KB";
    if (TestBench::lostFrames(id) == 0)
        QCOMPARE(TestBench::firstBreak(indices, 30), qsizetype(-1));

    QCOMPARE(TestBench::firstFrameIndices(movie, 5), expected.mid(0, 5));
    QCOMPARE(TestBench::lastFrameIndices(movie, 5), expected.mid(expected.size() - 5));
}

QTEST_GUILESS_MAIN(TestBenchFramestamp)
#include "tst_testbench_framestamp.moc"

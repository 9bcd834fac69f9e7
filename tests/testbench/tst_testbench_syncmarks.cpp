// The bench's sync marks: the camera's flash at a requested capture time, seen from GStreamer,
// and the readers that find flashes and beeps in decoded pictures and sound.

#include "syncmarks.h"
#include "testbench.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QScopeGuard>
#include <QTest>
#include <QtEndian>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <vector>

namespace {

struct Frame
{
    // Running time of the pipeline; the test adds the base time to get back to clock time.
    GstClockTime pts;
    int meanLuma;
};

// Filled by logFrame in the streaming thread and read by the test thread, so frames is touched
// under the lock while the pipeline runs.
struct FrameLog
{
    QMutex lock;
    std::vector<Frame> frames;
};

// Each GRAY8 frame's time stamp and mean level.
GstPadProbeReturn logFrame(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto *log = static_cast<FrameLog *>(data);
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // This returns a reference of its own, or null while nothing is negotiated, hence the check
    // and the unref at the end. The buffer above is borrowed from the probe and is not released.
    GstCaps *caps = gst_pad_get_current_caps(pad);
    GstVideoInfo video;
    if (caps && gst_video_info_from_caps(&video, caps)) {
        GstVideoFrame frame;
        if (gst_video_frame_map(&frame, &video, buffer, GST_MAP_READ)) {
            quint64 sum = 0;
            const auto *pixels = static_cast<const guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
            // A row in memory can be longer than the picture is wide. Rows are found by the stride
            // and read up to the width, so padding does not enter the mean.
            const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
            for (int y = 0; y < video.height; ++y) {
                for (int x = 0; x < video.width; ++x)
                    sum += pixels[y * stride + x];
            }
            // The mapping ends before the lock is taken, so the test thread is held up for no more
            // than the append.
            gst_video_frame_unmap(&frame);
            QMutexLocker locker(&log->lock);
            log->frames.push_back(
                {GST_BUFFER_PTS(buffer), int(sum / quint64(video.width * video.height))});
        }
    }
    if (caps)
        gst_caps_unref(caps);
    return GST_PAD_PROBE_OK;
}

QList<qint16> samplesOf(const QByteArray &s16le)
{
    // Two bytes make a sample; an odd byte at the end is dropped.
    QList<qint16> samples(s16le.size() / 2);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(s16le.constData() + 2 * i);
    return samples;
}

} // namespace

// One test flashes a live virtual camera and looks for the white frames in its stream. The others
// feed made-up levels, tones and chunks to the readers, with expected results worked out by hand.
class TestBenchSyncMarks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void flashAtRequestedTime_data();
    void flashAtRequestedTime();
    void flashStarts_data();
    void flashStarts();
    void flashAfterLostPicturesIsNotTimed();
    void soundOnsets_data();
    void soundOnsets();
    void sampleSecondsFollowsChunks();
};

void TestBenchSyncMarks::initTestCase()
{
    // Has to come before other GStreamer calls, so it is done once here for the whole class.
    gst_init(nullptr, nullptr);
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
}

void TestBenchSyncMarks::flashAtRequestedTime_data()
{
    QTest::addColumn<QString>("caps"); // what is asked of the camera
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("frames"); // white frames asked for
    QTest::newRow("MJPG 640x480 30 fps, one frame")
        << QStringLiteral("image/jpeg,width=640,height=480 ! jpegdec") << 30 << 1;
    QTest::newRow("YUYV 320x240 15 fps, three frames")
        << QStringLiteral("video/x-raw,format=YUY2,width=320,height=240,framerate=15/1") << 15 << 3;
}

// The frame captured nearest the requested time and the ones after it up to the count are
// white, no other; the answer is that frame's capture time.
void TestBenchSyncMarks::flashAtRequestedTime()
{
    QFETCH(QString, caps);
    QFETCH(int, fps);
    QFETCH(int, frames);
    const QString id = TestBench::plugCamera(QStringLiteral("Flash Camera"));
    QVERIFY(!id.isEmpty());
    // A failing check returns from the function, so cleanup sits in guards. They run in reverse
    // order: the pipeline stops first, then the log goes, and the camera is unplugged last.
    const auto unplug = qScopeGuard([&id] { TestBench::unplugCamera(id); });
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(
        qPrintable(QStringLiteral("tarnovexvcamsrc camera=%1 ! %2 ! videoconvert "
                                  "! video/x-raw,format=GRAY8 ! fakesink name=sink")
                       .arg(id, caps)),
        &error);
    QVERIFY2(pipeline, error ? error->message : "no pipeline");
    FrameLog log; // outlives the pipeline's streaming thread
    const auto stop = qScopeGuard([pipeline] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    });
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    // Added before the pipeline plays, so the first frame is logged too.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, logFrame, &log, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    QVERIFY(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
    const auto frameCount = [&log] {
        QMutexLocker locker(&log.lock);
        return log.frames.size();
    };
    // The camera has to be streaming before a flash is asked for; this also guarantees normal
    // frames ahead of the white one.
    QTRY_VERIFY_WITH_TIMEOUT(frameCount() >= 5, 20000);

    const qint64 frameNs = 1000000000LL / fps;
    // 300 ms ahead leaves the request time to reach the camera before the frame is captured.
    const qint64 at = QDeadlineTimer::current().deadlineNSecs() + 300000000;
    const qint64 flashed = TestBench::flash(id, at, frames);
    QVERIFY(flashed >= 0);
    // The nearest frame is at most half an interval away: 16.7 ms at 30 fps, 33.3 ms at 15 fps,
    // plus 1 ms of tolerance.
    QVERIFY2(qAbs(flashed - at) <= frameNs / 2 + 1000000,
             qPrintable(QStringLiteral("%1 ms from the time asked").arg((flashed - at) / 1e6)));
    // Waits for three frames more than the white ones, so that a flash lasting too long is seen.
    const qsizetype after = qsizetype(frameCount()) + frames + 3;
    QTRY_VERIFY_WITH_TIMEOUT(qsizetype(frameCount()) >= after, 20000);

    // The pipeline's clock in CLOCK_MONOTONIC: the camera's capture times.
    GstClock *clock = gst_element_get_clock(pipeline);
    QVERIFY(clock);
    // Both clocks are read back to back; their difference carries a pipeline time over to the
    // clock that the flash request used.
    const qint64 toMonotonic
        = QDeadlineTimer::current().deadlineNSecs() - qint64(gst_clock_get_time(clock));
    gst_object_unref(clock);
    const qint64 base = qint64(gst_element_get_base_time(pipeline));
    QMutexLocker locker(&log.lock);
    int white = 0;
    qsizetype first = -1;
    for (qsizetype i = 0; i < qsizetype(log.frames.size()); ++i) {
        const Frame &f = log.frames.at(i);
        // White is 200 or more and a normal frame below 160; a level in between fails, as the
        // flash would not be clear.
        if (f.meanLuma >= 200) {
            ++white;
            if (first < 0)
                first = i;
        } else {
            QVERIFY2(f.meanLuma < 160, qPrintable(QString::number(f.meanLuma)));
        }
    }
    QCOMPARE(white, frames);
    QVERIFY(first > 0);
    // With the count right, this also shows that the white frames follow one another without a
    // break.
    for (int k = 1; k < frames; ++k)
        QVERIFY(log.frames.at(first + k).meanLuma >= 200);
    // Base time plus time stamp is the pipeline's clock time. With a base of 5.0 s, a stamp of 0.5
    // s and equal clocks the capture was at 5.5 s.
    const qint64 captured = base + qint64(log.frames.at(first).pts) + toMonotonic;
    QVERIFY2(qAbs(captured - flashed) <= 2000000,
             qPrintable(QStringLiteral("the white frame was captured %1 ms from the answer")
                            .arg((captured - flashed) / 1e6)));
}

void TestBenchSyncMarks::flashStarts_data()
{
    QTest::addColumn<QList<int>>("levels"); // one picture every 1/30 s from 0
    QTest::addColumn<QList<int>>("starts"); // pictures where a flash starts
    QTest::newRow("none") << QList<int> {90, 95, 100, 92} << QList<int> {};
    QTest::newRow("one picture") << QList<int> {90, 95, 240, 92} << QList<int> {2};
    QTest::newRow("a run, then another")
        << QList<int> {90, 230, 235, 92, 90, 240} << QList<int> {1, 5};
    // 180 is white already and 179 is not yet.
    QTest::newRow("threshold") << QList<int> {179, 180, 179} << QList<int> {1};
    // No darker picture comes before the white ones, so when the flash began is unknown.
    QTest::newRow("white from the start is not timed")
        << QList<int> {240, 240, 90} << QList<int> {};
}

void TestBenchSyncMarks::flashStarts()
{
    QFETCH(QList<int>, levels);
    QFETCH(QList<int>, starts);
    QList<TestBench::PictureLevel> pictures;
    // Both lists use the same expression, so equal times are equal to the last bit. Picture 2 is
    // at 5.067 s; the offset of 5 s shows that times are taken from the pictures and not from
    // their index.
    for (qsizetype i = 0; i < levels.size(); ++i)
        pictures.append({i / 30.0 + 5, levels.at(i)});
    QList<double> expected;
    for (const int i : std::as_const(starts))
        expected.append(i / 30.0 + 5);
    QCOMPARE(TestBench::flashStarts(pictures), expected);
}

void TestBenchSyncMarks::flashAfterLostPicturesIsNotTimed()
{
    // 30 fps; the pictures from 5.133 to 5.200 s were lost before the second flash, which may
    // then show from its second white picture on (or its first: either way not known).
    const QList<TestBench::PictureLevel> pictures {{5.000, 90}, {5.033, 240}, {5.067, 240},
                                                   {5.100, 90}, {5.233, 240}, {5.267, 90}};
    // The last argument is the widest gap allowed before a flash, here 0.05 s. The first flash
    // follows 0.033 s after a dark picture and counts; the second follows after 0.133 s and is
    // dropped. Without that argument both are reported.
    QCOMPARE(TestBench::flashStarts(pictures, 180, 1.5 / 30), QList<double> {5.033});
    QCOMPARE(TestBench::flashStarts(pictures), (QList<double> {5.033, 5.233}));
}

void TestBenchSyncMarks::soundOnsets_data()
{
    QTest::addColumn<QByteArray>("sound"); // 48 kHz
    QTest::addColumn<QList<qint64>>("onsets");
    // 480 samples of two bytes are 10 ms at 48 kHz, so ms30 is 1440 samples and the 100 ms beep
    // 4800.
    const QByteArray ms10(480 * 2, '\0');
    const QByteArray ms30 = ms10 + ms10 + ms10;
    const QByteArray beep = TestBench::sineTone(1000, 100, TestBench::beepAmplitude);
    const QByteArray quietTone = TestBench::sineTone(440, 100, 2000);
    // A sine from phase 0: its first sample at a quarter of the amplitude comes 2 samples in
    // at 1 kHz and 48 kHz (sin(2 pi 2 / 48) = 0.26).
    QTest::newRow("silence") << ms30 + ms30 << QList<qint64> {};
    QTest::newRow("one beep") << ms30 + beep + ms30 << QList<qint64> {1440 * 1 + 2};
    // The second onset is at 1440 + 4800 + 1440 + 2 = 7682.
    QTest::newRow("two beeps") << ms30 + beep + ms30 + beep + ms10
                               << QList<qint64> {1442, 1440 + 4800 + 1440 + 2};
    // The 10 ms of silence is too short to end the first beep, while the 30 ms in the other rows
    // is enough.
    QTest::newRow("beeps 10 ms apart are one") << ms30 + beep + ms10 + beep << QList<qint64> {1442};
    // Sound that is there from the first sample has no known beginning, so the first onset is that
    // of the second beep, at 6242.
    QTest::newRow("a beep cut by the start")
        << beep + ms30 + beep << QList<qint64> {4800 + 1440 + 2};
    QTest::newRow("a quiet tone is no beep")
        << ms30 + quietTone + ms30 + beep << QList<qint64> {1440 + 4800 + 1440 + 2};
}

void TestBenchSyncMarks::soundOnsets()
{
    QFETCH(QByteArray, sound);
    QFETCH(QList<qint64>, onsets);
    // The threshold is a quarter of the beep's amplitude, which the two extra samples in the
    // expected onsets rest on.
    QCOMPARE(TestBench::soundOnsets(samplesOf(sound), 48000, TestBench::beepAmplitude / 4), onsets);
}

void TestBenchSyncMarks::sampleSecondsFollowsChunks()
{
    // Two chunks of 1024 samples at 44.1 kHz, the second after a gap of 0.5 s.
    const QList<TestBench::SoundChunk> chunks {{1.0, 0}, {1.0 + 1024 / 44100.0 + 0.5, 1024}};
    QCOMPARE(TestBench::sampleSeconds(chunks, 0, 44100), 1.0);
    QCOMPARE(TestBench::sampleSeconds(chunks, 441, 44100), 1.01);
    // Sample 1024 belongs to the second chunk; counted on from the first one it would come out 0.5
    // s early.
    QCOMPARE(TestBench::sampleSeconds(chunks, 1024, 44100), 1.0 + 1024 / 44100.0 + 0.5);
    QCOMPARE(TestBench::sampleSeconds(chunks, 1024 + 441, 44100), 1.01 + 1024 / 44100.0 + 0.5);
}

// No window system is needed, but the QTRY macros still get an application object and its event
// loop.
QTEST_GUILESS_MAIN(TestBenchSyncMarks)
#include "tst_testbench_syncmarks.moc"

// The virtual camera as Qt Multimedia sees it: listing, hot-plug, live frames, unplug.

#include "recordingelements.h"
#include "testbench.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QCameraDevice>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <atomic>

using TestBench::CameraFormat;

struct ListedFormat
{
    QVideoFrameFormat::PixelFormat pixelFormat;
    QSize size;
    float maxFrameRate;
};

Q_DECLARE_METATYPE(QList<CameraFormat>)
Q_DECLARE_METATYPE(QList<ListedFormat>)

namespace {

// Counts the frames a sink receives (in the back end's thread), keeps the first and last and
// the time stamp of each (us).
class FrameCounter
{
public:
    explicit FrameCounter(QVideoSink *sink)
    {
        QObject::connect(
            sink, &QVideoSink::videoFrameChanged, sink,
            [this](const QVideoFrame &frame) { add(frame); }, Qt::DirectConnection);
    }

    int count() const { return frames.load(); }
    qint64 msSinceLast() const
    {
        QMutexLocker locker(&lock);
        return lastTimer.isValid() ? lastTimer.elapsed() : -1;
    }
    QVideoFrame first() const
    {
        QMutexLocker locker(&lock);
        return firstFrame;
    }
    QVideoFrame last() const
    {
        QMutexLocker locker(&lock);
        return lastFrame;
    }
    QList<qint64> stamps() const
    {
        QMutexLocker locker(&lock);
        return startTimes;
    }

private:
    void add(const QVideoFrame &frame)
    {
        if (!frame.isValid())
            return;
        QMutexLocker locker(&lock);
        if (!firstFrame.isValid())
            firstFrame = frame;
        lastFrame = frame;
        startTimes.append(frame.startTime());
        lastTimer.start();
        ++frames;
    }

    mutable QMutex lock;
    QVideoFrame firstFrame;
    QVideoFrame lastFrame;
    QElapsedTimer lastTimer;
    QList<qint64> startTimes;
    std::atomic<int> frames {0};
};

QCameraFormat findFormat(const QCameraDevice &device, QVideoFrameFormat::PixelFormat pixelFormat,
                         QSize size)
{
    const QList<QCameraFormat> formats = device.videoFormats();
    for (const QCameraFormat &f : formats) {
        if (f.pixelFormat() == pixelFormat && f.resolution() == size)
            return f;
    }
    return {};
}

} // namespace

class TestBenchCamera : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void listsDeclaredFormats_data();
    void listsDeclaredFormats();
    void plugAndUnplugWhileRunning();
    void framesAtDeclaredRate_data();
    void framesAtDeclaredRate();
    void unplugStopsRunningCamera();
    void recordsCameraAndMicrophone();
};

void TestBenchCamera::initTestCase()
{
    QVERIFY2(TestBench::available(), "run under tools/testbench/tarnovex-bench");
    QVERIFY2(QMediaDevices::videoInputs().isEmpty(), "a bench run starts with no camera");
}

void TestBenchCamera::cleanup()
{
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0));
}

void TestBenchCamera::listsDeclaredFormats_data()
{
    using PF = QVideoFrameFormat::PixelFormat;
    QTest::addColumn<QString>("description");
    QTest::addColumn<QList<CameraFormat>>("declared");
    QTest::addColumn<QList<ListedFormat>>("listed");

    // Formats of one pixel format and size are one format to Qt, at the highest declared
    // rate, as a v4l2 camera's are; listed in v4l2's order: YUYV before MJPEG, within a pixel
    // format largest size first, whatever the declared order.
    QTest::newRow("default USB HD camera")
        << QStringLiteral("Tarnovex Full HD Camera") << TestBench::defaultCameraFormats()
        << QList<ListedFormat> {
               {PF::Format_YUYV, {1280, 720}, 10.f}, {PF::Format_YUYV, {640, 480}, 30.f},
               {PF::Format_YUYV, {320, 240}, 30.f},  {PF::Format_Jpeg, {1920, 1080}, 30.f},
               {PF::Format_Jpeg, {1280, 720}, 30.f}, {PF::Format_Jpeg, {640, 480}, 30.f}};
    QTest::newRow("single MJPG format")
        << QStringLiteral("USB Camera") << QList<CameraFormat> {{"MJPG", {1920, 1080}, 30}}
        << QList<ListedFormat> {{PF::Format_Jpeg, {1920, 1080}, 30.f}};
    QTest::newRow("fractional rates")
        << QStringLiteral("Tarnovex HD Camera (NTSC)")
        << QList<CameraFormat> {{"YUYV", {320, 240}, 25, 2},
                                {"MJPG", {1280, 720}, 60000, 1001},
                                {"YUYV", {640, 480}, 30000, 1001}}
        << QList<ListedFormat> {{PF::Format_YUYV, {640, 480}, 29.97f},
                                {PF::Format_YUYV, {320, 240}, 12.5f},
                                {PF::Format_Jpeg, {1280, 720}, 59.94f}};
    QTest::newRow("rates of one size merged")
        << QStringLiteral("Camera, with ünïcode & \"quotes\"")
        << QList<CameraFormat> {{"MJPG", {800, 600}, 20},
                                {"YUYV", {640, 480}, 5},
                                {"YUYV", {640, 480}, 25},
                                {"MJPG", {800, 600}, 20}}
        << QList<ListedFormat> {{PF::Format_YUYV, {640, 480}, 25.f},
                                {PF::Format_Jpeg, {800, 600}, 20.f}};
    QTest::newRow("MJPEG declared first, smallest first")
        << QStringLiteral("Reversed Camera")
        << QList<CameraFormat> {{"MJPG", {640, 480}, 30},
                                {"MJPG", {1920, 1080}, 30},
                                {"YUYV", {320, 240}, 30},
                                {"YUYV", {640, 480}, 30},
                                {"MJPG", {1280, 720}, 30}}
        << QList<ListedFormat> {{PF::Format_YUYV, {640, 480}, 30.f},
                                {PF::Format_YUYV, {320, 240}, 30.f},
                                {PF::Format_Jpeg, {1920, 1080}, 30.f},
                                {PF::Format_Jpeg, {1280, 720}, 30.f},
                                {PF::Format_Jpeg, {640, 480}, 30.f}};
}

void TestBenchCamera::listsDeclaredFormats()
{
    QFETCH(QString, description);
    QFETCH(QList<CameraFormat>, declared);
    QFETCH(QList<ListedFormat>, listed);

    QVERIFY(!TestBench::plugCamera(description, declared).isEmpty());
    QVERIFY(TestBench::waitForVideoInputs(1));
    const QCameraDevice device = QMediaDevices::videoInputs().constFirst();
    QCOMPARE(device.description(), description);

    const QList<QCameraFormat> formats = device.videoFormats();
    QCOMPARE(formats.size(), listed.size());
    for (int i = 0; i < formats.size(); ++i) {
        const QString where = QStringLiteral("format %1").arg(i);
        QVERIFY2(formats[i].pixelFormat() == listed[i].pixelFormat, qPrintable(where));
        QVERIFY2(formats[i].resolution() == listed[i].size, qPrintable(where));
        QVERIFY2(qAbs(formats[i].maxFrameRate() - listed[i].maxFrameRate) < 0.01f,
                 qPrintable(where + QStringLiteral(": %1 fps").arg(formats[i].maxFrameRate())));
    }
}

void TestBenchCamera::plugAndUnplugWhileRunning()
{
    QMediaDevices devices;
    QSignalSpy changed(&devices, &QMediaDevices::videoInputsChanged);
    QElapsedTimer timer;

    timer.start();
    const QString first = TestBench::plugCamera(QStringLiteral("Tarnovex Full HD Camera"));
    QVERIFY(changed.wait(20000));
    qInfo() << "plug seen after" << timer.elapsed() << "ms";
    const QCameraDevice firstDevice
        = TestBench::videoInput(QStringLiteral("Tarnovex Full HD Camera"));
    QVERIFY(!firstDevice.isNull());

    const QString second
        = TestBench::plugCamera(QStringLiteral("Other Camera"), {{"YUYV", {640, 480}, 30}});
    QTRY_VERIFY_WITH_TIMEOUT(QMediaDevices::videoInputs().size() == 2, 20000);
    QVERIFY(!TestBench::videoInput(QStringLiteral("Other Camera")).isNull());

    changed.clear();
    timer.restart();
    TestBench::unplugCamera(first);
    QVERIFY(changed.wait(20000));
    qInfo() << "unplug seen after" << timer.elapsed() << "ms";
    QTRY_COMPARE_WITH_TIMEOUT(QMediaDevices::videoInputs().size(), 1, 20000);
    QCOMPARE(QMediaDevices::videoInputs().constFirst().description(),
             QStringLiteral("Other Camera"));

    // Plugged in again, the same camera is a new device to Qt.
    TestBench::plugCamera(QStringLiteral("Tarnovex Full HD Camera"));
    QVERIFY(TestBench::waitForVideoInput(QStringLiteral("Tarnovex Full HD Camera")));
    QVERIFY(TestBench::videoInput(QStringLiteral("Tarnovex Full HD Camera")).id()
            != firstDevice.id());

    TestBench::unplugCamera(second);
    QVERIFY(TestBench::waitForVideoInput(QStringLiteral("Other Camera"), false));
}

void TestBenchCamera::framesAtDeclaredRate_data()
{
    QTest::addColumn<CameraFormat>("format");
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("pixelFormat");

    QTest::newRow("MJPG 1920x1080 30")
        << CameraFormat {"MJPG", {1920, 1080}, 30} << QVideoFrameFormat::Format_Jpeg;
    QTest::newRow("MJPG 640x480 30")
        << CameraFormat {"MJPG", {640, 480}, 30} << QVideoFrameFormat::Format_Jpeg;
    QTest::newRow("YUYV 1280x720 10")
        << CameraFormat {"YUYV", {1280, 720}, 10} << QVideoFrameFormat::Format_YUYV;
    QTest::newRow("YUYV 640x480 15")
        << CameraFormat {"YUYV", {640, 480}, 15} << QVideoFrameFormat::Format_YUYV;
    QTest::newRow("YUYV 320x240 30000/1001")
        << CameraFormat {"YUYV", {320, 240}, 30000, 1001} << QVideoFrameFormat::Format_YUYV;
}

void TestBenchCamera::framesAtDeclaredRate()
{
    QFETCH(CameraFormat, format);
    QFETCH(QVideoFrameFormat::PixelFormat, pixelFormat);

    // The format under test among others, so that the right one has to be picked.
    const QList<CameraFormat> declared {{"MJPG", {800, 600}, 20}, format, {"YUYV", {160, 120}, 5}};
    QVERIFY(!TestBench::plugCamera(QStringLiteral("Rate Camera"), declared).isEmpty());
    QVERIFY(TestBench::waitForVideoInputs(1));
    const QCameraDevice device = QMediaDevices::videoInputs().constFirst();
    const QCameraFormat cameraFormat = findFormat(device, pixelFormat, format.size);
    QVERIFY(!cameraFormat.isNull());

    QCamera camera(device);
    camera.setCameraFormat(cameraFormat);
    RecordingElements::registerElements();
    QMediaCaptureSession session;
    QVideoSink sink;
    FrameCounter counter(&sink);
    // Qt 6.4: the sink goes in before the camera; the other way round the preview sink can stay
    // in PAUSED under load and no frame ever arrives.
    session.setVideoSink(&sink);
    session.setCamera(&camera);
    camera.start();

    QTRY_VERIFY_WITH_TIMEOUT(counter.count() >= 2, 15000);
    QCOMPARE(counter.first().size(), format.size);

    // Two seconds' worth of frames, however long a busy machine takes to deliver them.
    const double period = 1e6 * format.fpsDenominator / format.fpsNumerator; // us
    const int wanted = qMax(10, int(2e6 / period));
    QTRY_VERIFY_WITH_TIMEOUT(counter.count() >= wanted, 60000);

    // The camera stamps frame n with n / rate. So consecutive frames lie whole periods apart
    // (more than one where the machine was too slow to take a frame), never closer, and the
    // time stamps of all of them add up to whole periods of the declared rate, not of a
    // neighbouring one (30 against 30000/1001 fps differ by 2 ms over 60 frames).
    QList<qint64> stamps = counter.stamps();
    // The sink shows its first (preroll) frame twice.
    stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
    qint64 periods = 0;
    for (qsizetype i = 1; i < stamps.size(); ++i) {
        const qint64 delta = stamps[i] - stamps[i - 1];
        const qint64 whole = qRound64(delta / period);
        QVERIFY2(
            whole >= 1 && qAbs(delta - whole * period) < 0.1 * period,
            qPrintable(QStringLiteral("frame %1: %2 us after the one before").arg(i).arg(delta)));
        periods += whole;
    }
    const double span = double(stamps.last() - stamps.first());
    qInfo() << stamps.size() << "frames over" << periods << "periods of" << period << "us;"
            << periods - (stamps.size() - 1) << "not taken";
    QVERIFY2(
        qAbs(span - periods * period) <= 200,
        qPrintable(
            QStringLiteral("%1 us for %2 periods of %3 us").arg(span).arg(periods).arg(period)));

    QString why;
    QVERIFY2(TestBench::showsPicture(counter.first().toImage(), 48, &why), qPrintable(why));
    QVERIFY2(TestBench::showsPicture(counter.last().toImage(), 48, &why), qPrintable(why));
}

void TestBenchCamera::unplugStopsRunningCamera()
{
    const QString id
        = TestBench::plugCamera(QStringLiteral("Pulled Camera"), {{"YUYV", {640, 480}, 30}});
    QVERIFY(TestBench::waitForVideoInputs(1));
    QCamera camera(QMediaDevices::videoInputs().constFirst());
    QMediaCaptureSession session;
    QVideoSink sink;
    FrameCounter counter(&sink);
    session.setVideoSink(&sink);
    session.setCamera(&camera);
    camera.start();
    QTRY_VERIFY_WITH_TIMEOUT(counter.count() >= 5, 15000);

    TestBench::unplugCamera(id);
    QVERIFY(TestBench::waitForVideoInputs(0));
    // The source fails before the device leaves the list: only frames already on their way
    // downstream arrive afterwards, then nothing.
    // However late a busy machine brings those, there are no more than the pipeline holds; a
    // camera still running would bring dozens in that time.
    const int atRemoval = counter.count();
    QTest::qWait(1300);
    const int afterwards = counter.count() - atRemoval;
    QVERIFY2(afterwards <= 3,
             qPrintable(QStringLiteral("%1 frames after the unplug").arg(afterwards)));
}

void TestBenchCamera::recordsCameraAndMicrophone()
{
    // What the program records with: the camera (renegotiated when the recording starts) and
    // the microphone, into an MP4 with H.264 and MP3 through the program's own encoder and
    // muxer. (Qt's stock pipeline, under a loaded sanitizer run, now and then wrote an MP4 that
    // ffprobe rejects: "invalid STSD entries 0", "Invalid mdhd time scale 0".)
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    QVERIFY2(!ffprobe.isEmpty(), "ffprobe (package ffmpeg) is needed to check the movie");

    // The still picture: this is about the devices working with the recorder, not its speed.
    // x264 on the moving picture needs more than two loaded cores can give (see the README);
    // there Qt 6.4 once wrote an MP4 that ffprobe rejects ("invalid STSD entries 0").
    TestBench::CameraOptions still;
    still.picture = TestBench::Picture::Quadrants;
    const QString cameraId = TestBench::plugCamera(QStringLiteral("Tarnovex Full HD Camera"),
                                                   TestBench::defaultCameraFormats(), still);
    QVERIFY(TestBench::waitForVideoInputs(1));
    const QCameraDevice device = QMediaDevices::videoInputs().constFirst();
    QCamera camera(device);
    camera.setCameraFormat(findFormat(device, QVideoFrameFormat::Format_Jpeg, {1280, 720}));
    QAudioInput microphone(TestBench::audioInput(TestBench::defaultMicrophoneDescription()));
    QMediaCaptureSession session;
    QVideoSink sink;
    FrameCounter counter(&sink);
    QMediaRecorder recorder;
    session.setVideoSink(&sink);
    session.setCamera(&camera);
    session.setAudioInput(&microphone);
    session.setRecorder(&recorder);
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setVideoCodec(QMediaFormat::VideoCodec::H264);
    format.setAudioCodec(QMediaFormat::AudioCodec::MP3);
    recorder.setMediaFormat(format);
    const QString movie = QDir::homePath() + QStringLiteral("/bench.mp4");
    recorder.setOutputLocation(QUrl::fromLocalFile(movie));
    QSignalSpy errors(&recorder, &QMediaRecorder::errorOccurred);

    camera.start();
    QTRY_VERIFY_WITH_TIMEOUT(counter.count() >= 5, 15000);
    recorder.record();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::RecordingState, 10000);
    QVERIFY(TestBench::feedMicrophone(TestBench::sineTone(1000, 1000)));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.duration() >= 3000, 60000);
    recorder.stop();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.recorderState(), QMediaRecorder::StoppedState, 15000);
    QVERIFY2(errors.isEmpty(),
             qPrintable(errors.isEmpty() ? QString() : errors.first().at(1).toString()));

    QProcess probe;
    probe.start(ffprobe,
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                 QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_type,codec_name,width,height,duration,nb_read_frames"),
                 QStringLiteral("-of"), QStringLiteral("csv=p=0"), movie});
    QVERIFY(probe.waitForFinished(30000));
    QVERIFY2(probe.exitCode() == 0,
             qPrintable(QStringLiteral("%1 bytes: %2")
                            .arg(QFileInfo(movie).size())
                            .arg(QString::fromUtf8(probe.readAllStandardError()).trimmed())));
    const QString streams = QString::fromUtf8(probe.readAllStandardOutput());
    qInfo().noquote() << "recorded:" << streams.simplified();
    bool video = false;
    bool audio = false;
    const QStringList lines = streams.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList f = line.trimmed().split(QLatin1Char(','));
        if (f.value(1) == QLatin1String("video")) {
            // h264,video,1280,720,duration,frames
            QCOMPARE(f.value(0), QStringLiteral("h264"));
            QCOMPARE(f.value(2).toInt(), 1280);
            QCOMPARE(f.value(3).toInt(), 720);
            const double seconds = f.value(4).toDouble();
            QVERIFY2(seconds >= 2.0, qPrintable(line));
            // Frames the camera lost because the machine did not take them in time are gone
            // before the recorder; the rest is in the file.
            QVERIFY2(f.value(5).toInt() >= 0.5 * 30 * seconds - TestBench::lostFrames(cameraId),
                     qPrintable(line));
            video = true;
        } else if (f.value(1) == QLatin1String("audio")) {
            // mp3,audio,duration,frames
            QCOMPARE(f.value(0), QStringLiteral("mp3"));
            QVERIFY2(f.value(2).toDouble() >= 2.0, qPrintable(line));
            audio = true;
        }
    }
    QVERIFY2(video && audio, qPrintable(streams));
}

QTEST_MAIN(TestBenchCamera)
#include "tst_testbench_camera.moc"

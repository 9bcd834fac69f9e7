// The camera is opened once, with its final format, and the GUI thread never blocks while a
// camera starts, is plugged in or pulled out, or a recording starts. The bench camera costs a
// few hundred milliseconds for each start of its stream and each change of format, as a UVC
// camera does, and logs each one.
#include "guistallwatch.h"
#include "windowprobe.h"

#include "tarnovexdevicewatchdogtask.h"
#include "testbench.h"

#include <QCamera>
#include <QMediaDevices>
#include <QMediaRecorder>

using namespace WindowProbe;

Q_DECLARE_METATYPE(TestBench::CameraFormat)

namespace {
const QString cameraName = QStringLiteral("Tarnovex Full HD Camera");
// The release build keeps every stall of the GUI thread within 50 ms; the sanitizer build
// (unoptimised and instrumented) does the same work several times slower, so there only a
// blocking wait shows (a stream start, a file's end waited for).
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 stallBoundMs = 250;
#else
constexpr qint64 stallBoundMs = 50;
#endif

// Distinct pictures of the window's current session (by the camera's time stamps).
class FrameCounter : public QObject
{
public:
    void follow(QVideoSink *sink)
    {
        if (!sink || sink == followed)
            return;
        followed = sink;
        connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            if (frame.isValid() && frame.startTime() != lastStart) {
                lastStart = frame.startTime();
                ++frames;
            }
        });
    }
    int frames = 0;

private:
    QVideoSink *followed = nullptr;
    qint64 lastStart = -1;
};

QVideoSink *sinkOf(MainWindow *window)
{
    QCamera *camera = window->activeCamera();
    return camera && camera->captureSession() ? camera->captureSession()->videoSink() : nullptr;
}

// Waits (in the event loop's own wait) until the window's camera has shown `count` more pictures.
bool waitForPictures(MainWindow *window, FrameCounter &counter, int count, int timeoutMs = 20000)
{
    const int target = counter.frames + count;
    return GuiStallWatch::waitFor(
        [&] {
            counter.follow(sinkOf(window));
            return counter.frames >= target;
        },
        timeoutMs);
}
} // namespace

class TestCameraStart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void startOpensCameraOnce_data();
    void startOpensCameraOnce();
    void busyWindowKeepsItsVideoSurface();
    void plugIsPickedUpWithoutWatchdog();
    void pullAndReplugDoNotBlock();
    void recordingStartKeepsTheStream();

private:
    void verifyNoStall();
    std::unique_ptr<MainWindow> runningWindow(QString *id, FrameCounter &counter);
    static void leaveWatchdogOut(MainWindow *window);
};

void TestCameraStart::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    const QString missing = GuiStallWatch::unsupportedReason();
    if (!missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("cannot tell blocked from waiting: ") + missing));
    QMediaDevices::videoInputs(); // see testbench README: cameras plugged before the first look
    // What the first window of a process loads once (plug-ins, fonts, the sound server's
    // connection) is the program's start, not a camera's.
    MainWindow first;
    first.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first));
}

void TestCameraStart::cleanup()
{
    GuiStallWatch::stop();
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0, 30000));
}

void TestCameraStart::verifyNoStall()
{
    GuiStallWatch::stop();
    const GuiStallWatch::Stall worst = GuiStallWatch::longest();
    qInfo("longest GUI-thread block: %lld ms (cpu %lld ms) during %s, waiting in: %s",
          worst.blockedMs, worst.cpuMs, qPrintable(worst.note),
          qPrintable(GuiStallWatch::longestWaitedIn()));
    QVERIFY2(GuiStallWatch::stallsOver(stallBoundMs).isEmpty(),
             qPrintable(GuiStallWatch::report(stallBoundMs)));
    QVERIFY2(GuiStallWatch::blockedSurfaceWarnings().isEmpty(),
             qPrintable(GuiStallWatch::report(stallBoundMs)));
}

// Only the window's own reaction to the device list may pick a camera up or let it go.
void TestCameraStart::leaveWatchdogOut(MainWindow *window)
{
    QObject::disconnect(window->watchDog(), nullptr, window, nullptr);
}

std::unique_ptr<MainWindow> TestCameraStart::runningWindow(QString *id, FrameCounter &counter)
{
    *id = TestBench::plugCamera(cameraName);
    if (id->isEmpty() || !TestBench::waitForVideoInput(cameraName))
        return nullptr;
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!waitForPictures(window.get(), counter, 5))
        return nullptr;
    return window;
}

void TestCameraStart::startOpensCameraOnce_data()
{
    QTest::addColumn<QList<TestBench::CameraFormat>>("formats");
    QTest::newRow("usb hd camera") << TestBench::defaultCameraFormats();
    // Its largest size is not offered (15 fps): what the back end would pick by itself is not
    // the format the window applies.
    QTest::newRow("qhd camera") << QList<TestBench::CameraFormat> {{"MJPG", QSize(2560, 1440), 15},
                                                                   {"MJPG", QSize(1920, 1080), 30},
                                                                   {"MJPG", QSize(1280, 720), 30},
                                                                   {"YUYV", QSize(640, 480), 30}};
}

void TestCameraStart::startOpensCameraOnce()
{
    QFETCH(QList<TestBench::CameraFormat>, formats);
    const QString id = TestBench::plugCamera(cameraName, formats);
    QVERIFY(!id.isEmpty());
    QVERIFY(TestBench::waitForVideoInput(cameraName));

    // The window's construction also reads and stores its settings (the store syncs its file)
    // and builds its panels: the program's start. The camera's own set-up is measured on its
    // own by the plug; here what follows it: the stream's start, the video surface, the first
    // pictures.
    auto window = std::make_unique<MainWindow>();
    GuiStallWatch::start();
    GuiStallWatch::mark(QStringLiteral("camera start"));
    window->show();
    FrameCounter counter;
    QVERIFY(waitForPictures(window.get(), counter, 1));
    GuiStallWatch::mark(QStringLiteral("first seconds of the picture"));
    QVERIFY(waitForPictures(window.get(), counter, 30));
    verifyNoStall();
    if (QTest::currentTestFailed())
        return;

    // One stream start, in the format the resolution menu's first entry applies.
    const QStringList starts = TestBench::cameraStreamStarts(id);
    QVERIFY2(starts.size() == 1, qPrintable(starts.join(QLatin1Char('\n'))));
    const QCameraFormat applied = window->offeredFormats().first();
    QCOMPARE(window->activeCamera()->cameraFormat(), applied);
    QVERIFY2(starts.first().startsWith(QStringLiteral("start image/jpeg - %1x%2")
                                           .arg(applied.resolution().width())
                                           .arg(applied.resolution().height())),
             qPrintable(starts.join(QLatin1Char('\n'))));
}

// The window's camera starts as the window is built and streams meanwhile. A GUI thread that
// serves nothing for a while after that (a slow PC, a first start loading fonts and plug-ins)
// must not cost the live view: Qt's video sink waits a second for the GUI thread to start its
// surface once the camera's first picture comes, and gives the surface up after that.
void TestCameraStart::busyWindowKeepsItsVideoSurface()
{
    const QString id = TestBench::plugCamera(cameraName);
    QVERIFY(!id.isEmpty());
    QVERIFY(TestBench::waitForVideoInput(cameraName));
    GuiStallWatch::start(); // for Qt's warnings; the GUI thread is held below on purpose
    auto window = std::make_unique<MainWindow>();
    // Held, serving no events, until the camera has streamed for three seconds: its first
    // picture comes about 200 ms after its stream starts.
    const QDeadlineTimer streamWait(30000);
    while (TestBench::cameraStreamStarts(id).isEmpty() && !streamWait.hasExpired())
        QThread::msleep(10);
    QVERIFY2(!TestBench::cameraStreamStarts(id).isEmpty(),
             "the camera did not start while the window was built");
    QThread::msleep(3000);
    window->show();
    FrameCounter counter;
    QVERIFY2(waitForPictures(window.get(), counter, 30), "the live view did not start");
    GuiStallWatch::stop();
    QVERIFY2(GuiStallWatch::blockedSurfaceWarnings().isEmpty(),
             qPrintable(GuiStallWatch::blockedSurfaceWarnings().join(QLatin1Char('\n'))));
    QCOMPARE(TestBench::cameraStreamStarts(id).size(), 1);
}

void TestCameraStart::plugIsPickedUpWithoutWatchdog()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(invalid(window.get()));
    leaveWatchdogOut(window.get());

    GuiStallWatch::start();
    GuiStallWatch::mark(QStringLiteral("plug"));
    const QString id = TestBench::plugCamera(cameraName);
    FrameCounter counter;
    QVERIFY2(waitForPictures(window.get(), counter, 10),
             "the plugged camera was not picked up from the device list");
    verifyNoStall();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(idle(window.get()));
    QCOMPARE(TestBench::cameraStreamStarts(id).size(), 1);
}

void TestCameraStart::pullAndReplugDoNotBlock()
{
    QString id;
    FrameCounter counter;
    auto window = runningWindow(&id, counter);
    QVERIFY(window);
    leaveWatchdogOut(window.get());

    GuiStallWatch::start();
    GuiStallWatch::mark(QStringLiteral("pull"));
    TestBench::unplugCamera(id);
    QVERIFY2(GuiStallWatch::waitFor([&] { return invalid(window.get()); }, 20000),
             "the pulled camera was not let go from the device list");
    GuiStallWatch::mark(QStringLiteral("plug again"));
    const QString again = TestBench::plugCamera(cameraName);
    QVERIFY(waitForPictures(window.get(), counter, 10));
    verifyNoStall();
    if (QTest::currentTestFailed())
        return;
    // A re-plugged camera is a new device: one start of its own.
    QCOMPARE(TestBench::cameraStreamStarts(id).size(), 1);
    QCOMPARE(TestBench::cameraStreamStarts(again).size(), 1);
}

void TestCameraStart::recordingStartKeepsTheStream()
{
    // The storage root in memory where there is a tmpfs: the movie's information file is
    // written and synced (to the disk) on the GUI thread before the recorder starts, which on a
    // busy disk alone takes more than the bound; this test is about the camera and the
    // recorder's start.
    const QString memory = QStringLiteral("/dev/shm");
    QTemporaryDir storage((QFileInfo(memory).isWritable() ? memory : QDir::tempPath())
                          + QStringLiteral("/tarnovex-XXXXXX"));
    QVERIFY(storage.isValid());
    QDir().mkpath(storage.path() + QStringLiteral("/Movie"));
    QDir().mkpath(storage.path() + QStringLiteral("/Image"));
    QSettings().setValue(QStringLiteral("filePreviewPanel/storageLocation"), storage.path());
    QString id;
    FrameCounter counter;
    auto window = runningWindow(&id, counter);
    QVERIFY(window);
    widget<QLineEdit>(window.get(), "InformationFileNameEdit")->setText(QStringLiteral("start"));

    GuiStallWatch::start();
    GuiStallWatch::mark(QStringLiteral("recording start"));
    action(window.get(), "Record &Start")->trigger();
    QVERIFY(GuiStallWatch::waitFor(
        [&] {
            return window->activeRecorder()
                && window->activeRecorder()->recorderState() == QMediaRecorder::RecordingState;
        },
        20000));
    GuiStallWatch::mark(QStringLiteral("recording"));
    QVERIFY(waitForPictures(window.get(), counter, 30));
    verifyNoStall();
    if (QTest::currentTestFailed())
        return;

    QMediaRecorder *recorder = window->activeRecorder();
    action(window.get(), "Record S&top")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(recorder->recorderState(), QMediaRecorder::StoppedState, 20000);
    // The recording's branch joined the running stream: no new format, no restart.
    QCOMPARE(TestBench::cameraStreamStarts(id).size(), 1);
}

TARNOVEX_WINDOW_TEST_MAIN(TestCameraStart)

#include "tst_camerastart.moc"

// Record pressed while the camera has not shown its first picture yet (a camera slow to start,
// a machine busy at the start): the movie holds the picture from the camera's first frame on,
// every frame it delivered, with the sound cut to start and end with the picture; and Stop
// works at any moment of the wait.
#include "framestamp.h"
#include "recordingprobe.h"

#include <QElapsedTimer>

using namespace WindowProbe;
using namespace RecordingProbe;

namespace {
constexpr double oneFrame = 1.0 / 30;
constexpr double lastSoundFrame = 1152.0 / 44100; // the sound encoder fills its last frame
constexpr int loopSeconds = 4;
} // namespace

class TestRecordingFirstPicture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void recordBeforeFirstPicture_data();
    void recordBeforeFirstPicture();
    void stopBeforeFirstPicture_data();
    void stopBeforeFirstPicture();

private:
    // An idle window on a camera whose first picture comes `firstFrameDelayMs` late;
    // `firstShown` and `lastShown` get the camera's frame numbers (n at n / 30 s) of the first
    // and the latest picture the live view showed.
    bool openWindow(int firstFrameDelayMs);

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> dir;
    QString cameraId;
    qint64 firstShown = -1;
    qint64 lastShown = -1;
    int framesShown = 0;
};

void TestRecordingFirstPicture::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
             "ffmpeg reads the movies' frames");
    QMediaDevices::videoInputs();
}

void TestRecordingFirstPicture::cleanup()
{
    window.reset();
    if (!cameraId.isEmpty()) {
        TestBench::unplugCamera(cameraId);
        QVERIFY(TestBench::waitForVideoInput(camera, false));
        cameraId.clear();
    }
    dir.reset();
}

bool TestRecordingFirstPicture::openWindow(int firstFrameDelayMs)
{
    TestBench::CameraOptions options;
    options.loopSeconds = loopSeconds;
    options.firstFrameDelayMs = firstFrameDelayMs;
    cameraId = TestBench::plugCamera(camera, TestBench::defaultCameraFormats(), options);
    if (cameraId.isEmpty() || !TestBench::waitForVideoInput(camera))
        return false;
    dir = std::make_unique<QTemporaryDir>();
    makeStorageRoot(dir->path() + QStringLiteral("/Records"));
    firstShown = lastShown = -1;
    framesShown = 0;
    window = std::make_unique<MainWindow>();
    window->show();
    MainWindow *w = window.get();
    if (!QTest::qWaitForWindowExposed(w) || !QTest::qWaitFor([w] { return idle(w); }, 20000))
        return false;
    connect(w->liveSink(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &f) {
        if (!f.isValid() || f.startTime() < 0)
            return;
        ++framesShown;
        lastShown = qRound64(f.startTime() * 30 / 1e6);
        if (firstShown < 0)
            firstShown = lastShown;
    });
    return true;
}

void TestRecordingFirstPicture::recordBeforeFirstPicture_data()
{
    QTest::addColumn<int>("firstFrameDelayMs");
    QTest::addColumn<bool>("pausePressed"); // Pause too, before the picture: nothing to pause
    QTest::newRow("picture soon after the press") << 800 << false;
    QTest::newRow("picture seconds after the press") << 6000 << false;
    QTest::newRow("pause pressed before the picture") << 6000 << true;
}

void TestRecordingFirstPicture::recordBeforeFirstPicture()
{
    QFETCH(int, firstFrameDelayMs);
    QFETCH(bool, pausePressed);
    QVERIFY(openWindow(firstFrameDelayMs));
    MainWindow *w = window.get();
    MessageBoxWatcher boxes;
    // The microphone plays its tone from now on, recorded or not.
    QVERIFY(TestBench::feedMicrophone(TestBench::sineTone(440, firstFrameDelayMs + 20000)));
    const int lostBefore = framesMachineLost(cameraId);

    auto *edit = widget<QLineEdit>(w, "InformationFileNameEdit");
    QTest::keyClicks(edit, QStringLiteral("slowstart"));
    QCOMPARE(framesShown, 0); // Record is pressed before the first picture
    QElapsedTimer sincePress;
    sincePress.start();
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QVERIFY(!idle(w));
    if (pausePressed) {
        action(w, "Pause")->trigger();
        QCOMPARE(framesShown, 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(framesShown > 0, firstFrameDelayMs + 30000);
    qInfo() << "first picture" << sincePress.elapsed() << "ms after the press";
    // Three seconds of the camera's frames from its first picture on.
    QTRY_VERIFY_WITH_TIMEOUT(lastShown >= firstShown + 90, 30000);
    const qint64 shownAtStop = lastShown;
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 30000);
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('|'))));
    const int lost = framesMachineLost(cameraId) - lostBefore;

    const double recorded = w->activeRecorder()->duration() / 1000.0;
    const QString path = w->currentMoviePath();
    const Movie movie = probe(path);
    qInfo().noquote() << describe(movie) << "recorded" << recorded << "s";
    QVERIFY2(playableH264(movie) && movie.hasAudio, qPrintable(describe(movie)));
    // The recorded time shown is the movie's, not the time waited for the camera.
    QVERIFY2(qAbs(recorded - movie.video.duration) <= 0.5, qPrintable(describe(movie)));
    // The sound starts and ends with the picture: none from before the first picture.
    QVERIFY2(qAbs(movie.audio.start - movie.video.start) <= oneFrame, qPrintable(describe(movie)));
    QVERIFY2(
        qAbs(movie.audio.start + movie.audio.duration - movie.video.start - movie.video.duration)
            <= oneFrame + lastSoundFrame,
        qPrintable(describe(movie)));
    // The movie's first picture is the camera's first frame, its last at most three frames
    // older than the one on screen at the stop press, and none the camera delivered is missing.
    QString error;
    const QList<int> first = TestBench::firstFrameIndices(path, 1, &error);
    const QList<int> last = TestBench::lastFrameIndices(path, 1, &error);
    QVERIFY2(first.size() == 1 && last.size() == 1 && first.first() >= 0 && last.first() >= 0,
             qPrintable(error));
    const int loop = TestBench::loopFrames(30, loopSeconds);
    const int beforeStop = TestBench::loopSteps(last.first(), int(shownAtStop % loop), loop);
    qInfo() << "camera's first frame" << firstShown % loop << ", the movie's first" << first.first()
            << "; its last" << last.first() << ", on screen at the stop press"
            << shownAtStop % loop;
    QCOMPARE(first.first(), int(firstShown % loop));
    // Frames the machine lost (counted: the camera's, and those left out while lagging) may be
    // the last ones.
    QVERIFY2(beforeStop <= 3 + lost || beforeStop > loop / 2,
             qPrintable(QStringLiteral("%1 frames before, %2 lost").arg(beforeStop).arg(lost)));
    const FrameGaps gaps = frameGaps(path);
    QVERIFY2(keepsDeliveredFrames(gaps, lost), qPrintable(describe(gaps, lost)));
    // The track spans the frames from the first picture to the stop press; a recording that
    // lags leaves pictures out evenly, up to half a second of them just before the press.
    QVERIFY2(gaps.pictures + gaps.missing >= shownAtStop - firstShown + 1 - 3 - qMin(lost, 15),
             qPrintable(describe(gaps, lost)));
}

void TestRecordingFirstPicture::stopBeforeFirstPicture_data()
{
    QTest::addColumn<int>("stopAfterMs");
    QTest::newRow("at once") << 0;
    QTest::newRow("after 2.5 s") << 2500;
    QTest::newRow("after 4 s") << 4000;
}

// Stop pressed before the camera's first picture: the window is idle again at once, no movie
// is left, and a recording started after the picture came works.
void TestRecordingFirstPicture::stopBeforeFirstPicture()
{
    QFETCH(int, stopAfterMs);
    constexpr int firstFrameDelayMs = 8000;
    QVERIFY(openWindow(firstFrameDelayMs));
    MainWindow *w = window.get();
    MessageBoxWatcher boxes;
    QVERIFY(TestBench::feedMicrophone(TestBench::sineTone(440, firstFrameDelayMs + 20000)));
    auto *edit = widget<QLineEdit>(w, "InformationFileNameEdit");
    QTest::keyClicks(edit, QStringLiteral("stopped"));
    QCOMPARE(framesShown, 0);
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QVERIFY(!idle(w));
    QTest::qWait(stopAfterMs); // the moment of the press, not a synchronisation
    QCOMPARE(framesShown, 0);
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    // Idle once the recorder has let go of its (empty) file: at once where Qt's recorder had
    // not begun, after its stop where it had (the slower sanitizer build).
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 30000);
    // Nothing was recorded: neither a movie nor its information file is left behind.
    const QString movieFolder = dir->path() + QStringLiteral("/Records/Movie");
    const QStringList left = QDir(movieFolder).entryList(QDir::Files);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));

    // The picture comes; the next recording holds it.
    QTRY_VERIFY_WITH_TIMEOUT(framesShown > 0, firstFrameDelayMs + 30000);
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), 20000);
    QVERIFY(startRecording(w, QStringLiteral("after")));
    QVERIFY(waitForRecordedMs(w, 2000));
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 30000);
    const Movie movie = probe(w->currentMoviePath());
    QVERIFY2(playableH264(movie) && movie.hasAudio, qPrintable(describe(movie)));
    QVERIFY(boxes.seen.isEmpty());
}

TARNOVEX_WINDOW_TEST_MAIN(TestRecordingFirstPicture)
#include "tst_recordingfirstpicture.moc"

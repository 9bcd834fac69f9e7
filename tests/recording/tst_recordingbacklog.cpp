// A recording whose encoder takes several of the camera's frame times for each picture: the
// pictures that cannot be encoded in time are left out, counted and told once, the pictures kept
// keep their capture times, so the movie is as long as the window showed it recording, and
// pictures keep reaching the file up to the stop press. Also in the sanitizer build, whose slow
// encoding path is the case this guards.
#include "framestamp.h"
#include "recordingelements.h"
#include "recordingprobe.h"

#include <QElapsedTimer>

using namespace WindowProbe;
using namespace RecordingProbe;

namespace {
constexpr int loopSeconds = 4; // the camera's frame codes repeat after 120 frames
constexpr int recordMs = 5000; // recorded time shown before the stop press
} // namespace

class TestRecordingBacklog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void slowEncoderKeepsTime_data();
    void slowEncoderKeepsTime();

private:
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> dir;
    QString cameraId;
    RecordingElements::EncoderSettings settingsBefore;
    qint64 lastShown = -1; // the camera's frame number (n at n / 30 s) last on screen
};

void TestRecordingBacklog::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
             "ffmpeg reads the movies' frames");
    QMediaDevices::videoInputs();
    settingsBefore = RecordingElements::encoderSettings();
}

void TestRecordingBacklog::init()
{
    TestBench::CameraOptions options;
    options.loopSeconds = loopSeconds;
    cameraId = TestBench::plugCamera(camera, TestBench::defaultCameraFormats(), options);
    QVERIFY(TestBench::waitForVideoInput(camera));
    dir = std::make_unique<QTemporaryDir>();
    makeStorageRoot(dir->path() + QStringLiteral("/Records"));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(idle(window.get()), 20000);
    lastShown = -1;
    connect(window->liveSink(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &f) {
        if (f.isValid() && f.startTime() >= 0)
            lastShown = qRound64(f.startTime() * 30 / 1e6);
    });
}

void TestRecordingBacklog::cleanup()
{
    window.reset();
    RecordingElements::setEncoderSettings(settingsBefore);
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0, 20000));
    dir.reset();
}

void TestRecordingBacklog::slowEncoderKeepsTime_data()
{
    QTest::addColumn<int>("encodeMs"); // each picture takes this much longer to encode
    QTest::newRow("about 6 pictures a second") << 150;
    QTest::newRow("about 3 pictures a second") << 300;
}

void TestRecordingBacklog::slowEncoderKeepsTime()
{
    QFETCH(int, encodeMs);
    RecordingElements::EncoderSettings slow = settingsBefore;
    slow.frameDelayMs = encodeMs;
    RecordingElements::setEncoderSettings(slow);
    MainWindow *w = window.get();
    MessageBoxWatcher boxes;
    QVERIFY(TestBench::feedMicrophone(TestBench::sineTone(440, recordMs + 60000)));
    QTRY_VERIFY_WITH_TIMEOUT(lastShown >= 0, 30000); // the live view runs before the press
    const quint64 leftOutBefore = RecordingLagWatch::picturesLeftOut();
    const int cameraLostBefore = TestBench::lostFrames(cameraId);

    QElapsedTimer betweenKeys;
    betweenKeys.start();
    QVERIFY(startRecording(w, QStringLiteral("backlog")));
    // From here the window shows the recording running.
    const qint64 runningFrom = betweenKeys.elapsed();
    QVERIFY(waitForRecordedMs(w, recordMs));
    const qint64 shownAtStop = lastShown;
    const QString path = w->currentMoviePath();
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    const double keysSeconds = betweenKeys.elapsed() / 1000.0;
    const double runningSeconds = keysSeconds - runningFrom / 1000.0;
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 60000);
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('|'))));
    const quint64 leftOut = RecordingLagWatch::picturesLeftOut() - leftOutBefore;
    const int cameraLost = TestBench::lostFrames(cameraId) - cameraLostBefore;

    const Movie movie = probe(path);
    const FrameGaps gaps = frameGaps(path);
    qInfo().noquote() << describe(movie) << ";" << describe(gaps, cameraLost) << ";" << leftOut
                      << "left out; longest gap" << gaps.longest << "frames;" << keysSeconds
                      << "s between the keys," << runningSeconds << "s shown running";
    QVERIFY2(playableH264(movie) && movie.hasAudio, qPrintable(describe(movie)));
    // The encoder could not keep up: pictures were left out, and the user was told once.
    QVERIFY(leftOut > 0);
    const auto notices = w->findChildren<QMessageBox *>(QStringLiteral("RecordingLagNotice"));
    QCOMPARE(notices.size(), 1);
    // As long as the window showed it recording (frames the camera itself lost at the ends
    // shorten it), never longer than the time between the keys.
    QVERIFY2(movie.video.duration + cameraLost / 30.0 >= runningSeconds - 0.5,
             qPrintable(QStringLiteral("%1 s of movie for %2 s shown running")
                            .arg(movie.video.duration)
                            .arg(runningSeconds)));
    QVERIFY2(movie.video.duration <= keysSeconds + 0.1, qPrintable(describe(movie)));
    // Pictures kept coming: none held for more than a second and a half (a second of a slow
    // encoder's start-up backlog, an encoding and some) but where the camera lost frames,
    // and the last one captured at most half a second and an encoding before the stop press.
    QVERIFY2(gaps.error.isEmpty() && gaps.longest <= 45 + cameraLost,
             qPrintable(QStringLiteral("longest gap %1 frames; ").arg(gaps.longest)
                        + describe(gaps, cameraLost)));
    QString error;
    const QList<int> last = TestBench::lastFrameIndices(path, 1, &error);
    QVERIFY2(last.size() == 1 && last.first() >= 0, qPrintable(error));
    const int loop = TestBench::loopFrames(30, loopSeconds);
    const int beforeStop = TestBench::loopSteps(last.first(), int(shownAtStop % loop), loop);
    qInfo() << "the movie's last picture" << beforeStop << "frames before the one on screen at"
            << "the stop press";
    QVERIFY2(beforeStop <= 15 + encodeMs * 30 / 1000 + cameraLost || beforeStop > loop / 2,
             qPrintable(QStringLiteral("%1 frames before the stop press, %2 lost by the camera")
                            .arg(beforeStop)
                            .arg(cameraLost)));
}

TARNOVEX_WINDOW_TEST_MAIN(TestRecordingBacklog)
#include "tst_recordingbacklog.moc"

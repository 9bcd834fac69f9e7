// A recording that cannot keep up with the camera (each picture takes longer to encode than
// the camera takes to deliver the next one): the window still answers at once, the movie
// keeps the recording's length with the pictures that could be kept, the sound is whole and
// in step with the pictures, and the user is told once.
#include "recordingelements.h"
#include "recordinginputqueue.h"
#include "recordingprobe.h"

#include <QElapsedTimer>

using namespace WindowProbe;
using namespace RecordingProbe;

namespace {
constexpr int slowEncodeMs = 70; // about 14 pictures a second of a 30 fps camera
constexpr double oneFrame = 1.0 / 30;
// The sound encoder fills up its last frame (1152 samples at 44.1 kHz): the sound track may end
// that much after the sound it was given.
constexpr double lastSoundFrame = 1152.0 / 44100;

QList<QMessageBox *> lagNotices(MainWindow *w)
{
    QList<QMessageBox *> notices;
    for (QMessageBox *box : w->findChildren<QMessageBox *>()) {
        if (box->objectName() == QLatin1String("RecordingLagNotice"))
            notices << box;
    }
    return notices;
}
} // namespace

class TestRecordingLag : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void endWhileLagging_data();
    void endWhileLagging();

private:
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> dir;
    QString root;
    QString cameraId;
};

void TestRecordingLag::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(),
             "ffprobe (package ffmpeg) checks the movies");
    QMediaDevices::videoInputs();
    RecordingElements::EncoderSettings slow = RecordingElements::encoderSettings();
    slow.frameDelayMs = slowEncodeMs;
    RecordingElements::setEncoderSettings(slow);
}

void TestRecordingLag::init()
{
    dir = std::make_unique<QTemporaryDir>();
    root = makeStorageRoot(dir->path() + QStringLiteral("/Records"));
    cameraId = TestBench::plugCamera(camera);
    QVERIFY(TestBench::waitForVideoInput(camera));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(idle(window.get()));
}

void TestRecordingLag::cleanup()
{
    window.reset();
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0, 20000));
}

void TestRecordingLag::endWhileLagging_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("stop key") << QStringLiteral("stop");
    QTest::newRow("camera pulled") << QStringLiteral("pull");
    QTest::newRow("window closed") << QStringLiteral("close");
}

void TestRecordingLag::endWhileLagging()
{
    QFETCH(QString, how);
    MessageBoxWatcher boxes;
    MainWindow *w = window.get();
    const quint64 droppedBefore = RecordingElements::picturesDropped();
    QVERIFY(TestBench::feedMicrophone(TestBench::sineTone(440, 12000)));
    QElapsedTimer betweenKeys;
    QVERIFY(startRecording(w, QStringLiteral("lagging")));
    betweenKeys.start();
    const QString path = w->currentMoviePath();
    // Long enough to fall behind by more than the second the recording may lag.
    QVERIFY(waitForRecordedMs(w, 6000));
    QTRY_VERIFY_WITH_TIMEOUT(RecordingElements::picturesDropped() > droppedBefore, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(lagNotices(w).size(), 1, 10000);
    QVERIFY(!lagNotices(w).first()->isActiveWindow()); // the stop key still reaches the window

    QElapsedTimer handled;
    handled.start();
    if (how == QLatin1String("stop")) {
        QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    } else if (how == QLatin1String("pull")) {
        TestBench::unplugCamera(cameraId);
        QTRY_VERIFY_WITH_TIMEOUT(!recordingState(w), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(boxes.seen.size() == 1, 20000);
        QVERIFY2(boxes.seen.first().contains(QLatin1String("camera was disconnected")),
                 qPrintable(boxes.seen.first()));
    } else {
        window.reset();
        w = nullptr;
    }
    const double keysSeconds = betweenKeys.elapsed() / 1000.0;
    qInfo() << how << "handled in" << handled.elapsed() << "ms";
    if (w) {
        QVERIFY(!recordingState(w));
        // The key came back while a second of pictures still waited for the slow encoder: the
        // window has left the recording state before the recorder has finished its file, and
        // shows it finishing (Record comes back once the file's end is on the disk).
        if (how == QLatin1String("stop")) {
            QVERIFY(!w->isRecorderStopped());
            QVERIFY(!action(w, "Record &Start")->isEnabled());
        }
        QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 30000);
        QCOMPARE(lagNotices(w).size(), 1); // once a recording
    }
    // The file is finished in the background; the retired session's bound is 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(probe(path).readable, 30000);
    const Movie movie = probe(path);
    qInfo().noquote() << how << describe(movie) << "between the keys" << keysSeconds << "s,"
                      << RecordingElements::picturesDropped() - droppedBefore << "dropped";
    QVERIFY2(playableH264(movie), qPrintable(describe(movie)));
    QVERIFY2(movie.hasAudio, qPrintable(describe(movie)));
    if (how != QLatin1String("stop"))
        return; // the end came from elsewhere: not from a key press to measure against
    QVERIFY(boxes.seen.isEmpty());
    // As long as the time between the keys, less what the camera needs to hand over its
    // frames at each end, though less than half of the pictures could be kept.
    QVERIFY2(slowBuild || movie.video.duration >= keysSeconds - 0.3,
             qPrintable(QStringLiteral("%1 s of movie for %2 s between the keys")
                            .arg(movie.video.duration)
                            .arg(keysSeconds)));
    QVERIFY2(movie.video.duration <= keysSeconds + 0.1, qPrintable(describe(movie)));
    QVERIFY2(movie.video.frames < movie.video.duration * 30 * 0.8, qPrintable(describe(movie)));
    // The sound starts and ends with the pictures, within a frame.
    const QString times = QStringLiteral("pictures %1 to %2 s, sound %3 to %4 s")
                              .arg(movie.video.start)
                              .arg(movie.video.start + movie.video.duration)
                              .arg(movie.audio.start)
                              .arg(movie.audio.start + movie.audio.duration);
    QVERIFY2(qAbs(movie.audio.start - movie.video.start) <= oneFrame, qPrintable(times));
    QVERIFY2(
        qAbs(movie.audio.start + movie.audio.duration - movie.video.start - movie.video.duration)
            <= oneFrame + lastSoundFrame,
        qPrintable(times));
}

TARNOVEX_WINDOW_TEST_MAIN(TestRecordingLag)
#include "tst_recordinglag.moc"

// A recording that cannot keep up with the camera (each picture takes longer to encode than
// the camera takes to deliver the next one, or a busy PC leaves the program too little of its
// cores): the window still answers at once, the movie keeps the recording's length with the
// pictures that could be kept, the sound is whole and in step with the pictures, and the user
// is told once.
#include "../window/guistallwatch.h"
#include "busymachine.h"
#include "recordingelements.h"
#include "recordinginputqueue.h"
#include "recordingprobe.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <gst/gst.h>

#include <atomic>

using namespace WindowProbe;
using namespace RecordingProbe;

namespace {
constexpr int slowEncodeMs = 70; // about 14 pictures a second of a 30 fps camera
// The busy PC: the program on two cores, each shared with four processes that never rest.
constexpr int busyCores = 2;
constexpr int hogsPerCore = 4;
// A split recording's parts: a few seconds each at the recording's bit rate.
constexpr qint64 splitLimitBytes = 1200000;
constexpr double oneFrame = 1.0 / 30;
// The sound encoder fills up its last frame (1152 samples at 44.1 kHz): the sound track may end
// that much after the sound it was given.
constexpr double lastSoundFrame = 1152.0 / 44100;
// The GUI thread's longest block (off the CPU without waiting for one) while the recording is
// ended and its file finished: a generous bound, far below the backlog's seconds of encoding.
// The sanitizer build does the same work several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 endStallBoundMs = 1000;
#else
constexpr qint64 endStallBoundMs = 500;
#endif

// Holds an error posted from a streaming thread (a pulled camera's) until the window has seen
// its recorder stop: the order a slow machine (the sanitizer build) showed, where Qt reports the
// recording's end, begun in the camera's thread, before the camera's error. GStreamer calls the
// hooks registered later first: the program's own (openrecordings.h), registered at its first
// recording, ends the recording before this one holds the error.
namespace ErrorHold {
std::atomic<bool> armed {false};
std::atomic<bool> recorderStopped {false};
std::atomic<int> held {0}; // errors posted only after the recorder had stopped
std::atomic<int> seen {0}; // errors that came while armed

void beforeMessage(GstTracer *, GstClockTime, GstElement *, GstMessage *message)
{
    if (!armed || GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR
        || QThread::currentThread() == qApp->thread())
        return;
    ++seen;
    const QDeadlineTimer deadline(20000);
    while (!recorderStopped && !deadline.hasExpired())
        QThread::msleep(5);
    if (recorderStopped)
        ++held;
}

void install()
{
    GTypeQuery query;
    g_type_query(GST_TYPE_TRACER, &query);
    const GType type
        = g_type_register_static_simple(GST_TYPE_TRACER, "TestErrorHold", query.class_size, nullptr,
                                        query.instance_size, nullptr, GTypeFlags(0));
    auto *hold = static_cast<GstTracer *>(g_object_new(type, nullptr));
    gst_tracing_register_hook(hold, "element-post-message-pre", G_CALLBACK(beforeMessage));
    gst_object_unref(hold);
}
} // namespace ErrorHold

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
    void endOnBusyPc_data();
    void endOnBusyPc();

private:
    void ends(); // the rows of both
    void endAndCheck(const QString &how, bool busy);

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
    gst_init(nullptr, nullptr);
    ErrorHold::install(); // before the program's own hook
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

void TestRecordingLag::ends()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("stop key") << QStringLiteral("stop");
    QTest::newRow("split") << QStringLiteral("split");
    QTest::newRow("camera pulled") << QStringLiteral("pull");
    QTest::newRow("camera pulled, its error after the recorder's end")
        << QStringLiteral("pull, error late");
    QTest::newRow("window closed") << QStringLiteral("close");
}

void TestRecordingLag::endWhileLagging_data()
{
    ends();
}

// Each picture takes longer to encode than the camera takes to deliver the next one.
void TestRecordingLag::endWhileLagging()
{
    QFETCH(QString, how);
    endAndCheck(how, false);
}

void TestRecordingLag::endOnBusyPc_data()
{
    ends();
}

// The program's own encoder settings on a PC whose cores are busy with other work (a test
// function of its own: QTest's five minutes a function hold four of these rows).
void TestRecordingLag::endOnBusyPc()
{
    QFETCH(QString, how);
    if (slowBuild)
        QSKIP("the sanitizer build on two busy cores takes minutes to fall behind; the release "
              "build runs these rows, the slowed-encoder rows run here");
    endAndCheck(how, true);
}

void TestRecordingLag::endAndCheck(const QString &how, bool busy)
{
    // The program's own encoder settings on a busy PC; a slowed encoder otherwise.
    RecordingElements::EncoderSettings settings = RecordingElements::encoderSettings();
    settings.frameDelayMs = busy ? 0 : slowEncodeMs;
    RecordingElements::setEncoderSettings(settings);
    std::unique_ptr<TestBench::BusyMachine> busyMachine;
    if (busy) {
        busyMachine = std::make_unique<TestBench::BusyMachine>(busyCores, hogsPerCore);
        if (!busyMachine->running())
            QSKIP(qPrintable(QStringLiteral("no busy PC here: ") + busyMachine->whyNot()));
        qInfo() << "the program and" << busyMachine->hogPids().size() << "busy processes on CPUs"
                << busyMachine->cpus();
    }
    const bool split = how == QLatin1String("split");
    const bool pull = how.startsWith(QLatin1String("pull"));
    const bool errorLate = how == QLatin1String("pull, error late");
    MessageBoxWatcher boxes;
    MainWindow *w = window.get();
    if (split)
        w->setSizeLimitBytesForTest(splitLimitBytes);
    const quint64 droppedBefore = RecordingElements::picturesDropped();
    QVERIFY(TestBench::feedMicrophone(TestBench::sineTone(440, 12000)));
    // The live view runs, as a user sees it before pressing (a camera that has only just
    // started may hold the recording's first picture back until its own first one).
    int shown = 0;
    QObject whileHere; // the count goes with this function
    connect(w->liveSink(), &QVideoSink::videoFrameChanged, &whileHere, [&shown] { ++shown; });
    QTRY_VERIFY_WITH_TIMEOUT(shown >= 10, 30000);
    // From the press.
    auto *name = widget<QLineEdit>(w, "InformationFileNameEdit");
    name->clear();
    QTest::keyClicks(name, QStringLiteral("lagging"));
    QElapsedTimer betweenKeys;
    betweenKeys.start();
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->activeRecorder()
                                 && w->activeRecorder()->recorderState()
                                     == QMediaRecorder::RecordingState
                                 && w->activeRecorder()->duration() > 0,
                             20000);
    const QString path = w->currentMoviePath();
    // Long enough to fall behind by more than the second the recording may lag.
    QVERIFY(waitForRecordedMs(w, 6000));
    // A busy PC takes longer to fall that far behind: it loses some at the camera first.
    QTRY_VERIFY_WITH_TIMEOUT(RecordingElements::picturesDropped() > droppedBefore, 40000);
    QTRY_COMPARE_WITH_TIMEOUT(lagNotices(w).size(), 1, 20000);
    QVERIFY(!lagNotices(w).first()->isActiveWindow()); // the stop key still reaches the window

    QStringList parts {path};
    if (split) {
        // A part ends while the recording lags: the next goes on, the window keeps recording,
        // and the ended part is a whole movie already.
        QTRY_VERIFY_WITH_TIMEOUT(movies(root).size() >= 2, 60000);
        QVERIFY(recordingState(w));
        QTRY_VERIFY_WITH_TIMEOUT(playableH264(probe(path)), 30000);
        QVERIFY(waitForRecordedMs(w, w->activeRecorder()->duration() + 1000));
        QVERIFY(recordingState(w));
    }

    // From the end until the file is finished, the waits sleep in the event loop's own wait,
    // so that what the GUI thread is blocked in is the program's alone.
    const bool watchStalls = GuiStallWatch::unsupportedReason().isEmpty();
    if (watchStalls) {
        GuiStallWatch::start();
        GuiStallWatch::mark(how);
    }
    QElapsedTimer handled;
    handled.start();
    if (how == QLatin1String("stop") || split) {
        QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    } else if (pull) {
        ErrorHold::recorderStopped = false;
        ErrorHold::held = 0;
        ErrorHold::seen = 0;
        connect(w->activeRecorder(), &QMediaRecorder::recorderStateChanged, &whileHere,
                [](QMediaRecorder::RecorderState state) {
                    if (state == QMediaRecorder::StoppedState)
                        ErrorHold::recorderStopped = true;
                });
        ErrorHold::armed = errorLate;
        TestBench::unplugCamera(cameraId);
        QVERIFY(GuiStallWatch::waitFor([w] { return !recordingState(w); }, 20000));
        QVERIFY(GuiStallWatch::waitFor([&boxes] { return boxes.seen.size() == 1; }, 20000));
        // The program's own watch holds the camera's error in the camera's thread while it ends
        // the file (up to 8 s on a busy PC): the error may come after the message.
        if (errorLate)
            QVERIFY(GuiStallWatch::waitFor([] { return ErrorHold::seen > 0; }, 30000));
        ErrorHold::armed = false;
        QVERIFY2(boxes.seen.first().contains(QLatin1String("camera was disconnected")),
                 qPrintable(boxes.seen.first()));
        if (errorLate)
            QVERIFY2(ErrorHold::held > 0, "the camera's error was not held behind the end");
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
        if (how == QLatin1String("stop") || split) {
            QVERIFY(!w->isRecorderStopped());
            QVERIFY(!action(w, "Record &Start")->isEnabled());
        }
        QVERIFY(GuiStallWatch::waitFor([w] { return w->isRecorderStopped(); }, 30000));
        QCOMPARE(lagNotices(w).size(), 1); // once a recording
    }
    if (watchStalls) {
        GuiStallWatch::stop();
        const GuiStallWatch::Stall worst = GuiStallWatch::longest();
        qInfo("%s: longest GUI-thread block %lld ms (cpu %lld ms), waiting in: %s", qPrintable(how),
              worst.blockedMs, worst.cpuMs, qPrintable(GuiStallWatch::longestWaitedIn()));
        // Closing the window still tears the camera's pipeline down on the GUI thread once
        // the file has ended (Qt's objects are deleted there): that wait is reported, not held
        // to the bound.
        if (how != QLatin1String("close"))
            QVERIFY2(GuiStallWatch::stallsOver(endStallBoundMs).isEmpty(),
                     qPrintable(GuiStallWatch::report(endStallBoundMs)));
    }
    busyMachine.reset(); // the files are looked at on a quiet machine
    if (split) {
        parts.clear();
        for (const QString &f : movies(root))
            parts << root + QStringLiteral("/Movie/") + f;
        QVERIFY2(parts.size() >= 2, qPrintable(parts.join(QLatin1Char(' '))));
    }
    // The file is finished in the background; the retired session's bound is 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(probe(parts.last()).readable, 30000);
    Movie movie;
    for (const QString &part : std::as_const(parts)) {
        const Movie m = probe(part);
        qInfo().noquote() << how << QFileInfo(part).fileName() << describe(m);
        QVERIFY2(playableH264(m), qPrintable(describe(m)));
        QVERIFY2(m.hasAudio, qPrintable(describe(m)));
        if (!movie.readable) {
            movie = m;
            continue;
        }
        // The parts follow each other without a gap: one movie of their summed lengths.
        movie.video.duration += m.video.duration;
        movie.video.frames += m.video.frames;
        movie.audio.duration += m.audio.duration;
    }
    qInfo().noquote() << how << "between the keys" << keysSeconds << "s,"
                      << RecordingElements::picturesDropped() - droppedBefore << "dropped,"
                      << TestBench::lostFrames(cameraId) << "lost by the camera";
    if (pull) {
        // Plugged in again: a new recording at once, which the retired recorder does not
        // disturb; no second message.
        cameraId = TestBench::plugCamera(camera);
        QTRY_VERIFY_WITH_TIMEOUT(idle(w), 20000);
        QVERIFY(startRecording(w, QStringLiteral("again")));
        QVERIFY(waitForRecordedMs(w, 1000));
        QVERIFY(recordingState(w));
        const QString again = w->currentMoviePath();
        QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 30000);
        QVERIFY(playableH264(probe(again)));
        QCOMPARE(boxes.seen.size(), 1);
    }
    if (how != QLatin1String("stop") && !split)
        return; // the end came from elsewhere: not from a key press to measure against
    QVERIFY(boxes.seen.isEmpty());
    // As long as the time between the keys, less what the camera needs to hand over its
    // frames at each end, though less than half of the pictures could be kept. A camera
    // starved by a busy PC loses frames it cannot hand over (every buffer full): at each end
    // of the movie it may have lost as many as in its longest stall within it.
    int stall = 0;
    for (const QString &part : std::as_const(parts))
        stall = qMax(stall, frameGaps(part).longest);
    const double endsMayLack = 0.3 + (busy ? 2 * stall * oneFrame : 0);
    qInfo() << "longest stall of the camera in the movie:" << stall << "frames";
    QVERIFY2(slowBuild || movie.video.duration >= keysSeconds - endsMayLack,
             qPrintable(QStringLiteral("%1 s of movie for %2 s between the keys")
                            .arg(movie.video.duration)
                            .arg(keysSeconds)));
    QVERIFY2(movie.video.duration <= keysSeconds + 0.1 + (parts.size() - 1) / 30.0,
             qPrintable(describe(movie)));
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
            <= parts.size() * (oneFrame + lastSoundFrame),
        qPrintable(times));
}

TARNOVEX_WINDOW_TEST_MAIN(TestRecordingLag)
#include "tst_recordinglag.moc"

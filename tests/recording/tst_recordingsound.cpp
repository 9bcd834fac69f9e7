// The sound of a recording from a microphone that runs on its own clock (the bench's: what is
// not read in time is lost): whole from the first picture to the last, without dropouts, and
// as long as the picture, in a short recording, in a minute's and across a pause.
#include "framestamp.h"
#include "recordingprobe.h"
#include "syncmarks.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

using namespace WindowProbe;
using namespace RecordingProbe;

namespace {
constexpr double oneFrame = 1.0 / 30;
constexpr double lastSoundFrame = 1152.0 / 44100; // the sound encoder fills its last frame
constexpr int windowMs = 10; // the sound is judged in windows of this length
constexpr int loopSeconds = 4;

struct Silence
{
    double at = 0; // s into the movie
    int windows = 0;
};

struct Dropouts
{
    QString error;
    double seconds = 0; // of sound decoded
    int silentWindows = 0; // windows without the tone, away from the ends
    QList<Silence> stretches; // each run of silent windows
};

QString describe(const QList<Silence> &stretches)
{
    QStringList text;
    for (const Silence &s : stretches)
        text << QStringLiteral("%1 s +%2 ms").arg(s.at, 0, 'f', 3).arg(s.windows * windowMs);
    return text.join(QStringLiteral(", "));
}

// The bench's microphone runs dry when its feeder falls behind on a busy machine, which a real
// microphone never does. The feeder logs it shortly after; the movie starts a little after the
// press. So a silent stretch from 1.2 s before to 0.2 s after an underflow's time from the
// press (`dryAt`, s; the recording's pause, `pauseS` from `pausedAtS` on, added) is the bench's.
bool benchMadeIt(const Silence &silence, const QList<double> &dryAt, double pausedAtS,
                 double pauseS)
{
    const double fromPress = silence.at + (pausedAtS >= 0 && silence.at > pausedAtS ? pauseS : 0);
    return std::any_of(dryAt.cbegin(), dryAt.cend(), [fromPress](double at) {
        return fromPress >= at - 1.2 && fromPress <= at + 0.2;
    });
}

// Decodes the movie's sound (mono, 44.1 kHz) and finds the windows in which the tone that was
// fed all along is missing, leaving out 0.1 s at either end (the encoder's start and end).
Dropouts findDropouts(const QString &path)
{
    Dropouts found;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                  QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-ac"),
                  QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("44100"),
                  QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        found.error = QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
        return found;
    }
    const QByteArray pcm = ffmpeg.readAllStandardOutput();
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype count = pcm.size() / 2;
    found.seconds = count / 44100.0;
    const qsizetype window = 44100 * windowMs / 1000;
    const qsizetype margin = 4410;
    qsizetype runStart = -1;
    const auto endRun = [&](qsizetype at) {
        if (runStart >= 0)
            found.stretches.append({runStart / 44100.0, int((at - runStart) / window)});
        runStart = -1;
    };
    qsizetype at = margin;
    for (; at + window <= count - margin; at += window) {
        double energy = 0;
        for (qsizetype i = at; i < at + window; ++i)
            energy += double(samples[i]) * samples[i];
        const double rms = std::sqrt(energy / window);
        if (rms < 1000) { // the tone's is about 5600 (amplitude 8000)
            ++found.silentWindows;
            if (runStart < 0)
                runStart = at;
        } else {
            endRun(at);
        }
    }
    endRun(at);
    return found;
}

qint64 nowNs()
{
    return QDeadlineTimer::current().deadlineNSecs();
}

// Until the microphone has played everything queued so far (a tone left by a test before).
bool waitForQuietMicrophone()
{
    const qint64 last = TestBench::queuedFrames() - 1;
    return last < 0
        || QTest::qWaitFor(
               [last] {
                   const qint64 at = TestBench::sampleCaptureTime(last);
                   return at >= 0 && at < nowNs();
               },
               30000);
}
} // namespace

class TestRecordingSound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void soundWithoutDropouts_data();
    void soundWithoutDropouts();
    void movieSpansThePresses();

private:
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> dir;
    QString root;
    QString cameraId;
    int framesShown = 0;
};

void TestRecordingSound::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
             "ffmpeg decodes the movies' sound");
    QMediaDevices::videoInputs();
    // A loop of 4 s: a frame's code tells it from the frames up to 2 s before and after.
    TestBench::CameraOptions options;
    options.loopSeconds = loopSeconds;
    cameraId = TestBench::plugCamera(camera, TestBench::defaultCameraFormats(), options);
    QVERIFY(TestBench::waitForVideoInput(camera));
}

void TestRecordingSound::init()
{
    dir = std::make_unique<QTemporaryDir>();
    root = makeStorageRoot(dir->path() + QStringLiteral("/Records"));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(idle(window.get()));
    // Recording starts with the camera running, as a user sees it (a Record pressed before the
    // camera's first picture is tst_recordingfirstpicture's): on a busy machine the window's
    // first picture can take seconds, longer than the tone fed for a recording lasts.
    framesShown = 0;
    connect(window->liveSink(), &QVideoSink::videoFrameChanged, window.get(),
            [this](const QVideoFrame &frame) { framesShown += frame.isValid() ? 1 : 0; });
    QTRY_VERIFY_WITH_TIMEOUT(framesShown > 0, 60000);
}

void TestRecordingSound::cleanup()
{
    window.reset();
}

void TestRecordingSound::soundWithoutDropouts_data()
{
    QTest::addColumn<int>("recordMs");
    QTest::addColumn<int>("pauseMs"); // paused half way for this long, 0 for no pause
    QTest::newRow("5 s") << 5000 << 0;
    QTest::newRow("60 s") << 60000 << 0;
    QTest::newRow("6 s, paused for 2 s") << 6000 << 2000;
}

void TestRecordingSound::soundWithoutDropouts()
{
    QFETCH(int, recordMs);
    QFETCH(int, pauseMs);
    MessageBoxWatcher boxes;
    MainWindow *w = window.get();
    QVERIFY(waitForQuietMicrophone());
    // The microphone plays what is queued at its own pace, whether it is read or not: the tone
    // covers the recording with time to spare. Recording starts once it plays: a busy bench
    // takes a few hundred milliseconds to begin what was queued, and the movie would start
    // with that silence.
    const qint64 toneStart = TestBench::queuedFrames();
    QVERIFY(TestBench::feedMicrophone(TestBench::sineTone(440, recordMs + pauseMs + 8000)));
    qint64 toneStartedAt = -1;
    QVERIFY(QTest::qWaitFor(
        [&] {
            toneStartedAt = TestBench::sampleCaptureTime(toneStart);
            return toneStartedAt >= 0 && toneStartedAt < nowNs();
        },
        30000));
    const int lostBefore = framesMachineLost(cameraId);
    const qint64 pressedAt = nowNs();
    QVERIFY(startRecording(w, QStringLiteral("sound")));
    if (pauseMs > 0) {
        // Paused and resumed from the menu; the paused span is left out of both tracks.
        QVERIFY(waitForRecordedMs(w, recordMs / 2));
        QAction *pause = action(w, "Pause");
        pause->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(w->activeRecorder()->recorderState(), QMediaRecorder::PausedState,
                                  15000);
        QTest::qWait(pauseMs);
        pause->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(w->activeRecorder()->recorderState(),
                                  QMediaRecorder::RecordingState, 15000);
    }
    QVERIFY(waitForRecordedMs(w, recordMs));
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 30000);
    QVERIFY(boxes.seen.isEmpty());
    const int lost = framesMachineLost(cameraId) - lostBefore;
    const double recorded = w->activeRecorder()->duration() / 1000.0;

    const QString path = w->currentMoviePath();
    const Movie movie = probe(path);
    QVERIFY2(playableH264(movie) && movie.hasAudio, qPrintable(describe(movie)));
    const Dropouts dropouts = findDropouts(path);
    qInfo().noquote() << describe(movie) << "|" << dropouts.seconds << "s of sound decoded,"
                      << dropouts.silentWindows << "silent windows of" << windowMs << "ms"
                      << describe(dropouts.stretches);
    QVERIFY2(dropouts.error.isEmpty(), qPrintable(dropouts.error));
    QList<double> dryAt;
    for (const qint64 at : TestBench::microphoneUnderflows()) {
        if (at >= toneStartedAt)
            dryAt.append((at - pressedAt) / 1e9);
    }
    QList<Silence> program;
    for (const Silence &silence : dropouts.stretches) {
        if (!benchMadeIt(silence, dryAt, pauseMs > 0 ? recordMs / 2000.0 : -1, pauseMs / 1000.0))
            program.append(silence);
    }
    if (!dryAt.isEmpty())
        qInfo().noquote() << "the bench microphone ran dry at" << dryAt << "s from the press;"
                          << dropouts.stretches.size() - program.size() << "silent stretches its";
    QVERIFY2(program.isEmpty(), qPrintable(describe(program)));
    // The recorded time, without the pause.
    QVERIFY2(sameDuration(movie.audio.duration, recorded),
             qPrintable(describe(movie) + QStringLiteral(", %1 s recorded").arg(recorded)));
    // Sound and picture start and end together.
    QVERIFY2(qAbs(movie.audio.start - movie.video.start) <= oneFrame, qPrintable(describe(movie)));
    QVERIFY2(
        qAbs(movie.audio.start + movie.audio.duration - movie.video.start - movie.video.duration)
            <= oneFrame + lastSoundFrame,
        qPrintable(describe(movie)));
    const FrameGaps gaps = frameGaps(path);
    QVERIFY2(keepsDeliveredFrames(gaps, lost), qPrintable(describe(gaps, lost)));
}

// The movie holds the pictures from the start press to the stop press: its first picture is one
// the camera captured after the live view showed the picture on screen at the start press, at
// most 100 ms (three frames) later; its last is at most 100 ms older than the one on screen at
// the stop press. The live view's frames carry the camera's time stamps (frame n at n / 30 s),
// the movie's pictures their frame's code (framestamp.h).
// The sound likewise: its first sample was captured at most 100 ms after the start press, its
// last at most 100 ms before the stop press. A beep soon after the start and one shortly before
// the stop, at known capture times, tie the movie's sound to the microphone's clock.
void TestRecordingSound::movieSpansThePresses()
{
    MainWindow *w = window.get();
    QVERIFY(waitForQuietMicrophone());
    QVERIFY(w->liveSink());
    qint64 shown = -1; // frame number on screen
    connect(w->liveSink(), &QVideoSink::videoFrameChanged, this, [&shown](const QVideoFrame &f) {
        if (f.isValid() && f.startTime() >= 0)
            shown = qRound64(f.startTime() * 30 / 1e6);
    });
    QTRY_VERIFY_WITH_TIMEOUT(shown >= 0, 20000);
    QTest::qWait(1000); // a live view that has settled, as a user sees it
    auto *edit = widget<QLineEdit>(w, "InformationFileNameEdit");
    QTest::keyClicks(edit, QStringLiteral("presses"));
    const qint64 shownAtStart = shown;
    const qint64 startPress = nowNs();
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QVERIFY(waitForRecordedMs(w, 300));
    const qint64 firstBeep = TestBench::beep(100, 1000);
    QVERIFY(firstBeep >= 0);
    QVERIFY(waitForRecordedMs(w, 3000));
    const qint64 lastBeep = TestBench::beep(100, 1000);
    QVERIFY(lastBeep >= 0);
    // The whole beep captured, and 100 ms of silence after it.
    QVERIFY(QTest::qWaitFor([lastBeep] { return nowNs() >= lastBeep + 200000000; }, 10000));
    const qint64 shownAtStop = shown;
    const qint64 stopPress = nowNs();
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 30000);

    const QString path = w->currentMoviePath();
    const int loop = TestBench::loopFrames(30, loopSeconds);
    QString error;
    const QList<int> first = TestBench::firstFrameIndices(path, 1, &error);
    const QList<int> last = TestBench::lastFrameIndices(path, 1, &error);
    QVERIFY2(first.size() == 1 && last.size() == 1 && first.first() >= 0 && last.first() >= 0,
             qPrintable(error));
    // Frames from the one on screen to the movie's first, and from the movie's last to the one
    // on screen at the stop; half a loop or more: the other way round.
    const int afterStart = TestBench::loopSteps(int(shownAtStart % loop), first.first(), loop);
    const int beforeStop = TestBench::loopSteps(last.first(), int(shownAtStop % loop), loop);
    qInfo() << "on screen at the start press" << shownAtStart % loop << ", the movie's first"
            << first.first() << "(" << afterStart << "frames on); its last" << last.first()
            << ", on screen at the stop press" << shownAtStop % loop << "(" << beforeStop
            << "frames on)";
    const auto signedSteps = [loop](int steps) {
        return steps > loop / 2 ? steps - loop : steps;
    };
    QVERIFY2(slowBuild || signedSteps(afterStart) <= 3 + 1,
             qPrintable(QString::number(afterStart)));
    QVERIFY2(slowBuild || signedSteps(beforeStop) <= 3, qPrintable(QString::number(beforeStop)));

    const TestBench::MovieSound sound = TestBench::movieSound(path);
    QVERIFY2(sound.error.isEmpty(), qPrintable(sound.error));
    const QList<double> beeps = TestBench::movieBeeps(sound);
    QCOMPARE(beeps.size(), 2);
    // Capture times of the first and the last sample, by the beeps next to them.
    const double firstAfterPress
        = (firstBeep - (beeps.first() - sound.start) * 1e9 - startPress) / 1e6;
    const double lastBeforePress = (stopPress - lastBeep - (sound.end - beeps.last()) * 1e9) / 1e6;
    qInfo().noquote() << QStringLiteral("sound %1 s to %2 s, beeps at %3 s and %4 s: first sound "
                                        "captured %5 ms after the start press, last %6 ms before "
                                        "the stop press")
                             .arg(sound.start)
                             .arg(sound.end)
                             .arg(beeps.first())
                             .arg(beeps.last())
                             .arg(firstAfterPress, 0, 'f', 1)
                             .arg(lastBeforePress, 0, 'f', 1);
    QVERIFY2(slowBuild || firstAfterPress <= 100, qPrintable(QString::number(firstAfterPress)));
    QVERIFY2(slowBuild || lastBeforePress <= 100, qPrintable(QString::number(lastBeforePress)));
}

TARNOVEX_WINDOW_TEST_MAIN(TestRecordingSound)
#include "tst_recordingsound.moc"

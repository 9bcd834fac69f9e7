// The microphone of a recording pulled out while it runs, and a recording with no microphone at
// all: the picture goes on whole, the sound track as long as the picture and silent after the
// pull (never the sound of another microphone), the window says so once, and the next
// recording works.
#include "microphonelossnotice.h"
#include "recordingprobe.h"

#include <cmath>

using namespace WindowProbe;
using namespace RecordingProbe;

namespace {
constexpr double oneFrame = 1.0 / 30;
// The sound encoder fills up its last frame (1152 samples at 44.1 kHz).
constexpr double lastSoundFrame = 1152.0 / 44100;
constexpr int decodedRate = 48000; // Hz, the sound decoded for its level
constexpr double loud = 2000; // RMS of a tone of amplitude 8000 is about 5700
constexpr double silent = 200; // RMS; the default microphone's tone would be about 11300

const QString chosenMicrophone = QStringLiteral("Tarnovex High Definition Mic (2)");

QList<QMessageBox *> notices(MainWindow *w, const QString &name)
{
    QList<QMessageBox *> found;
    for (QMessageBox *box : w->findChildren<QMessageBox *>()) {
        if (box->objectName() == name)
            found << box;
    }
    return found;
}

// The movie's first sound track as s16le mono samples at decodedRate.
QByteArray decodedSound(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                  QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-ac"),
                  QStringLiteral("1"), QStringLiteral("-ar"), QString::number(decodedRate),
                  QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    return ffmpeg.readAllStandardOutput();
}

// RMS of the decoded sound between two times of the sound track (seconds from its start).
double level(const QByteArray &sound, double from, double to)
{
    const auto *samples = reinterpret_cast<const qint16 *>(sound.constData());
    const qsizetype count = sound.size() / 2;
    const qsizetype first = qBound<qsizetype>(0, qsizetype(from * decodedRate), count);
    const qsizetype last = qBound<qsizetype>(first, qsizetype(to * decodedRate), count);
    if (last <= first)
        return -1;
    double sum = 0;
    for (qsizetype i = first; i < last; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(last - first));
}

QString times(const Movie &movie)
{
    return QStringLiteral("pictures %1 to %2 s, sound %3 to %4 s")
        .arg(movie.video.start)
        .arg(movie.video.start + movie.video.duration)
        .arg(movie.audio.start)
        .arg(movie.audio.start + movie.audio.duration);
}

// The sound track starts and ends with the picture track.
bool soundFitsPicture(const Movie &movie)
{
    return qAbs(movie.audio.start - movie.video.start) <= oneFrame
        && qAbs(movie.audio.start + movie.audio.duration - movie.video.start - movie.video.duration)
        <= oneFrame + lastSoundFrame;
}

// The module that makes the bench's own microphone a source (module-remap-source).
QString defaultMicrophoneModule()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    if (!pactl.waitForFinished(10000))
        return {};
    const QString wanted = QStringLiteral("source_name=") + TestBench::defaultMicrophone();
    const QStringList lines = QString::fromUtf8(pactl.readAllStandardOutput()).split(u'\n');
    for (const QString &line : lines) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() >= 3 && fields.at(1) == QLatin1String("module-remap-source")
            && fields.at(2).split(u' ').contains(wanted))
            return fields.at(0);
    }
    return {};
}
} // namespace

class TestMicrophoneLoss : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void microphonePulledDuringRecording();
    void noMicrophoneAtAll(); // last: it takes the bench's own microphone away

private:
    bool showWindow(); // the window, shown and idle on the camera
    // Records `ms` and stops with the key; the movie's path.
    QString recordFor(MainWindow *w, const QString &name, qint64 ms);

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> dir;
    QString root;
    QString cameraId;
};

void TestMicrophoneLoss::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()
                 && !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
             "ffprobe and ffmpeg (package ffmpeg) check the movies");
    QMediaDevices::videoInputs();
}

void TestMicrophoneLoss::init()
{
    dir = std::make_unique<QTemporaryDir>();
    root = makeStorageRoot(dir->path() + QStringLiteral("/Records"));
    cameraId = TestBench::plugCamera(camera);
    QVERIFY(TestBench::waitForVideoInput(camera));
}

void TestMicrophoneLoss::cleanup()
{
    window.reset();
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0, 20000));
}

bool TestMicrophoneLoss::showWindow()
{
    window = std::make_unique<MainWindow>();
    window->show();
    return QTest::qWaitForWindowExposed(window.get()) && idle(window.get());
}

QString TestMicrophoneLoss::recordFor(MainWindow *w, const QString &name, qint64 ms)
{
    if (!startRecording(w, name))
        return {};
    const QString path = w->currentMoviePath();
    if (!waitForRecordedMs(w, ms))
        return {};
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    if (!QTest::qWaitFor([w] { return w->isRecorderStopped(); }, 30000))
        return {};
    return path;
}

void TestMicrophoneLoss::microphonePulledDuringRecording()
{
    // A second microphone of ours, listed after the bench's own: the window chooses it.
    const QString added = TestBench::addMicrophone(chosenMicrophone);
    QVERIFY(!added.isEmpty());
    QVERIFY(TestBench::waitForAudioInput(chosenMicrophone));
    const quint64 keptBefore = MicrophoneLossNotice::keptStreamsSoFar();
    MessageBoxWatcher boxes;
    QVERIFY(showWindow());
    MainWindow *w = window.get();
    QCOMPARE(w->microphoneDevice().description(), chosenMicrophone);
    // The session's microphone stream is one PulseAudio may not move.
    QTRY_VERIFY_WITH_TIMEOUT(MicrophoneLossNotice::keptStreamsSoFar() > keptBefore, 10000);

    // The default microphone (where PulseAudio moves a stream whose source goes) is loud; the
    // chosen one carries a quieter tone of its own.
    QVERIFY(TestBench::feedMicrophone(TestBench::sineTone(1000, 40000, 16000)));
    QVERIFY(TestBench::feedMicrophone(TestBench::sineTone(440, 40000, 8000), added));
    const int lostBefore = framesMachineLost(cameraId);
    QVERIFY(startRecording(w, QStringLiteral("pulled")));
    const QString path = w->currentMoviePath();
    QVERIFY(waitForRecordedMs(w, 3000));
    const double pulledAt = w->activeRecorder()->duration() / 1000.0;
    TestBench::removeMicrophone(added);

    QTRY_COMPARE_WITH_TIMEOUT(notices(w, MicrophoneLossNotice::lostName).size(), 1, 10000);
    QVERIFY(!notices(w, MicrophoneLossNotice::lostName).first()->isActiveWindow());
    QVERIFY(recordingState(w)); // the recording goes on
    QVERIFY(!w->microphoneLevelSource()); // the meter does not show another microphone
    QVERIFY(waitForRecordedMs(w, qint64(pulledAt * 1000) + 3000));
    QVERIFY(recordingState(w));
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 30000);
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(u'\n')));
    QCOMPARE(notices(w, MicrophoneLossNotice::lostName).size(), 1);

    const Movie movie = probe(path);
    const FrameGaps gaps = frameGaps(path);
    const int lostByCamera = framesMachineLost(cameraId) - lostBefore;
    qInfo().noquote() << describe(movie) << "|" << describe(gaps, lostByCamera) << "|"
                      << times(movie) << "| pulled at" << pulledAt << "s";
    QVERIFY2(playableH264(movie), qPrintable(describe(movie)));
    QVERIFY2(movie.hasAudio, qPrintable(describe(movie)));
    QVERIFY2(keepsDeliveredFrames(gaps, lostByCamera), qPrintable(describe(gaps, lostByCamera)));
    QVERIFY2(movie.video.duration >= pulledAt + 2.5, qPrintable(times(movie)));
    QVERIFY2(soundFitsPicture(movie), qPrintable(times(movie)));

    const QByteArray sound = decodedSound(path);
    QVERIFY(!sound.isEmpty());
    const double end = movie.audio.duration;
    const double before = level(sound, 0.5, pulledAt - 0.5);
    // The stream ends within a few tens of ms of the pull; the recorder's duration ran a little
    // ahead of the tracks at the start.
    const double after = level(sound, pulledAt + 0.7, end - 0.1);
    qInfo() << "sound level before the pull" << before << "after" << after;
    QVERIFY2(before > loud, qPrintable(QString::number(before)));
    QVERIFY2(after >= 0 && after < silent, qPrintable(QString::number(after)));

    // The next recording: the window has gone over to the microphone it would choose at a
    // start (the bench's own), with sound.
    QTRY_COMPARE_WITH_TIMEOUT(w->microphoneDevice().description(),
                              TestBench::defaultMicrophoneDescription(), 10000);
    QVERIFY(w->activeAudioInput());
    const QString next = recordFor(w, QStringLiteral("next"), 2500);
    QVERIFY(!next.isEmpty());
    const Movie nextMovie = probe(next);
    qInfo().noquote() << "next:" << describe(nextMovie) << "|" << times(nextMovie);
    QVERIFY2(playableH264(nextMovie), qPrintable(describe(nextMovie)));
    QVERIFY2(nextMovie.hasAudio, qPrintable(describe(nextMovie)));
    QVERIFY2(soundFitsPicture(nextMovie), qPrintable(times(nextMovie)));
    const double nextLevel = level(decodedSound(next), 0.3, nextMovie.audio.duration - 0.3);
    QVERIFY2(nextLevel > loud, qPrintable(QString::number(nextLevel)));
    QCOMPARE(notices(w, MicrophoneLossNotice::lostName).size(), 1);
    QVERIFY(notices(w, MicrophoneLossNotice::absentName).isEmpty());
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(u'\n')));
}

void TestMicrophoneLoss::noMicrophoneAtAll()
{
    // The bench's own microphone goes (a PC without one); nothing else is a microphone.
    const QString module = defaultMicrophoneModule();
    QVERIFY2(!module.isEmpty(), "the bench's microphone is a module-remap-source");
    QCOMPARE(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module}),
             0);
    QVERIFY(TestBench::waitForAudioInput(TestBench::defaultMicrophoneDescription(), false));
    MessageBoxWatcher boxes;
    QVERIFY(showWindow());
    MainWindow *w = window.get();
    QVERIFY(!w->activeAudioInput());
    QVERIFY(!w->microphoneLevelSource()); // no meter on PulseAudio's default source

    for (const QString &name : {QStringLiteral("first"), QStringLiteral("second")}) {
        const int lostBefore = framesMachineLost(cameraId);
        QVERIFY(startRecording(w, name));
        const QString path = w->currentMoviePath();
        QTRY_COMPARE_WITH_TIMEOUT(notices(w, MicrophoneLossNotice::absentName).size(), 1, 10000);
        QVERIFY(!notices(w, MicrophoneLossNotice::absentName).first()->isActiveWindow());
        QVERIFY(waitForRecordedMs(w, 3000));
        const double keys = w->activeRecorder()->duration() / 1000.0;
        QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 30000);
        QCOMPARE(notices(w, MicrophoneLossNotice::absentName).size(), 1); // once a recording
        const Movie movie = probe(path);
        const FrameGaps gaps = frameGaps(path);
        const int lostByCamera = framesMachineLost(cameraId) - lostBefore;
        qInfo().noquote() << name << describe(movie) << "|" << describe(gaps, lostByCamera);
        QVERIFY2(playableH264(movie), qPrintable(describe(movie)));
        QVERIFY2(!movie.hasAudio, qPrintable(describe(movie)));
        QVERIFY2(keepsDeliveredFrames(gaps, lostByCamera),
                 qPrintable(describe(gaps, lostByCamera)));
        QVERIFY2(coversRecordedTime(movie.video.duration, keys, lostByCamera),
                 qPrintable(describe(movie)));
        QVERIFY(qtPlayerPlays(path));
        notices(w, MicrophoneLossNotice::absentName).first()->close(); // the user's OK
        QTRY_VERIFY_WITH_TIMEOUT(notices(w, MicrophoneLossNotice::absentName).isEmpty(), 30000);
    }
    QVERIFY(notices(w, MicrophoneLossNotice::lostName).isEmpty());
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(u'\n')));
}

TARNOVEX_WINDOW_TEST_MAIN(TestMicrophoneLoss)
#include "tst_microphoneloss.moc"

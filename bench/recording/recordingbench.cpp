// A recording from a 1920x1080 30 fps MJPEG camera, measured from the press of the start key
// (F5) to the press of the stop key (F4) 10 s later, with the real window, its live view and the
// microphone running: frames lost at the start, at the stop and at each split, the frames lost
// when the program is killed (SIGKILL), frames kept of the 300 between the keys on all cores,
// pinned to two and on a busy PC (two cores, each shared with two processes that never rest),
// the movie's length against the time between the keys, bit rate and CPU time between the keys.
// The former encoder settings (a picture a thread, the preset's look-ahead) and the former
// backlog of a recording that falls behind (a second of pictures, 200 ms fragments) are measured
// beside the program's in every run.
//
//   tools/testbench/tarnovex-bench --xvfb -- build/bench/recording/tarnovex-recording-bench
//   [--long] [--settings] [--kills [N]]
//
// The default takes about three minutes, --long about twelve. --long adds Qt's default encoder and
// the split and the kill pinned to two cores and on the busy PC; --settings also tries the
// candidate x264 settings of the program's encoder, so the one that keeps every frame on two cores
// and compresses best can be chosen. --kills measures the kill alone, on all cores, pinned to two
// and on the busy PC, N times each (default 3), for the former encoder, the former backlog and the
// program's settings.
//
// Frame numbers come from the camera: the live view's frames carry its time stamps (frame n at
// n / 30 s), the movie's pictures their frame code (tools/testbench/framestamp.h) and the same
// time stamps, so "start +2" is the movie's first picture two frames after the one on screen at
// the start press, and "stop -1" its last picture one frame before the one on screen at the
// stop press ("stop +1": one frame after it, captured before the press but not shown yet).
#include "busymachine.h"
#include "benchprocess.h"
#include "framestamp.h"
#include "mainwindow.h"
#include "recordingelements.h"
#include "testbench.h"
#include "videodeviceproviders.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMediaRecorder>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTextStream>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <csignal>
#include <limits>
#include <memory>
#include <tuple>

namespace {

constexpr int recordSeconds = 10; // between the keys
constexpr int fps = 30;
constexpr int loopSeconds = 4; // the camera's frame codes repeat after 120 frames
constexpr int killAfterMs = 6500; // from the start press
constexpr qint64 splitLimitBytes = 800000; // a part every three seconds or so
constexpr int busyCores = 2;
constexpr int busyHogsPerCore = 2;

void processEventsFor(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The child: the real window on the bench camera and one recording between two key presses.
// Arguments: encoder settings ("qt", or "own PRESET TUNE SLICED LOOKAHEAD"), then
// machine=all|two|busy and mode=keys|split|kill. Prints one line:
// "shown-start N shown-end N keys S cpu S files PATH[|PATH...]"; a killed one prints its line
// (shown-end: the frame on screen at the kill, files: the movie being written) and dies.
int runChild(const QStringList &args)
{
    const QString machine = args.filter(QStringLiteral("machine=")).value(0).section(u'=', 1);
    const QString mode = args.filter(QStringLiteral("mode=")).value(0).section(u'=', 1);
    const QStringList encoderArgs
        = args.mid(0, args.indexOf(QRegularExpression(QStringLiteral("^(machine|mode|backlog)="))));
    if (args.contains(QLatin1String("backlog=former"))) {
        // Before the backlog was bounded in time: a second's worth of pictures waiting, the
        // encoding bin's own queue as Qt makes it, fragments of 200 ms.
        RecordingElements::setPictureBacklog({0, 0, false});
        RecordingElements::setFragmentDuration(200);
    }
    std::unique_ptr<TestBench::BusyMachine> pinned;
    if (machine != QLatin1String("all")) {
        pinned = std::make_unique<TestBench::BusyMachine>(
            busyCores, machine == QLatin1String("busy") ? busyHogsPerCore : 0);
        if (!pinned->running()) {
            qWarning().noquote() << "cannot pin:" << pinned->whyNot();
            return 4;
        }
    }
    if (encoderArgs.value(0) == QLatin1String("qt")) {
        RecordingElements::setOwnElementsEnabled(false);
    } else {
        RecordingElements::EncoderSettings settings;
        settings.speedPreset = encoderArgs.value(1, settings.speedPreset);
        settings.tune = encoderArgs.value(2, settings.tune);
        if (settings.tune == QLatin1String("none"))
            settings.tune.clear();
        settings.slicedThreads
            = encoderArgs.value(3, QString::number(settings.slicedThreads)).toInt();
        settings.lookaheadFrames
            = encoderArgs.value(4, QString::number(settings.lookaheadFrames)).toInt();
        RecordingElements::setEncoderSettings(settings);
    }
    const QString root = QDir::homePath() + QStringLiteral("/bench-") + args.join(u'-');
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/Movie"));
    QDir().mkpath(root + QStringLiteral("/Image"));
    QSettings().setValue(QStringLiteral("filePreviewPanel/storageLocation"), root);

    qint64 shown = -1; // the camera's frame number on screen (outlives the window)
    MainWindow window;
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window, 20000))
        qWarning() << "the window is not active: the keys may not reach it";
    QElapsedTimer waited;
    waited.start();
    while (!window.isCameraActive() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!window.isCameraActive() || !window.liveSink()) {
        qWarning() << "no camera";
        return 2;
    }
    QObject::connect(window.liveSink(), &QVideoSink::videoFrameChanged, &window,
                     [&shown](const QVideoFrame &f) {
                         if (f.isValid() && f.startTime() >= 0)
                             shown = qRound64(f.startTime() * fps / 1e6);
                     });
    if (mode == QLatin1String("split"))
        window.setSizeLimitBytesForTest(splitLimitBytes);
    window.findChild<QLineEdit *>(QStringLiteral("InformationFileNameEdit"))
        ->setText(QStringLiteral("bench"));
    // The live view runs for a moment first, as a user sees it (the camera makes its picture
    // loop first: seconds on two cores).
    waited.restart();
    while (shown < 0 && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    processEventsFor(2000);

    const qint64 shownAtStart = shown;
    const double cpuAtStart = BenchProcess::cpuSeconds();
    QElapsedTimer betweenKeys;
    QTest::keyClick(&window, Qt::Key_F5);
    betweenKeys.start();
    QTextStream out(stdout);
    if (mode == QLatin1String("kill")) {
        processEventsFor(killAfterMs);
        out << "shown-start " << shownAtStart << " shown-end " << shown << " keys "
            << betweenKeys.elapsed() / 1000.0 << " cpu " << BenchProcess::cpuSeconds() - cpuAtStart
            << " files " << window.currentMoviePath() << Qt::endl;
        raise(SIGKILL);
    }
    processEventsFor(recordSeconds * 1000);
    const qint64 shownAtStop = shown;
    QTest::keyClick(&window, Qt::Key_F4);
    const double keys = betweenKeys.elapsed() / 1000.0;
    const double cpu = BenchProcess::cpuSeconds() - cpuAtStart;
    waited.restart();
    while (!window.isRecorderStopped() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QStringList movies;
    for (const QString &f : QDir(root + QStringLiteral("/Movie"))
                                .entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name))
        movies << root + QStringLiteral("/Movie/") + f;
    out << "shown-start " << shownAtStart << " shown-end " << shownAtStop << " keys " << keys
        << " cpu " << cpu << " files " << movies.join(u'|') << Qt::endl;
    return movies.isEmpty() ? 3 : 0;
}

struct Part
{
    QList<double> pts; // the pictures' time stamps, seconds, sorted
    qint64 bytes = 0;
    int firstCode = -1, lastCode = -1; // frame codes of the first and the last picture
};

Part readPart(const QString &file)
{
    Part part;
    part.bytes = QFileInfo(file).size();
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                   QStringLiteral("packet=pts_time"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), file});
    ffprobe.waitForFinished(120000);
    for (const QByteArray &line : ffprobe.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const double t = line.trimmed().toDouble(&ok);
        if (ok)
            part.pts << t;
    }
    std::sort(part.pts.begin(), part.pts.end());
    // The code the first and the last picture carry, from the first and the last readable one
    // near them, counted back by the time stamps (which keep the camera's).
    const int loop = TestBench::loopFrames(fps, loopSeconds);
    constexpr int near = 8;
    const QList<int> first = TestBench::firstFrameIndices(file, near);
    for (qsizetype i = 0; i < first.size() && i < part.pts.size() && part.firstCode < 0; ++i) {
        if (first.at(i) >= 0) {
            const int steps = int(qRound64((part.pts.at(i) - part.pts.first()) * fps));
            part.firstCode = ((first.at(i) - steps) % loop + loop) % loop;
        }
    }
    const QList<int> last = TestBench::lastFrameIndices(file, near);
    for (qsizetype i = last.size() - 1; i >= 0 && part.lastCode < 0; --i) {
        const qsizetype at = part.pts.size() - last.size() + i;
        if (last.at(i) >= 0 && at >= 0) {
            const int steps = int(qRound64((part.pts.last() - part.pts.at(at)) * fps));
            part.lastCode = (last.at(i) + steps) % loop;
        }
    }
    return part;
}

// Frames from `from` to `to` in the camera's loop, negative when `to` comes first.
int signedSteps(int from, int to)
{
    const int loop = TestBench::loopFrames(fps, loopSeconds);
    if (from < 0 || to < 0)
        return std::numeric_limits<int>::min();
    const int steps = TestBench::loopSteps(from % loop, to % loop, loop);
    return steps > loop / 2 ? steps - loop : steps;
}

QString frames(int steps)
{
    return steps == std::numeric_limits<int>::min() ? QStringLiteral("?")
                                                    : QString::asprintf("%+d", steps);
}

struct Run
{
    QString label;
    QStringList encoderArgs;
};

const QString machineLabel(const QString &machine)
{
    if (machine == QLatin1String("two"))
        return QStringLiteral("2 cores");
    if (machine == QLatin1String("busy"))
        return QStringLiteral("busy PC");
    return QStringLiteral("all cores");
}

void measure(QTextStream &out, const Run &run, const QString &machine, const QString &mode)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args {QStringLiteral("--child")};
    args << run.encoderArgs << QStringLiteral("machine=") + machine
         << QStringLiteral("mode=") + mode;
    child.start(QCoreApplication::applicationFilePath(), args);
    const bool finished = child.waitForFinished(180000);
    if (!finished) {
        child.kill(); // a recording that never finished: Qt's own elements hang on a lagging stop
        child.waitForFinished(20000);
    }
    const QString result = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    const QStringList words = result.section(u'\n', -1).split(u' ');
    const auto value = [&words](const char *key) {
        const qsizetype at = words.indexOf(QLatin1String(key));
        return at >= 0 ? words.value(at + 1) : QString();
    };
    const QString head = QStringLiteral("%1 %2 %3")
                             .arg(run.label, -36)
                             .arg(machineLabel(machine), -9)
                             .arg(mode, -5);
    const QStringList files = value("files").split(u'|', Qt::SkipEmptyParts);
    if (!finished) {
        out << head << " did not finish within 180 s" << Qt::endl;
        return;
    }
    if (files.isEmpty()) {
        out << head << " failed (exit " << child.exitCode() << ")" << Qt::endl;
        return;
    }
    const qint64 shownStart = value("shown-start").toLongLong();
    const qint64 shownEnd = value("shown-end").toLongLong();
    const double keys = value("keys").toDouble();
    QList<Part> parts;
    for (const QString &f : files)
        parts << readPart(f);
    int kept = 0;
    double movieSeconds = 0;
    qint64 bytes = 0;
    QStringList splits;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const Part &p = parts.at(i);
        kept += int(p.pts.size());
        bytes += p.bytes;
        if (!p.pts.isEmpty())
            movieSeconds += p.pts.last() - p.pts.first() + 1.0 / fps;
        if (i > 0) {
            const int steps = signedSteps(parts.at(i - 1).lastCode, p.firstCode);
            splits << (steps == std::numeric_limits<int>::min() ? frames(steps)
                                                                : QString::number(steps - 1));
        }
    }
    const Part &first = parts.first();
    const Part &last = parts.last();
    const int atStart = signedSteps(int(shownStart), first.firstCode);
    QString line = head + QStringLiteral(" start %1").arg(frames(atStart), -4);
    if (mode == QLatin1String("kill") && atStart == std::numeric_limits<int>::min()) {
        line += QStringLiteral(" killed after %1 s: no readable frame code").arg(keys, 0, 'f', 2);
    } else if (mode == QLatin1String("kill")) {
        // The last picture that decodes, counted on from the first by its time stamp (frame
        // codes repeat every loop; the time stamps keep the camera's).
        const double pts = last.pts.isEmpty() ? 0 : last.pts.last() - last.pts.first();
        const qint64 lastFrame = shownStart + atStart + qRound64(pts * fps);
        const bool codeAgrees = last.lastCode < 0
            || lastFrame % TestBench::loopFrames(fps, loopSeconds) == last.lastCode;
        line += QStringLiteral(" killed after %1 s: %2 frames (%3 s) lost%4")
                    .arg(keys, 0, 'f', 2)
                    .arg(shownEnd - lastFrame)
                    .arg((shownEnd - lastFrame) / double(fps), 0, 'f', 2)
                    .arg(codeAgrees ? QString() : QStringLiteral(" [frame code disagrees]"));
    } else {
        line += QStringLiteral(" stop %1 kept %2 of %3, movie %4 s for %5 s between the keys")
                    .arg(frames(signedSteps(int(shownEnd), last.lastCode)), 3)
                    .arg(kept, 3)
                    .arg(qRound(keys * fps))
                    .arg(movieSeconds, 5, 'f', 2)
                    .arg(keys, 5, 'f', 2);
        if (!splits.isEmpty())
            line += QStringLiteral(", %1 parts, lost at the splits: %2")
                        .arg(parts.size())
                        .arg(splits.join(QStringLiteral(", ")));
        line += QStringLiteral(", %1 Mbit/s, CPU %2 s")
                    .arg(movieSeconds > 0 ? bytes * 8 / movieSeconds / 1e6 : 0, 0, 'f', 2)
                    .arg(value("cpu").toDouble(), 0, 'f', 1);
    }
    out << line << Qt::endl;
    for (const QString &f : files)
        QFile::remove(f);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    startVideoDeviceProviders();
    QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--child"))
        return runChild(args.mid(1));

    if (!TestBench::available()) {
        qWarning("Run inside tools/testbench/tarnovex-bench.");
        return 1;
    }
    const bool longRun = args.contains(QLatin1String("--long"));
    const qsizetype killsAt = args.indexOf(QLatin1String("--kills"));
    const int kills
        = killsAt < 0 ? 0 : qMax(1, args.value(killsAt + 1, QStringLiteral("3")).toInt());
    // The program's camera: MJPEG 1920x1080 at 30 fps first.
    TestBench::CameraOptions options;
    options.loopSeconds = loopSeconds;
    TestBench::plugCamera(QStringLiteral("Tarnovex Full HD Camera"),
                          TestBench::defaultCameraFormats(), options);
    if (!TestBench::waitForVideoInputs(1))
        return 1;

    QTextStream out(stdout);
    out << "1920x1080 MJPEG 30 fps camera, live view and microphone running; frames counted "
           "from the start key to the stop key "
        << recordSeconds << " s later (start +N: the movie's first picture N frames after the "
        << "one on screen at the press; stop -N / +N: its last N frames before / after the one "
        << "on screen at the stop press); "
        << "busy PC: " << busyCores << " cores, " << busyHogsPerCore << " busy processes on each"
        << Qt::endl;
    // preset, tune, sliced threads (1) or a picture a thread (0), look-ahead (-1: the preset's)
    const auto ownArgs = [](const QString &preset, const QString &tune, bool sliced,
                            int lookahead) -> QStringList {
        return QStringList {QStringLiteral("own"), preset,
                            tune.isEmpty() ? QStringLiteral("none") : tune,
                            QString::number(int(sliced)), QString::number(lookahead)};
    };
    const auto ownLabel
        = [](const QString &preset, const QString &tune, bool sliced, int lookahead) -> QString {
        return preset + QLatin1Char(' ') + (tune.isEmpty() ? QStringLiteral("no tune") : tune)
            + (sliced ? QStringLiteral(" sliced") : QStringLiteral(" frame-thr"))
            + (lookahead < 0 ? QString() : QStringLiteral(" la") + QString::number(lookahead));
    };
    const RecordingElements::EncoderSettings own;
    QList<Run> runs {
        // Before the encoder's delay was bounded: a picture a thread, the preset's look-ahead.
        {QStringLiteral("former (") + ownLabel(QStringLiteral("veryfast"), {}, false, -1)
             + QLatin1Char(')'),
         ownArgs(QStringLiteral("veryfast"), {}, false, -1)},
        // The program's encoder before the pictures on their way to the muxer were bounded in
        // time (today's backlog).
        {QStringLiteral("Tarnovex, former backlog"),
         ownArgs(own.speedPreset, own.tune, own.slicedThreads, own.lookaheadFrames)
             << QStringLiteral("backlog=former")},
        {QStringLiteral("Tarnovex (")
             + ownLabel(own.speedPreset, own.tune, own.slicedThreads, own.lookaheadFrames)
             + QLatin1Char(')'),
         ownArgs(own.speedPreset, own.tune, own.slicedThreads, own.lookaheadFrames)}};
    if (longRun)
        runs.prepend({QStringLiteral("Qt default (x264enc, medium)"), {QStringLiteral("qt")}});
    if (args.contains(QLatin1String("--settings"))) {
        const QList<std::tuple<QString, QString, bool, int>> candidates {
            {QStringLiteral("veryfast"), {}, true, 0},
            {QStringLiteral("veryfast"), {}, true, 10},
            {QStringLiteral("superfast"), {}, true, 5},
            {QStringLiteral("faster"), {}, true, 5},
            {QStringLiteral("veryfast"), QStringLiteral("zerolatency"), true, -1}};
        for (const auto &[preset, tune, sliced, lookahead] : candidates) {
            runs.append({QStringLiteral("candidate ") + ownLabel(preset, tune, sliced, lookahead),
                         ownArgs(preset, tune, sliced, lookahead)});
        }
    }
    const QStringList machines {QStringLiteral("all"), QStringLiteral("two"),
                                QStringLiteral("busy")};
    for (const Run &run : std::as_const(runs)) {
        if (kills > 0) {
            for (const QString &machine : machines) {
                for (int i = 0; i < kills; ++i)
                    measure(out, run, machine, QStringLiteral("kill"));
            }
            continue;
        }
        for (const QString &machine : machines)
            measure(out, run, machine, QStringLiteral("keys"));
        for (const QString &machine : machines) {
            if (machine == QLatin1String("all") || longRun) {
                measure(out, run, machine, QStringLiteral("split"));
                measure(out, run, machine, QStringLiteral("kill"));
            }
        }
    }
    return 0;
}

// Frames kept of 300, bit rate and CPU time of a 10 s recording from a 1920x1080 30 fps MJPEG
// camera with the live view running: Qt's default H.264 encoder (the baseline) and the
// program's own, each on all cores and pinned to two (taskset -c 0,1), in one run.
//
//   tools/testbench/tarnovex-bench -- build/bench/recording/tarnovex-recording-bench [--settings]
//
// --settings also tries the candidate x264 settings of the program's encoder, so the one that
// keeps every frame on two cores and compresses best can be chosen. The former settings (a
// picture a thread, the preset's look-ahead: 16 pictures held on two cores, 35 on fifteen)
// are measured beside the program's in every run.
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
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <sys/resource.h>

#include <tuple>

namespace {

constexpr int recordSeconds = 10;

// The child: the real window on the bench camera, one 10 s recording, then prints
// "cpu <seconds> file <path>".
int runChild(const QStringList &args)
{
    const QString encoder = args.value(0);
    if (encoder == QLatin1String("qt")) {
        RecordingElements::setOwnElementsEnabled(false);
    } else {
        RecordingElements::EncoderSettings settings;
        settings.speedPreset = args.value(1, settings.speedPreset);
        settings.tune = args.value(2, settings.tune);
        if (settings.tune == QLatin1String("none"))
            settings.tune.clear();
        settings.slicedThreads = args.value(3, QString::number(settings.slicedThreads)).toInt();
        settings.lookaheadFrames = args.value(4, QString::number(settings.lookaheadFrames)).toInt();
        RecordingElements::setEncoderSettings(settings);
    }
    const QString root = QDir::homePath() + QStringLiteral("/bench-") + args.join(QLatin1Char('-'));
    // Pinned and unpinned runs of the same settings share the folder: each starts empty.
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/Movie"));
    QSettings().setValue(QStringLiteral("filePreviewPanel/storageLocation"), root);

    MainWindow window;
    window.show();
    if (!window.isCameraActive()) {
        qWarning() << "no camera";
        return 2;
    }
    window.findChild<QLineEdit *>(QStringLiteral("InformationFileNameEdit"))
        ->setText(QStringLiteral("bench"));
    QEventLoop loop;
    // Let the live view run for a moment first, as a user would.
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    window.captureVideo();
    // 10 s by the clock from the recording's first frame, as a user times it.
    QElapsedTimer waited;
    waited.start();
    while ((!window.activeRecorder() || window.activeRecorder()->duration() <= 0)
           && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    waited.restart();
    while (waited.elapsed() < recordSeconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    window.captureVideo();
    // Finishing the file.
    waited.restart();
    while (!window.isRecorderStopped() && waited.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const QStringList movies
        = QDir(root + QStringLiteral("/Movie")).entryList({QStringLiteral("*.mp4")}, QDir::Files);
    QTextStream(stdout) << "cpu " << cpu << " file "
                        << (movies.isEmpty() ? QString()
                                             : root + QStringLiteral("/Movie/") + movies.first())
                        << Qt::endl;
    return movies.isEmpty() ? 3 : 0;
}

struct Probe
{
    int frames = -1;
    double seconds = 0;
    QString codec, pixelFormat;
};

Probe probe(const QString &file)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v:0"), QStringLiteral("-count_frames"),
                   QStringLiteral("-show_entries"),
                   QStringLiteral("stream=codec_name,pix_fmt,nb_read_frames:format=duration"),
                   QStringLiteral("-of"), QStringLiteral("default=nw=1"), file});
    ffprobe.waitForFinished(60000);
    Probe p;
    const QStringList lines
        = QString::fromUtf8(ffprobe.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString key = line.section(QLatin1Char('='), 0, 0);
        const QString value = line.section(QLatin1Char('='), 1);
        if (key == QLatin1String("codec_name"))
            p.codec = value;
        else if (key == QLatin1String("pix_fmt"))
            p.pixelFormat = value;
        else if (key == QLatin1String("nb_read_frames"))
            p.frames = value.toInt();
        else if (key == QLatin1String("duration"))
            p.seconds = value.toDouble();
    }
    return p;
}

void measure(QTextStream &out, const QString &label, const QStringList &childArgs, bool pinned)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args {QStringLiteral("--child")};
    args << childArgs;
    if (pinned) {
        args.prepend(QCoreApplication::applicationFilePath());
        args.prepend(QStringLiteral("0,1"));
        args.prepend(QStringLiteral("-c"));
        child.start(QStringLiteral("taskset"), args);
    } else {
        child.start(QCoreApplication::applicationFilePath(), args);
    }
    child.waitForFinished(120000);
    const QString result = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    const QStringList words = result.section(QLatin1Char('\n'), -1).split(QLatin1Char(' '));
    const double cpu = words.value(1).toDouble();
    const QString file = words.value(3);
    if (file.isEmpty()) {
        out << QStringLiteral("%1 %2 failed (exit %3)")
                   .arg(label, -44)
                   .arg(pinned ? QStringLiteral("2 cores  ") : QStringLiteral("all cores"))
                   .arg(child.exitCode())
            << Qt::endl;
        return;
    }
    const Probe p = probe(file);
    const double megabits = p.seconds > 0 ? QFileInfo(file).size() * 8 / p.seconds / 1e6 : 0;
    out << QStringLiteral("%1 %2 %3 of 300 frames, %4 Mbit/s, CPU %5 s  (%6 %7, %8 s)")
               .arg(label, -44)
               .arg(pinned ? QStringLiteral("2 cores  ") : QStringLiteral("all cores"))
               .arg(p.frames, 4)
               .arg(megabits, 5, 'f', 2)
               .arg(cpu, 5, 'f', 1)
               .arg(p.codec, p.pixelFormat)
               .arg(p.seconds, 0, 'f', 2)
        << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    startVideoDeviceProviders();
    QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--child"))
        return runChild(args.mid(1));

    if (!TestBench::available()) {
        qWarning("Run inside tools/testbench/tarnovex-bench.");
        return 1;
    }
    // The program's camera: MJPEG 1920x1080 at 30 fps first.
    TestBench::plugCamera(QStringLiteral("Tarnovex Full HD Camera"));
    if (!TestBench::waitForVideoInputs(1))
        return 1;

    QTextStream out(stdout);
    out << "10 s recordings, 1920x1080 MJPEG 30 fps camera, live view running" << Qt::endl;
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
    QList<std::pair<QString, QStringList>> runs {
        {QStringLiteral("Qt default (x264enc, medium)"), {QStringLiteral("qt")}},
        {QStringLiteral("Tarnovex (")
             + ownLabel(own.speedPreset, own.tune, own.slicedThreads, own.lookaheadFrames)
             + QLatin1Char(')'),
         ownArgs(own.speedPreset, own.tune, own.slicedThreads, own.lookaheadFrames)},
        // Before the encoder's delay was bounded: a picture a thread, the preset's look-ahead.
        {QStringLiteral("former (") + ownLabel(QStringLiteral("veryfast"), {}, false, -1)
             + QLatin1Char(')'),
         ownArgs(QStringLiteral("veryfast"), {}, false, -1)}};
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
    for (const auto &run : runs) {
        measure(out, run.first, run.second, false);
        measure(out, run.first, run.second, true);
    }
    return 0;
}

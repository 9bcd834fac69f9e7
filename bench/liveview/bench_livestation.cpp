// The station on two cores: the real window on the bench's 1920x1080 30 fps MJPEG camera (the
// moving picture, a camera's timing) pinned to two cores, beside a gst-launch pipeline doing the
// same job on the same two cores in the same run (the bench's camera element, jpegdec,
// videoconvert, videoscale to the size the window shows, fakesink synchronised to the clock
// with QoS: ximagesink is not installed here; while recording, a tee to
// x264enc veryfast/zerolatency and mp4mux as well). Prints CPU ms per frame shown (live view
// alone; while recording), frames shown per second while recording, the frames in the file of
// those the camera delivered from press to stop (and, by the frame code, where the missing ones
// went), and resident memory after the live phase and at the end of the recording.
//
//   tools/testbench/tarnovex-bench --xvfb -- build/bench/liveview/tarnovex-livestation-bench
//       [--long] [--live-only [--runs N]] [--cores A,B]
//
// Short by default (5 s live, 10 s recording); --long: 10 s live, 60 s recording; --live-only:
// the live view alone (10 s), no recording, N times (1 by default) with the pipeline in turns,
// and the medians. The two cores are the last two this process may use unless --cores names
// them.
#include "benchprocess.h"
#include "framestamp.h"
#include "liveframegeometry.h"
#include "mainwindow.h"
#include "recordinglagwatch.h"
#include "testbench.h"
#include "videodeviceproviders.h"
#include "windowprobe.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMediaRecorder>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTextStream>
#include <QTimer>
#include <QVideoSink>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace BenchProcess;
using WindowProbe::PaintCounter;

namespace {

const QString cameraName = QStringLiteral("Tarnovex Full HD Camera");
constexpr double frameUs = 1e6 / 30;

int fileFrames(const QString &file)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v:0"), QStringLiteral("-count_frames"),
                   QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"),
                   QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), file});
    ffprobe.waitForFinished(120000);
    bool ok = false;
    const int frames = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? frames : -1;
}

// Where the camera's frames from the press to the stop went: frames captured after the one
// shown at the press before the file's first, missing between the file's frames, and after
// the file's last up to the one shown at the stop (by the frame code, within one loop).
struct FrameAccount
{
    int atStart = -1;
    int inside = -1;
    int atEnd = -1;
};

FrameAccount accountFrames(int pressIndex, int stopIndex, const QList<int> &file, int loop)
{
    FrameAccount account;
    if (file.isEmpty() || file.first() < 0 || file.last() < 0)
        return account;
    // Steps of more than half a loop are the other way round: the file starts before the frame
    // shown at the press, or ends after the one shown at the stop.
    auto ahead = [loop](int from, int to) {
        const int steps = TestBench::loopSteps(from, to, loop);
        return steps > loop / 2 ? 0 : steps;
    };
    if (pressIndex >= 0)
        account.atStart = std::max(0, ahead(pressIndex, file.first()) - 1);
    if (stopIndex >= 0)
        account.atEnd = ahead(file.last(), stopIndex);
    account.inside = 0;
    for (qsizetype i = 1; i < file.size(); ++i) {
        const int steps = TestBench::loopSteps(file[i - 1], file[i], loop);
        if (steps > 1)
            account.inside += steps - 1;
    }
    return account;
}

// The loop index of a live frame at the camera's size, -1 when unreadable.
int liveFrameIndex(QVideoFrame frame)
{
    return frame.isValid() ? TestBench::frameIndex(frame.toImage()) : -1;
}

// CPU ms of each thread of this process so far, by thread id: name and time.
QMap<int, QPair<QString, double>> threadTimes()
{
    QMap<int, QPair<QString, double>> times;
    const long ticks = sysconf(_SC_CLK_TCK);
    for (const QString &tid :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const int open = line.indexOf('('), close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        times[tid.toInt()]
            = {QString::fromUtf8(line.mid(open + 1, close - open - 1)),
               (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / ticks};
    }
    return times;
}

// With LIVESTATION_THREADS set: the threads that took most CPU since `before`.
void printThreads(const char *phase, const QMap<int, QPair<QString, double>> &before)
{
    if (!qEnvironmentVariableIsSet("LIVESTATION_THREADS"))
        return;
    QList<QPair<double, QString>> used;
    const auto after = threadTimes();
    for (auto it = after.begin(); it != after.end(); ++it)
        used << qMakePair(it->second - before.value(it.key()).second, it->first);
    std::sort(used.begin(), used.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    std::fprintf(stderr, "%s, CPU ms by thread:", phase);
    for (int i = 0; i < std::min<int>(10, used.size()); ++i)
        std::fprintf(stderr, " %s %.0f;", qPrintable(used[i].second), used[i].first);
    std::fprintf(stderr, "\n");
}

// The program, in the pinned child: prints "key value" lines.
int runProgram(const QString &cameraId, int liveSeconds, int recordSeconds)
{
    const QString root = QDir::homePath() + QStringLiteral("/livestation-bench");
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/Movie"));
    QSettings().setValue(QStringLiteral("filePreviewPanel/storageLocation"), root);

    MainWindow window;
    window.show();
    window.findChild<QLineEdit *>(QStringLiteral("InformationFileNameEdit"))
        ->setText(QStringLiteral("station"));
    QWidget *live = window.findChild<QWidget *>(QStringLiteral("CameraViewfinder"));
    PaintCounter counter(live);
    runEvents(30000,
              [&] { return window.liveSink() && window.liveSink()->videoFrame().isValid(); });
    runEvents(3000); // the pipeline settles
    if (!window.liveSink() || !window.liveSink()->videoFrame().isValid()) {
        std::fprintf(stderr, "no live picture\n");
        return 1;
    }
    QTextStream out(stdout);
    out << "viewWidth " << live->width() << Qt::endl;
    out << "viewHeight " << live->height() << Qt::endl;

    int paints = counter.paints;
    double cpu = cpuSeconds(RUSAGE_SELF);
    auto threads = threadTimes();
    runEvents(liveSeconds * 1000);
    printThreads("live view alone", threads);
    out << "livePaints " << counter.paints - paints << Qt::endl;
    out << "liveCpu " << cpuSeconds(RUSAGE_SELF) - cpu << Qt::endl;
    out << "liveMiB " << residentMiB() << Qt::endl;
    if (recordSeconds <= 0) {
        out << "fileFrames 0" << Qt::endl;
        return 0;
    }

    // The camera's newest picture so far, by its capture time stamp.
    qint64 newest = 0;
    QObject::connect(
        window.liveSink(), &QVideoSink::videoFrameChanged, &window,
        [&newest](const QVideoFrame &frame) { newest = std::max(newest, frame.startTime()); });
    runEvents(1000);
    const int lostBefore = TestBench::lostFrames(cameraId);
    const quint64 droppedBefore = RecordingLagWatch::picturesLeftOut();
    const qint64 pressStamp = newest;
    const QVideoFrame pressFrame = window.liveSink()->videoFrame();
    window.captureVideo();
    paints = counter.paints;
    cpu = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    threads = threadTimes();
    runEvents(recordSeconds * 1000);
    printThreads("recording", threads);
    out << "recordPaints " << counter.paints - paints << Qt::endl;
    out << "recordCpu " << cpuSeconds(RUSAGE_SELF) - cpu << Qt::endl;
    out << "recordSeconds " << clock.elapsed() / 1000.0 << Qt::endl;
    out << "recordMiB " << residentMiB() << Qt::endl;
    const qint64 stopStamp = newest;
    const QVideoFrame stopFrame = window.liveSink()->videoFrame();
    window.captureVideo();
    runEvents(60000, [&] { return window.isRecorderStopped(); });
    runEvents(1000);
    // Captured after the frame shown at the press, up to the one shown at the stop: as many as
    // the camera captured between the two presses.
    out << "delivered " << qRound((stopStamp - pressStamp) / frameUs) << Qt::endl;
    out << "lost " << TestBench::lostFrames(cameraId) - lostBefore << Qt::endl;
    out << "dropped " << RecordingLagWatch::picturesLeftOut() - droppedBefore << Qt::endl;
    const int pressIndex = liveFrameIndex(pressFrame);
    const int stopIndex = liveFrameIndex(stopFrame);
    const QFileInfoList movies
        = QDir(root + QStringLiteral("/Movie")).entryInfoList({QStringLiteral("*.mp4")});
    int frames = 0;
    for (const QFileInfo &movie : movies)
        frames += std::max(0, fileFrames(movie.absoluteFilePath()));
    out << "fileFrames " << frames << Qt::endl;
    if (movies.size() == 1) {
        const FrameAccount account = accountFrames(
            pressIndex, stopIndex, TestBench::movieFrameIndices(movies.first().absoluteFilePath()),
            TestBench::loopFrames(30));
        out << "missingAtStart " << account.atStart << Qt::endl;
        out << "missingInside " << account.inside << Qt::endl;
        out << "missingAtEnd " << account.atEnd << Qt::endl;
    }
    QDir(root).removeRecursively();
    return 0;
}

QMap<QString, double> parse(const QString &text)
{
    QMap<QString, double> values;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() == 2)
            values[words[0]] = words[1].toDouble();
    }
    return values;
}

struct PipelineRun
{
    int frames = 0; // the camera's
    int rendered = -1;
    double cpu = 0; // s
    double mib = 0; // resident near the end
    int fileFrames = -1;
};

// gst-launch on the same cores: `frames` camera frames shown at `view`, optionally recorded.
PipelineRun runPipeline(const QString &cores, const QString &cameraId, int frames, QSize view,
                        const QString &movie)
{
    const QString show = QStringLiteral("videoconvert ! videoscale ! video/x-raw,width=%1,height=%2"
                                        " ! fakesink sync=true qos=true")
                             .arg(view.width())
                             .arg(view.height());
    QString description = QStringLiteral("tarnovexvcamsrc camera=%1 num-buffers=%2 ! jpegdec ! ")
                              .arg(cameraId)
                              .arg(frames);
    if (movie.isEmpty())
        description += show;
    else
        description += QStringLiteral("tee name=t ! queue ! ") + show
            + QStringLiteral(" t. ! queue ! videoconvert ! x264enc speed-preset=veryfast "
                             "tune=zerolatency bitrate=2000 ! mp4mux ! filesink location=")
            + movie;
    QStringList args {QStringLiteral("-c"), cores, QStringLiteral("gst-launch-1.0"),
                      QStringLiteral("-m"), QStringLiteral("-e")};
    args << QProcess::splitCommand(description);
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    child.start(QStringLiteral("taskset"), args);
    PipelineRun run;
    run.frames = frames;
    QDeadlineTimer deadline(frames * 200 + 30000);
    while (!child.waitForFinished(500) && !deadline.hasExpired()) {
        const double mib = residentMiB(child.processId());
        if (mib > 0)
            run.mib = mib;
    }
    run.cpu = cpuSeconds(RUSAGE_CHILDREN) - before;
    const QString log = QString::fromUtf8(child.readAll());
    if (qEnvironmentVariableIsSet("LIVESTATION_LOG"))
        std::fprintf(stderr, "%s\n", qPrintable(log.right(3000)));
    // Every picture the sink left out (late) is a QoS message.
    if (log.contains(QStringLiteral("Execution ended")))
        run.rendered = frames - int(log.count(QStringLiteral("(qos)")));
    if (!movie.isEmpty()) {
        run.fileFrames = fileFrames(movie);
        QFile::remove(movie);
    }
    return run;
}

// The pipeline's cost of `frames` frames apart from its start (the camera element makes its loop
// of pictures, x264 opens): a run of that many frames more than a start-only run, less that one.
PipelineRun measurePipeline(const QString &cores, const QString &cameraId, int frames, QSize view,
                            const QString &movie)
{
    constexpr int startFrames = 60;
    const PipelineRun start = runPipeline(cores, cameraId, startFrames, view, movie);
    PipelineRun run = runPipeline(cores, cameraId, startFrames + frames, view, movie);
    if (start.rendered < 0 || run.rendered < 0)
        return PipelineRun();
    run.cpu -= start.cpu;
    run.rendered -= start.rendered;
    return run;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The live view alone, `runs` times, the program and the pipeline taking turns to go first (so
// that neither always finds a quieter machine): CPU ms per frame shown of each run, then the
// medians. The figures move with the other work on the same cores; the medians of alternated
// runs move less.
int liveOnlyRuns(QTextStream &out, int runs, const std::function<QMap<QString, double>()> &program,
                 const std::function<PipelineRun(QSize)> &pipeline)
{
    QList<double> programMs, pipelineMs;
    QSize shown;
    for (int run = 0; run < runs; ++run) {
        PipelineRun alone;
        const bool pipelineFirst = run % 2 == 1 && shown.isValid();
        if (pipelineFirst)
            alone = pipeline(shown);
        const QMap<QString, double> p = program();
        if (p.isEmpty())
            return 1;
        const QSize view(int(p.value(QStringLiteral("viewWidth"))),
                         int(p.value(QStringLiteral("viewHeight"))));
        shown = livePictureRect(view.width(), view.height(), QSize(1920, 1080)).size();
        if (!pipelineFirst)
            alone = pipeline(shown);
        const double paints = p.value(QStringLiteral("livePaints"));
        const double ms = paints > 0 ? p.value(QStringLiteral("liveCpu")) * 1000 / paints : 0;
        const double pipeMs = alone.rendered > 0 ? alone.cpu * 1000 / alone.rendered : 0;
        programMs << ms;
        pipelineMs << pipeMs;
        out << QStringLiteral("  run %1 (%2 first): program %3 ms a frame (%4 frames shown), "
                              "pipeline %5 ms (%6 rendered), %7 x; resident MiB %8 / %9")
                   .arg(run + 1)
                   .arg(pipelineFirst ? QStringLiteral("pipeline") : QStringLiteral("program"))
                   .arg(ms, 0, 'f', 2)
                   .arg(int(paints))
                   .arg(pipeMs, 0, 'f', 2)
                   .arg(alone.rendered)
                   .arg(pipeMs > 0 ? ms / pipeMs : 0, 0, 'f', 2)
                   .arg(p.value(QStringLiteral("liveMiB")), 0, 'f', 1)
                   .arg(alone.mib, 0, 'f', 1)
            << Qt::endl;
    }
    const double programMedian = median(programMs);
    const double pipelineMedian = median(pipelineMs);
    const bool met = programMedian <= 1.3 * pipelineMedian;
    out << QStringLiteral("  CPU ms per frame shown, live view alone (medians of %1 runs): program "
                          "%2, pipeline %3, %4 x   target <= 1.3 x pipeline: %5")
               .arg(runs)
               .arg(programMedian, 0, 'f', 2)
               .arg(pipelineMedian, 0, 'f', 2)
               .arg(pipelineMedian > 0 ? programMedian / pipelineMedian : 0, 0, 'f', 2)
               .arg(met ? QStringLiteral("met") : QStringLiteral("NOT met"))
        << Qt::endl;
    return 0;
}

QString lastTwoCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    QList<int> cores;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
        if (CPU_ISSET(i, &set))
            cores << i;
    }
    if (cores.size() < 2)
        return QString::number(cores.value(0));
    return QStringLiteral("%1,%2").arg(cores[cores.size() - 2]).arg(cores.last());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    startVideoDeviceProviders();
    QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));
    const QStringList args = app.arguments().mid(1);
    if (!TestBench::available()) {
        std::fprintf(stderr, "run inside tools/testbench/tarnovex-bench --xvfb\n");
        return 2;
    }
    const bool longRun = args.contains(QStringLiteral("--long"));
    const bool liveOnly = args.contains(QStringLiteral("--live-only"));
    const int liveSeconds = longRun || liveOnly ? 10 : 5;
    const int recordSeconds = liveOnly ? 0 : longRun ? 60 : 10;
    if (args.value(0) == QLatin1String("--program"))
        return runProgram(args.value(1), liveSeconds, recordSeconds);
    const int coresAt = args.indexOf(QStringLiteral("--cores"));
    const QString cores = coresAt >= 0 ? args.value(coresAt + 1) : lastTwoCores();

    QMediaDevices::videoInputs();
    const QString cameraId = TestBench::plugCamera(cameraName, {{"MJPG", QSize(1920, 1080), 30}});
    if (cameraId.isEmpty() || !TestBench::waitForVideoInput(cameraName, true, 20000)) {
        std::fprintf(stderr, "camera did not appear\n");
        return 1;
    }

    QTextStream out(stdout);
    out << "The station on cores " << cores << ": 1920x1080 MJPEG 30 fps camera, " << liveSeconds
        << " s live, " << recordSeconds << " s recording" << Qt::endl;
    // One run of the program in the pinned child; its "key value" lines, empty when it failed.
    auto runProgramChild = [&]() -> QMap<QString, double> {
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList programArgs {QStringLiteral("-c"), cores};
        if (qEnvironmentVariableIsSet("LIVESTATION_WRAP"))
            programArgs << qEnvironmentVariable("LIVESTATION_WRAP");
        programArgs << QStringList {QCoreApplication::applicationFilePath(),
                                    QStringLiteral("--program"), cameraId};
        if (longRun)
            programArgs << QStringLiteral("--long");
        if (liveOnly)
            programArgs << QStringLiteral("--live-only");
        program.start(QStringLiteral("taskset"), programArgs);
        program.waitForFinished((liveSeconds + recordSeconds) * 1000 + 120000);
        const QString programOutput = QString::fromUtf8(program.readAllStandardOutput());
        if (qEnvironmentVariableIsSet("LIVESTATION_LOG"))
            std::fprintf(stderr, "%s\n", qPrintable(programOutput));
        const QMap<QString, double> values = parse(programOutput);
        if (program.exitCode() != 0 || !values.contains(QStringLiteral("fileFrames"))) {
            out << "the program's run failed (exit " << program.exitCode() << ")" << Qt::endl;
            return {};
        }
        return values;
    };
    if (liveOnly) {
        const int runsAt = args.indexOf(QStringLiteral("--runs"));
        return liveOnlyRuns(out, runsAt >= 0 ? std::max(1, args.value(runsAt + 1).toInt()) : 1,
                            runProgramChild, [&](QSize shown) {
                                return measurePipeline(cores, cameraId, liveSeconds * 30, shown,
                                                       QString());
                            });
    }
    const QMap<QString, double> p = runProgramChild();
    if (p.isEmpty())
        return 1;
    const QSize view(int(p.value(QStringLiteral("viewWidth"))),
                     int(p.value(QStringLiteral("viewHeight"))));
    const QSize shown = livePictureRect(view.width(), view.height(), QSize(1920, 1080)).size();

    const int liveFrames = liveSeconds * 30;
    const PipelineRun alone = measurePipeline(cores, cameraId, liveFrames, shown, QString());
    const QString movie = QDir::homePath() + QStringLiteral("/livestation-pipeline.mp4");
    const int recordFrames = recordSeconds * 30;
    const PipelineRun recording
        = liveOnly ? PipelineRun() : measurePipeline(cores, cameraId, recordFrames, shown, movie);

    auto perFrame = [](double cpu, double frames) {
        return frames > 0 ? cpu * 1000 / frames : 0;
    };
    const double liveMs
        = perFrame(p.value(QStringLiteral("liveCpu")), p.value(QStringLiteral("livePaints")));
    const double recordMs
        = perFrame(p.value(QStringLiteral("recordCpu")), p.value(QStringLiteral("recordPaints")));
    const double pipeLiveMs = perFrame(alone.cpu, alone.rendered);
    const double pipeRecordMs = perFrame(recording.cpu, recording.rendered);
    const double shownPerSecond = p.value(QStringLiteral("recordPaints"))
        / std::max(0.001, p.value(QStringLiteral("recordSeconds")));
    const int delivered = int(p.value(QStringLiteral("delivered")));
    const int kept = int(p.value(QStringLiteral("fileFrames")));
    // One figure of the program beside the pipeline's, and its target when it has one.
    auto row = [&out](const QString &what, const QString &program, const QString &pipeline,
                      const QString &target = QString(), bool met = true) {
        out << QStringLiteral("  %1 %2 %3").arg(what, -44).arg(program, 10).arg(pipeline, 10);
        if (!target.isEmpty())
            out << "   " << target << ": " << (met ? "met" : "NOT met");
        out << Qt::endl;
    };
    auto number = [](double value, int decimals) {
        return QString::number(value, 'f', decimals);
    };

    out << "view " << view.width() << "x" << view.height() << ", picture shown at " << shown.width()
        << "x" << shown.height() << Qt::endl;
    row(QString(), QStringLiteral("program"), QStringLiteral("pipeline"));
    row(QStringLiteral("CPU ms per frame shown, live view alone"), number(liveMs, 2),
        number(pipeLiveMs, 2), QStringLiteral("target <= 1.3 x pipeline"),
        liveMs <= 1.3 * pipeLiveMs);
    row(QStringLiteral("CPU ms per frame shown, while recording"), number(recordMs, 2),
        number(pipeRecordMs, 2), QStringLiteral("target <= 1.3 x pipeline"),
        recordMs <= 1.3 * pipeRecordMs);
    row(QStringLiteral("frames shown per second while recording"), number(shownPerSecond, 1),
        number(recording.rendered * 30.0 / std::max(1, recordFrames), 1),
        QStringLiteral("target >= 25"), shownPerSecond >= 25);
    row(QStringLiteral("frames in the file / camera delivered"),
        QStringLiteral("%1/%2").arg(kept).arg(delivered),
        QStringLiteral("%1/%2").arg(recording.fileFrames).arg(recording.frames),
        QStringLiteral("every frame (camera lost %1)").arg(int(p.value(QStringLiteral("lost")))),
        kept >= delivered);
    row(QStringLiteral("resident MiB after %1 s live").arg(liveSeconds),
        number(p.value(QStringLiteral("liveMiB")), 1), number(alone.mib, 1));
    row(QStringLiteral("resident MiB after %1 s recording").arg(recordSeconds),
        number(p.value(QStringLiteral("recordMiB")), 1), number(recording.mib, 1),
        QStringLiteral("target <= 250"), p.value(QStringLiteral("recordMiB")) <= 250);
    out << "  the file's missing frames: " << int(p.value(QStringLiteral("missingAtStart"), -1))
        << " after the press, " << int(p.value(QStringLiteral("missingInside"), -1))
        << " inside (the program dropped " << int(p.value(QStringLiteral("dropped")))
        << " for lagging), " << int(p.value(QStringLiteral("missingAtEnd"), -1))
        << " before the stop (-1: not read)" << Qt::endl;
    out << "  (pipeline, start excepted: frames rendered " << alone.rendered << " of " << liveFrames
        << " alone, " << recording.rendered << " of " << recordFrames << " while recording)"
        << Qt::endl;
    return 0;
}

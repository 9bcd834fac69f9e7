// Camera start: how long the real window takes from its start to the first picture it shows,
// and from a camera plugged in to its first picture, beside a gst-launch pipeline doing the same
// job (the bench camera, jpegdec, videoconvert, ximagesink) started the same way in the same
// run. Every run is a fresh process pinned to the same two cores; the parent only watches.
// Runs inside the test bench runner with an X display:
//
//   tools/testbench/tarnovex-bench --xvfb -- build/bench/camerastart/tarnovex-camerastart-bench
//       [--cpus A,B] [--runs N]
#include "gsttracinghook.h"
#include "mainwindow.h"
#include "testbench.h"
#include "videodeviceproviders.h"

#include <QApplication>
#include <QCamera>
#include <QDeadlineTimer>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QProcess>
#include <QTimer>
#include <QVideoSink>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <gst/gst.h>
#include <sched.h>

namespace {

const QString cameraName = QStringLiteral("Tarnovex Full HD Camera");
const QList<TestBench::CameraFormat> cameraFormats = TestBench::defaultCameraFormats();
constexpr int childTimeoutMs = 60000;

qint64 nowNs()
{
    return QDeadlineTimer::current().deadlineNSecs(); // CLOCK_MONOTONIC, the same in every process
}

// The calling thread's time on a CPU and waiting for one (ns), from the kernel's schedstat; a
// stretch of wall time less both is time the thread was blocked (a lock, a sleep, a disk).
struct ThreadTimes
{
    qint64 wallNs = nowNs();
    qint64 runNs = 0;
    qint64 queuedNs = 0;
    ThreadTimes()
    {
        if (FILE *file = std::fopen("/proc/thread-self/schedstat", "r")) {
            unsigned long long run = 0, queued = 0;
            if (std::fscanf(file, "%llu %llu", &run, &queued) == 2) {
                runNs = qint64(run);
                queuedNs = qint64(queued);
            }
            std::fclose(file);
        }
    }
    // "<wall> ms, on a CPU <run> ms, waiting for one <queued> ms, blocked <rest> ms" since `from`
    QByteArray since(const ThreadTimes &from) const
    {
        const qint64 wall = wallNs - from.wallNs, run = runNs - from.runNs,
                     queued = queuedNs - from.queuedNs;
        return QByteArray::number(wall / 1000000) + " ms: on a CPU "
            + QByteArray::number(run / 1000000) + " ms, waiting for one "
            + QByteArray::number(queued / 1000000) + " ms, blocked "
            + QByteArray::number((wall - run - queued) / 1000000) + " ms";
    }
};

// The first paint of the live view once the window's camera has delivered a picture.
class FirstPicture : public QObject
{
public:
    explicit FirstPicture(MainWindow *window)
        : window(window)
    {
        window->findChild<QWidget *>(QStringLiteral("CameraViewfinder"))->installEventFilter(this);
    }
    qint64 shownNs = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && shownNs < 0) {
            QCamera *camera = window->activeCamera();
            QVideoSink *sink = camera && camera->captureSession()
                ? camera->captureSession()->videoSink()
                : nullptr;
            if (sink && sink->videoFrame().isValid())
                shownNs = nowNs();
        }
        return false;
    }

private:
    MainWindow *window;
};

bool processUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// A camera of the same format shown once before the runs: the bench camera makes its picture
// loop for a format once per bench run (later processes read it), work no real camera puts on
// the host, so no run pays it. The warm-up camera is not one the window accepts.
bool warmUpPictureLoop()
{
    const QString id = TestBench::plugCamera(QStringLiteral("Bench Warm-up Camera"), cameraFormats);
    if (!TestBench::waitForVideoInput(QStringLiteral("Bench Warm-up Camera"), true, 20000))
        return false;
    const QCameraDevice device = TestBench::videoInput(QStringLiteral("Bench Warm-up Camera"));
    bool seen = false;
    {
        QMediaCaptureSession session;
        QVideoSink sink;
        session.setVideoSink(&sink);
        QCamera camera(device);
        for (const QCameraFormat &format : device.videoFormats()) {
            if (format.pixelFormat() == QVideoFrameFormat::Format_Jpeg
                && format.resolution() == QSize(1920, 1080))
                camera.setCameraFormat(format);
        }
        session.setCamera(&camera);
        camera.start();
        QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&seen] { seen = true; });
        processUntil([&] { return seen; }, 20000);
        camera.stop();
    }
    TestBench::unplugCamera(id);
    TestBench::waitForVideoInput(QStringLiteral("Bench Warm-up Camera"), false, 20000);
    return seen;
}

// The camera's own steps in the child, from GStreamer's tracing hooks (any thread): the first
// caps query of the camera's source (its negotiation begins), its caps event (the stream start's
// cost paid), its first buffer, and the first buffer reaching Qt's video sink.
std::atomic<qint64> cameraNegotiatingNs {-1};
std::atomic<qint64> cameraPlayingNs {-1};
GThread *guiThread = nullptr;
std::atomic<qint64> cameraCapsNs {-1};
std::atomic<qint64> cameraBufferNs {-1};
std::atomic<qint64> sinkBufferNs {-1};

bool fromCamera(GstPad *pad)
{
    GstObject *parent = pad ? GST_OBJECT_PARENT(pad) : nullptr;
    return parent && qstrcmp(G_OBJECT_TYPE_NAME(parent), "GstTarnovexVcamSrc") == 0;
}

void stampOnce(std::atomic<qint64> &stamp)
{
    qint64 unset = -1;
    stamp.compare_exchange_strong(unset, nowNs());
}

void padQueryPre(GstTracer *, GstClockTime, GstPad *pad, GstQuery *query)
{
    // The streaming thread's own query (its negotiation); the GUI thread's are Qt's look at
    // the formats.
    if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS && fromCamera(pad) && g_thread_self() != guiThread)
        stampOnce(cameraNegotiatingNs);
}

void padPushEventPre(GstTracer *, GstClockTime, GstPad *pad, GstEvent *event)
{
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS && fromCamera(pad))
        stampOnce(cameraCapsNs);
}

void padPushPre(GstTracer *, GstClockTime, GstPad *pad, GstBuffer *)
{
    if (fromCamera(pad)) {
        stampOnce(cameraBufferNs);
        return;
    }
    GstPad *peer = GST_PAD_PEER(pad);
    GstObject *parent = peer ? GST_OBJECT_PARENT(peer) : nullptr;
    if (parent && qstrcmp(G_OBJECT_TYPE_NAME(parent), "QGstVideoRendererSink") == 0)
        stampOnce(sinkBufferNs);
}

void elementChangeStatePre(GstTracer *, GstClockTime, GstElement *element,
                           GstStateChange transition)
{
    if (transition == GST_STATE_CHANGE_PAUSED_TO_PLAYING
        && qstrcmp(G_OBJECT_TYPE_NAME(element), "GstTarnovexVcamSrc") == 0)
        stampOnce(cameraPlayingNs);
}

void watchCameraSteps()
{
    guiThread = g_thread_self();
    installTracingHook("TarnovexStartBenchState", "element-change-state-pre",
                       G_CALLBACK(elementChangeStatePre));
    installTracingHook("TarnovexStartBenchQuery", "pad-query-pre", G_CALLBACK(padQueryPre));
    installTracingHook("TarnovexStartBenchEvent", "pad-push-event-pre",
                       G_CALLBACK(padPushEventPre));
    installTracingHook("TarnovexStartBenchPush", "pad-push-pre", G_CALLBACK(padPushPre));
}

// The child: "start" shows the window on the camera plugged already; "plug" starts the window
// without a camera, plugs one and shows it. Prints "first-picture-ns N" and, for a plug,
// "plugged-ns N".
int runChild(const QString &mode, qint64 mainNs)
{
    std::printf("main-ns %lld\napplication-ns %lld\n", mainNs, nowNs());
    watchCameraSteps();
    startVideoDeviceProviders();
    std::printf("providers-ns %lld\n", nowNs());
    QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));
    QMediaDevices::videoInputs();
    const ThreadTimes constructing;
    std::printf("constructing-ns %lld\n", constructing.wallNs);
    MainWindow window;
    const ThreadTimes constructed;
    std::printf("constructed-ns %lld (took %s)\n", constructed.wallNs,
                constructed.since(constructing).constData());
    window.show();
    std::printf("shown-ns %lld\n", nowNs());
    QTimer::singleShot(0, &window, [] { std::printf("event-loop-ns %lld\n", nowNs()); });
    FirstPicture first(&window);
    QVideoSink *sink = window.activeCamera() && window.activeCamera()->captureSession()
        ? window.activeCamera()->captureSession()->videoSink()
        : nullptr;
    if (sink) {
        QObject::connect(sink, &QVideoSink::videoFrameChanged, sink, [sink] {
            static bool once = false;
            if (!once)
                std::printf("sink-frame-ns %lld\n", nowNs());
            once = true;
        });
    }
    QString id;
    if (mode == QLatin1String("plug")) {
        processUntil([] { return false; }, 1000); // the window settled, the watchdog's first look
        std::printf("plugged-ns %lld\n", nowNs());
        id = TestBench::plugCamera(cameraName, cameraFormats);
    }
    if (!processUntil([&] { return first.shownNs >= 0; }, childTimeoutMs)) {
        std::fprintf(stderr, "no picture shown\n");
        return 1;
    }
    std::printf("first-picture-ns %lld\n", first.shownNs);
    std::printf("camera-playing-ns %lld\n", cameraPlayingNs.load());
    std::printf("camera-negotiating-ns %lld\ncamera-caps-ns %lld\ncamera-buffer-ns %lld\n"
                "sink-buffer-ns %lld\n",
                cameraNegotiatingNs.load(), cameraCapsNs.load(), cameraBufferNs.load(),
                sinkBufferNs.load());
    std::fflush(stdout);
    if (!id.isEmpty())
        TestBench::unplugCamera(id);
    return 0;
}

struct Figures
{
    QList<double> ms;
    QString describe() const
    {
        if (ms.isEmpty())
            return QStringLiteral("no runs");
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted.size() % 2
            ? sorted[sorted.size() / 2]
            : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
        QStringList each;
        for (double v : ms)
            each << QString::number(v, 'f', 0);
        return QStringLiteral("%1 / %2 / %3 ms (runs: %4)")
            .arg(sorted.first(), 0, 'f', 0)
            .arg(median, 0, 'f', 0)
            .arg(sorted.last(), 0, 'f', 0)
            .arg(each.join(QLatin1Char(' ')));
    }
    double median() const
    {
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.isEmpty() ? 0
            : sorted.size() % 2 ? sorted[sorted.size() / 2]
                                : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    }
};

// A value printed by the child as "<key> N", or -1.
qint64 childValue(const QByteArray &output, const QByteArray &key)
{
    for (const QByteArray &line : output.split('\n')) {
        const QByteArray prefix = key + ' ';
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Where a window start's time went, by the child's time stamps: each step's time from the
// process start (ms). The camera's steps need not follow the window's (the camera streams from
// setActive on, whatever the GUI thread does).
struct StartPhases
{
    struct Step
    {
        const char *key;
        const char *name;
    };
    static const QList<Step> &steps()
    {
        static const QList<Step> list {
            {"main-ns", "main"},
            {"application-ns", "application made"},
            {"providers-ns", "camera providers started"},
            {"constructing-ns", "window's constructor begins"},
            {"constructed-ns", "window made"},
            {"event-loop-ns", "event loop runs"},
            {"camera-playing-ns", "camera set to playing"},
            {"camera-negotiating-ns", "camera negotiates"},
            {"camera-caps-ns", "camera's stream started (caps)"},
            {"camera-buffer-ns", "camera's first buffer"},
            {"sink-buffer-ns", "first buffer into Qt's sink"},
            {"sink-frame-ns", "sink's frame on the GUI thread"},
            {"first-picture-ns", "first paint"},
        };
        return list;
    }
    QList<Figures> phases = QList<Figures>(steps().size());
    Figures constructorOnCpu, constructorBlocked;
    void add(qint64 started, const QByteArray &output)
    {
        for (const QByteArray &line : output.split('\n')) {
            if (!line.startsWith("constructed-ns "))
                continue;
            const QList<QByteArray> words = line.split(' ');
            const int cpuAt = words.indexOf("CPU"), blockedAt = words.indexOf("blocked");
            if (cpuAt > 0 && cpuAt + 1 < words.size())
                constructorOnCpu.ms << words.at(cpuAt + 1).toDouble();
            if (blockedAt > 0 && blockedAt + 1 < words.size())
                constructorBlocked.ms << words.at(blockedAt + 1).toDouble();
        }
        for (int i = 0; i < steps().size(); ++i) {
            const qint64 at = childValue(output, steps().at(i).key);
            if (at >= 0)
                phases[i].ms << (at - started) / 1e6;
        }
    }
    void print() const
    {
        std::printf("    from the process start:\n");
        for (int i = 0; i < steps().size(); ++i)
            std::printf("    %-32s %s\n", steps().at(i).name, qPrintable(phases[i].describe()));
        std::printf("    the window's constructor on a CPU   %s\n",
                    qPrintable(constructorOnCpu.describe()));
        std::printf("    the window's constructor blocked    %s\n",
                    qPrintable(constructorBlocked.describe()));
    }
};
StartPhases windowPhases;

// One window run of `mode` pinned to `cpus`; the milliseconds measured, or -1.
double windowRun(const QString &mode, const QString &cpus)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = nowNs();
    child.start(QStringLiteral("taskset"),
                {QStringLiteral("-c"), cpus, QCoreApplication::applicationFilePath(),
                 QStringLiteral("--child"), mode});
    if (!child.waitForFinished(childTimeoutMs + 30000) || child.exitCode() != 0)
        return -1;
    const QByteArray output = child.readAllStandardOutput();
    const qint64 shown = childValue(output, "first-picture-ns");
    const qint64 from = mode == QLatin1String("plug") ? childValue(output, "plugged-ns") : started;
    if (mode == QLatin1String("start"))
        windowPhases.add(started, output);
    return shown < 0 || from < 0 ? -1 : (shown - from) / 1e6;
}

// The same job with gst-launch: from its start to the first picture leaving the converter for
// the X window (identity reports each buffer); -1 on failure.
double pipelineRun(const QString &cameraId, const QString &cpus)
{
    QProcess launch;
    const QString pipeline
        = QStringLiteral("tarnovexvcamsrc camera=%1 ! image/jpeg,width=1920,height=1080 ! "
                         "jpegdec ! videoconvert ! identity name=shown silent=false ! "
                         "ximagesink")
              .arg(cameraId);
    // Line-buffered: gst-launch prints through stdio, which a pipe would otherwise hold back.
    QStringList arguments {QStringLiteral("-c"), cpus, QStringLiteral("stdbuf"),
                           QStringLiteral("-oL"), QStringLiteral("gst-launch-1.0"),
                           QStringLiteral("-v")};
    arguments << QProcess::splitCommand(pipeline);
    const qint64 started = nowNs();
    qint64 shown = -1;
    QByteArray pending;
    QObject::connect(&launch, &QProcess::readyReadStandardOutput, &launch, [&] {
        pending += launch.readAllStandardOutput();
        if (shown < 0 && pending.contains("shown: last-message = chain"))
            shown = nowNs();
    });
    launch.start(QStringLiteral("taskset"), arguments);
    processUntil([&] { return shown >= 0 || launch.state() == QProcess::NotRunning; },
                 childTimeoutMs);
    launch.kill();
    launch.waitForFinished(10000);
    return shown < 0 ? -1 : (shown - started) / 1e6;
}

QString defaultCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    QList<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            if (CPU_ISSET(i, &set))
                cpus << i;
        }
    }
    if (cpus.size() < 2)
        return QStringLiteral("0");
    return QStringLiteral("%1,%2").arg(cpus[cpus.size() - 2]).arg(cpus.last());
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 mainNs = nowNs();
    QApplication app(argc, argv);
    if (!TestBench::available()) {
        std::fprintf(stderr, "run inside tools/testbench/tarnovex-bench --xvfb\n");
        return 2;
    }
    const QStringList args = QCoreApplication::arguments();
    const int childAt = args.indexOf(QStringLiteral("--child"));
    if (childAt >= 0 && childAt + 1 < args.size())
        return runChild(args.at(childAt + 1), mainNs);

    QString cpus = defaultCpus();
    int runs = 5;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--cpus"))
            cpus = args[i + 1];
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
    }

    startVideoDeviceProviders();
    QMediaDevices::videoInputs();
    if (!warmUpPictureLoop()) {
        std::fprintf(stderr, "warm-up camera showed nothing\n");
        return 1;
    }
    Figures programStart, pipelineStart, programPlug;
    const QString id = TestBench::plugCamera(cameraName, cameraFormats);
    TestBench::waitForVideoInput(cameraName, true, 20000);
    for (int run = 0; run < runs; ++run) {
        // Alternate which goes first, so neither always finds a cooler machine.
        double window = -1, pipeline = -1;
        if (run % 2 == 0) {
            window = windowRun(QStringLiteral("start"), cpus);
            pipeline = pipelineRun(id, cpus);
        } else {
            pipeline = pipelineRun(id, cpus);
            window = windowRun(QStringLiteral("start"), cpus);
        }
        if (window >= 0)
            programStart.ms << window;
        if (pipeline >= 0)
            pipelineStart.ms << pipeline;
    }
    TestBench::unplugCamera(id);
    TestBench::waitForVideoInput(cameraName, false, 20000);
    for (int run = 0; run < runs; ++run) {
        const double plug = windowRun(QStringLiteral("plug"), cpus);
        if (plug >= 0)
            programPlug.ms << plug;
    }

    std::printf("Camera start, MJPG 1920x1080 30 fps (moving picture, v4l2 timing), every run a "
                "fresh process pinned to CPUs %s, %d runs (min / median / max):\n",
                qPrintable(cpus), runs);
    std::printf("  start to first picture, window:      %s\n", qPrintable(programStart.describe()));
    windowPhases.print();
    std::printf("  start to first picture, gst-launch:  %s\n",
                qPrintable(pipelineStart.describe()));
    if (pipelineStart.median() > 0)
        std::printf("  window / gst-launch (medians):       %.2f (target at most 1.10)\n",
                    programStart.median() / pipelineStart.median());
    std::printf("  plug to first picture, window:       %s (target at most 1000 ms)\n",
                qPrintable(programPlug.describe()));
    const bool complete = programStart.ms.size() == runs && pipelineStart.ms.size() == runs
        && programPlug.ms.size() == runs;
    if (!complete)
        std::printf("  some runs failed (see above)\n");
    return complete ? 0 : 1;
}

// Resident memory of the program while recording: the real window on the bench's 1920x1080
// 30 fps MJPEG camera with the live view and the microphone: the resident set after 10 s of
// live view, then one recording of MINUTES (default 3) sampled every 10 s. Run on all cores, then
// again by a copy of itself pinned to two cores. Printed beside the target: at most 250 MiB after
// the first minute of recording and at any sample, and no growth beyond the first minute's level
// plus 10 % (flat over a long recording).
//
//   tools/testbench/tarnovex-bench --xvfb -- build/bench/recording/tarnovex-memory-bench [MINUTES]
//   (--cpus A,B: one run pinned to those cores, without the all-cores one; --plugged: the
//   camera is already plugged, as for the pinned copy)
#include "benchprocess.h"
#include "mainwindow.h"
#include "recordinglagwatch.h"
#include "testbench.h"
#include "videodeviceproviders.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMediaRecorder>
#include <QProcess>
#include <QSettings>
#include <QTextStream>

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr double targetMiB = 250;
constexpr double flatMargin = 1.1;

struct Options
{
    int minutes = 3;
    QString cpus; // "A,B": this run pinned to those cores (set before any thread starts)
    bool plugged = false; // the camera is already plugged (by the process that started this one)
};

Options parseOptions(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--cpus") && i + 1 < argc)
            options.cpus = QString::fromLatin1(argv[++i]);
        else if (!std::strcmp(argv[i], "--plugged"))
            options.plugged = true;
        else
            options.minutes = std::max(2, std::atoi(argv[i]));
    }
    return options;
}

bool pinTo(const QString &cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const QString &cpu : cpus.split(QLatin1Char(',')))
        CPU_SET(cpu.toInt(), &set);
    return sched_setaffinity(0, sizeof(set), &set) == 0;
}

// The last two cores this process may run on, "A,B"; empty with fewer than three.
QString twoCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) != 0 || CPU_COUNT(&set) < 3)
        return {};
    QStringList last;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && last.size() < 2; --cpu) {
        if (CPU_ISSET(cpu, &set))
            last.prepend(QString::number(cpu));
    }
    return last.join(QLatin1Char(','));
}

int coreCount()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}

QString verdict(bool held, const char *yes, const char *no)
{
    return QString::fromLatin1(held ? yes : no);
}

// One run: the window, 10 s of live view, the recording; false when the bench is missing.
bool measure(const Options &options, QTextStream &out)
{
    if (!TestBench::waitForVideoInputs(1))
        return false;
    const QString root = QDir::homePath() + QStringLiteral("/memory-bench");
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/Movie"));
    QSettings().setValue(QStringLiteral("filePreviewPanel/storageLocation"), root);

    const QString where = options.cpus.isEmpty()
        ? QStringLiteral("all %1 cores").arg(coreCount())
        : QStringLiteral("pinned to cores %1").arg(options.cpus);
    out << "== " << where << Qt::endl;
    {
        MainWindow window;
        window.show();
        window.findChild<QLineEdit *>(QStringLiteral("InformationFileNameEdit"))
            ->setText(QStringLiteral("memory"));
        BenchProcess::runEvents(10000);
        const double live = BenchProcess::residentMiB();
        out << QStringLiteral("resident after 10 s live view  %1 MiB").arg(live, 0, 'f', 1)
            << Qt::endl;

        const quint64 droppedBefore = RecordingLagWatch::picturesLeftOut();
        window.captureVideo();
        double firstMinute = 0;
        double highestAfter = 0;
        double atMinute = 0;
        QElapsedTimer clock;
        clock.start();
        for (int sample = 1; sample <= options.minutes * 6; ++sample) {
            BenchProcess::runEvents(sample * 10000 - clock.elapsed());
            const double mib = BenchProcess::residentMiB();
            const QMediaRecorder *recorder = window.activeRecorder();
            const qint64 recorded = recorder ? recorder->duration() : 0;
            out << QStringLiteral("%1 s  %2 MiB  (%3 s recorded)")
                       .arg(sample * 10, 5)
                       .arg(mib, 7, 'f', 1)
                       .arg(recorded / 1000.0, 0, 'f', 1)
                << Qt::endl;
            if (sample == 6)
                atMinute = mib;
            if (sample <= 6)
                firstMinute = std::max(firstMinute, mib);
            else
                highestAfter = std::max(highestAfter, mib);
        }
        window.captureVideo();
        BenchProcess::runEvents(5000);
        const double highest = std::max(firstMinute, highestAfter);
        out << "pictures the recording left out (the PC behind the camera): "
            << RecordingLagWatch::picturesLeftOut() - droppedBefore << Qt::endl;
        out << QStringLiteral("resident after 60 s recording  %1 MiB  (target at most %2 MiB): %3")
                   .arg(atMinute, 0, 'f', 1)
                   .arg(targetMiB, 0, 'f', 0)
                   .arg(verdict(atMinute <= targetMiB, "within", "BEYOND"))
            << Qt::endl;
        out << QStringLiteral("highest while recording        %1 MiB  (target at most %2 MiB): %3")
                   .arg(highest, 0, 'f', 1)
                   .arg(targetMiB, 0, 'f', 0)
                   .arg(verdict(highest <= targetMiB, "within", "BEYOND"))
            << Qt::endl;
        out << QStringLiteral("first minute's level %1 MiB, limit %2 MiB; highest after the first "
                              "minute %3 MiB: %4")
                   .arg(firstMinute, 0, 'f', 1)
                   .arg(firstMinute * flatMargin, 0, 'f', 1)
                   .arg(highestAfter, 0, 'f', 1)
                   .arg(verdict(highestAfter <= firstMinute * flatMargin, "flat", "GROWS"))
            << Qt::endl;
    }
    QDir(root).removeRecursively();
    return true;
}

// The same run again in a copy of this program pinned to `cpus`, its report passed through.
bool measurePinned(const Options &options, const QString &cpus, QTextStream &out)
{
    QStringList arguments {QString::number(options.minutes), QStringLiteral("--cpus"), cpus,
                           QStringLiteral("--plugged")};
    QProcess pinned;
    pinned.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&pinned, &QProcess::readyReadStandardOutput, &pinned,
                     [&] { out << pinned.readAllStandardOutput() << Qt::flush; });
    pinned.start(QCoreApplication::applicationFilePath(), arguments);
    if (!pinned.waitForStarted())
        return false;
    BenchProcess::runEvents((options.minutes * 60 + 300) * 1000,
                            [&] { return pinned.state() == QProcess::NotRunning; });
    out << pinned.readAllStandardOutput() << Qt::flush;
    return pinned.state() == QProcess::NotRunning && pinned.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parseOptions(argc, argv);
    // Before any thread: threads take the process's cores as they start.
    if (!options.cpus.isEmpty() && !pinTo(options.cpus)) {
        std::fprintf(stderr, "Cannot pin to cores %s\n", qPrintable(options.cpus));
        return 1;
    }

    QApplication app(argc, argv);
    startVideoDeviceProviders();
    QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));
    if (!TestBench::available()) {
        qWarning("Run inside tools/testbench/tarnovex-bench.");
        return 1;
    }
    QTextStream out(stdout);
    if (!options.plugged)
        TestBench::plugCamera(QStringLiteral("Tarnovex Full HD Camera"));
    if (!options.cpus.isEmpty())
        return measure(options, out) ? 0 : 1;

    out << "resident memory, one " << options.minutes << " min recording, 1920x1080 MJPEG 30 fps,"
        << " live view and microphone running" << Qt::endl;
    if (!measure(options, out))
        return 1;
    const QString cpus = twoCores();
    if (cpus.isEmpty()) {
        out << "fewer than three cores: no pinned run" << Qt::endl;
        return 0;
    }
    return measurePinned(options, cpus, out) ? 0 : 1;
}

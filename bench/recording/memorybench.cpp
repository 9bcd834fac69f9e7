// Resident memory of the program through a long recording: the real window on the bench's
// 1920x1080 30 fps MJPEG camera with the live view and the microphone, one recording of
// MINUTES (default 30), the process's resident set sampled every 10 s. The baseline is the
// level of the first minute; the target is no growth beyond it plus 10 %.
//
//   tools/testbench/tarnovex-bench --xvfb -- build/bench/recording/tarnovex-memory-bench [MINUTES]
#include "mainwindow.h"
#include "testbench.h"
#include "videodeviceproviders.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMediaRecorder>
#include <QSettings>
#include <QTextStream>
#include <QTimer>

#include <unistd.h>

#include <algorithm>

namespace {

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void runEvents(qint64 ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    startVideoDeviceProviders();
    QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));
    if (!TestBench::available()) {
        qWarning("Run inside tools/testbench/tarnovex-bench.");
        return 1;
    }
    const int minutes = std::max(2, app.arguments().value(1, QStringLiteral("30")).toInt());
    TestBench::plugCamera(QStringLiteral("Tarnovex Full HD Camera"));
    if (!TestBench::waitForVideoInputs(1))
        return 1;
    const QString root = QDir::homePath() + QStringLiteral("/memory-bench");
    QDir().mkpath(root + QStringLiteral("/Movie"));
    QSettings().setValue(QStringLiteral("filePreviewPanel/storageLocation"), root);

    MainWindow window;
    window.show();
    window.findChild<QLineEdit *>(QStringLiteral("InformationFileNameEdit"))
        ->setText(QStringLiteral("memory"));
    runEvents(2000);
    QTextStream out(stdout);
    out << "resident memory, one " << minutes << " min recording, 1920x1080 MJPEG 30 fps, live"
        << " view and microphone running" << Qt::endl;
    window.captureVideo();
    double firstMinute = 0;
    double highestAfter = 0;
    QElapsedTimer clock;
    clock.start();
    for (int sample = 1; sample <= minutes * 6; ++sample) {
        runEvents(sample * 10000 - clock.elapsed());
        const double mib = residentMiB();
        const qint64 recorded = window.activeRecorder() ? window.activeRecorder()->duration() : 0;
        out << QStringLiteral("%1 s  %2 MiB  (%3 s recorded)")
                   .arg(sample * 10, 5)
                   .arg(mib, 7, 'f', 1)
                   .arg(recorded / 1000.0, 0, 'f', 1)
            << Qt::endl;
        if (sample <= 6)
            firstMinute = std::max(firstMinute, mib);
        else
            highestAfter = std::max(highestAfter, mib);
    }
    window.captureVideo();
    runEvents(5000);
    out << QStringLiteral("baseline (first minute's highest) %1 MiB, limit %2 MiB; highest after "
                          "the first minute %3 MiB: %4")
               .arg(firstMinute, 0, 'f', 1)
               .arg(firstMinute * 1.1, 0, 'f', 1)
               .arg(highestAfter, 0, 'f', 1)
               .arg(highestAfter <= firstMinute * 1.1 ? QStringLiteral("within")
                                                      : QStringLiteral("BEYOND"))
        << Qt::endl;
    return 0;
}

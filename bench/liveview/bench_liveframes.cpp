// Frames the live view paints in 10 seconds from a 1920x1080 30 fps MJPEG virtual camera with
// the moving picture and a real camera's timing, through the real back end, in a 1920x1080
// window. Runs inside the test bench runner with an X display (see run-liveframes.sh).
#include "benchprocess.h"
#include "mainwindow.h"
#include "testbench.h"
#include "videodeviceproviders.h"
#include "windowprobe.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QStackedWidget>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

using WindowProbe::PaintCounter;


int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    startVideoDeviceProviders();
    QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));
    if (!TestBench::available()) {
        std::fprintf(stderr, "run inside tools/testbench/tarnovex-bench --xvfb\n");
        return 2;
    }
    // bench_liveframes [label] [adjusted]: "adjusted" turns all nine adjustments on and the
    // picture rotated and mirrored.
    const QString label = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("run");
    const bool adjusted = argc > 2 && qstrcmp(argv[2], "adjusted") == 0;

    QMediaDevices::videoInputs();
    const QString description = QStringLiteral("Tarnovex Full HD Camera");
    TestBench::plugCamera(description, {{"MJPG", QSize(1920, 1080), 30}});
    if (!TestBench::waitForVideoInput(description, true, 20000)) {
        std::fprintf(stderr, "camera did not appear\n");
        return 1;
    }

    MainWindow window;
    window.resize(2600, 1500);
    window.show();
    if (window.playerStack()->currentIndex() != MainWindow::LivePage) {
        std::fprintf(stderr, "no live picture\n");
        return 1;
    }
    QWidget *live = window.findChild<QWidget *>(QStringLiteral("CameraViewfinder"));
    // Grow the window until the live view is 1920 x 1080 (the side panel takes its share).
    for (int i = 0; i < 5 && live->size() != QSize(1920, 1080); ++i) {
        window.resize(window.size() + QSize(1920, 1080) - live->size());
        BenchProcess::runEvents(300);
    }
    if (adjusted) {
        window.setBrightness(20);
        window.setContrast(30);
        window.setGamma(40);
        window.setHue(90);
        window.setStaturation(40);
        window.setWhiteBal(25);
        window.setBacklight(-10);
        window.setGain(15);
        window.setExposure(-5);
        window.rotation180DegreeWithMirror();
    }
    PaintCounter counter(live);
    BenchProcess::runEvents(3000); // the pipeline settles

    const int before = counter.paints;
    const double cpuBefore = BenchProcess::cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    BenchProcess::runEvents(10000);
    const int painted = counter.paints - before;
    const double cpu = BenchProcess::cpuSeconds() - cpuBefore;
    std::printf("%-28s view %dx%d  painted %3d of 300 in %.1f s  CPU %.1f s\n", qPrintable(label),
                live->width(), live->height(), painted, clock.elapsed() / 1000.0, cpu);
    std::fflush(stdout);
    return 0;
}

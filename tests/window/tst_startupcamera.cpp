// The window as the program starts it: a camera already plugged in when the window (and with it
// the first device list of the process) comes up, then pulled out. Nothing in this process
// reads a device list before the window does.
#include "windowprobe.h"

#include "tarnovexdevicewatchdogtask.h"
#include "testbench.h"

#include <QMediaDevices>

using namespace WindowProbe;

class TestStartupCamera : public QObject
{
    Q_OBJECT
private slots:
    void pulledCameraLeavesNoGhost();
};

void TestStartupCamera::pulledCameraLeavesNoGhost()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    const QString id = TestBench::plugCamera(QStringLiteral("Tarnovex Full HD Camera"));
    QVERIFY(!id.isEmpty());

    MainWindow window; // the camera providers read the control folder as they start
    window.show();
    QVERIFY(window.isCameraActive());
    QCOMPARE(window.playerStack()->currentIndex(), int(MainWindow::LivePage));
    // The watchdog's first report has come and gone: still one camera, listed once.
    TarnovexDeviceWatchDogTask *watchDog = window.watchDog();
    QTRY_VERIFY_WITH_TIMEOUT(watchDog->completedRuns.loadAcquire() >= 1, 20000);
    QCoreApplication::processEvents(); // the window's queued copy of the report
    QCOMPARE(QMediaDevices::videoInputs().size(), 1);
    QCOMPARE(window.knownCameras().size(), 1);

    MessageBoxWatcher boxes;
    QSignalSpy dropped(watchDog, &TarnovexDeviceWatchDogTask::dropped);
    TestBench::unplugCamera(id);
    QVERIFY(dropped.wait(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!window.activeCamera(), 20000);
    QCOMPARE(window.playerStack()->currentIndex(), int(MainWindow::WaitingPage));
    QVERIFY(window.waitingScreen()->isRunning());
    QVERIFY(QMediaDevices::videoInputs().isEmpty());
    QVERIFY(window.knownCameras().isEmpty());
    // And no ghost is reported by the watchdog's later runs (one every 3 s) and opened.
    QSignalSpy connected(watchDog, &TarnovexDeviceWatchDogTask::connected);
    const int runs = watchDog->completedRuns.loadAcquire();
    QTRY_VERIFY_WITH_TIMEOUT(watchDog->completedRuns.loadAcquire() >= runs + 2, 20000);
    QCoreApplication::processEvents();
    QVERIFY(connected.isEmpty());
    QVERIFY(!window.activeCamera());
    QVERIFY(!window.isCameraActive());
}

// Deliberately not TARNOVEX_WINDOW_TEST_MAIN: the window alone must start the providers.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));
    TestStartupCamera test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startupcamera.moc"

// The window as the program starts it: a camera already plugged in when the window (and with it
// the first device list of the process) comes up, then pulled out. Nothing in this process
// reads a device list before the window does.
#include "windowprobe.h"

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
    QTest::qWait(4000);
    QCOMPARE(QMediaDevices::videoInputs().size(), 1);
    QCOMPARE(window.knownCameras().size(), 1);

    MessageBoxWatcher boxes;
    TestBench::unplugCamera(id);
    QTRY_VERIFY_WITH_TIMEOUT(!window.activeCamera(), 20000);
    QCOMPARE(window.playerStack()->currentIndex(), int(MainWindow::WaitingPage));
    QVERIFY(window.waitingScreen()->isRunning());
    QVERIFY(QMediaDevices::videoInputs().isEmpty());
    QVERIFY(window.knownCameras().isEmpty());
    QTest::qWait(4000); // and no ghost is opened by a later report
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

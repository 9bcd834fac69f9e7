// Cameras plugged in and pulled out while the real window runs, reported by its watchdog.
#include "windowprobe.h"

#include "tarnovexdevicewatchdogtask.h"
#include "testbench.h"

#include <QCamera>
#include <QMediaDevices>

using namespace WindowProbe;

namespace {
// The two descriptions differ, so comparing a description is enough to tell which camera the
// window is on.
const QString fullHd = QStringLiteral("Tarnovex Full HD Camera");
const QString qhd = QStringLiteral("Tarnovex QHD Camera");
constexpr int reportMs = 20000; // a watchdog period (3 s) and the device list, generously

} // namespace

// Each test plugs its cameras, builds a real window in the shared member and then watches it
// react. The order of plugging and building matters, because a camera listed before the window is
// built is picked up by the constructor, while a later one has to arrive as a report.
class TestHotPlug : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void plugInAfterStartWithoutCamera();
    void pullCurrentWithSecondAttached();
    void pullCurrentWhileStoredFileShown();
    void sameCameraReportedTwiceAddedOnce();
    void droppedUnknownCameraChangesNothing();
    void cameraErrorIsShownAndLeavesSession();

private:
    // A failed check returns from the test at once, so the window is a member that cleanup() can
    // still destroy.
    std::unique_ptr<MainWindow> window;
};

void TestHotPlug::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
}

void TestHotPlug::cleanup()
{
    // The window goes first, so that it does not react to the cameras being unplugged below.
    window.reset();
    TestBench::unplugAllCameras();
    // The next test counts on an empty device list, and unplugging takes a while to reach it.
    QVERIFY(TestBench::waitForVideoInputs(0, reportMs));
}

void TestHotPlug::plugInAfterStartWithoutCamera()
{
    MessageBoxWatcher boxes;
    window = std::make_unique<MainWindow>();
    window->show();
    // The starting point has to be the state without a camera, otherwise reaching idle below would
    // prove nothing.
    QVERIFY(invalid(window.get()));

    TestBench::plugCamera(qhd);
    QTRY_VERIFY_WITH_TIMEOUT(idle(window.get()), reportMs);
    QCOMPARE(window->currentCamera().description(), qhd);
    QVERIFY(!window->waitingScreen()->isRunning());
    QVERIFY(boxes.seen.isEmpty());
}

void TestHotPlug::pullCurrentWithSecondAttached()
{
    MessageBoxWatcher boxes;
    const QString first = TestBench::plugCamera(fullHd);
    // Waiting here before the next plug fixes the order in which the two cameras are listed. The
    // window is expected to start on the first.
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    TestBench::plugCamera(qhd);
    QVERIFY(TestBench::waitForVideoInput(qhd));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(idle(window.get()));
    QCOMPARE(window->knownCameras().size(), 2);
    QCOMPARE(window->currentCamera().description(), fullHd);
    // Mode 2 differs from the starting mode, so the 0 checked after the pull shows that the new
    // set-up has reset the rotation and its menu.
    action(window.get(), "Mirror")->trigger();
    QCOMPARE(window->currentRotationMode(), 2);

    TestBench::unplugCamera(first);
    QTRY_COMPARE_WITH_TIMEOUT(window->currentCamera().description(), qhd, reportMs);
    QVERIFY(idle(window.get()));
    QCOMPARE(window->knownCameras().size(), 1);
    QCOMPARE(window->currentRotationMode(), 0);
    QVERIFY(action(window.get(), "0")->isChecked());
    // The replacement camera starts on the first format offered for it, not on one carried over
    // from the pulled camera.
    QCOMPARE(window->activeCamera()->cameraFormat(), window->offeredFormats().first());
}

void TestHotPlug::pullCurrentWhileStoredFileShown()
{
    MessageBoxWatcher boxes;
    const QString id = TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(idle(window.get()));
    // A stored movie on show: the movie page in the media state.
    window->playerStack()->setCurrentIndex(MainWindow::MoviePage);
    // The pull has to be noticed here too, although the window is not on its live page.
    window->setupMediaUIState();

    TestBench::unplugCamera(id);
    QTRY_VERIFY_WITH_TIMEOUT(invalid(window.get()), reportMs);
    QVERIFY(window->knownCameras().isEmpty());
    QVERIFY(!widget<QPushButton>(window.get(), "LiveSetupButton")->isEnabled());
}

void TestHotPlug::sameCameraReportedTwiceAddedOnce()
{
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    const QCameraDevice device = TestBench::videoInput(fullHd);
    window = std::make_unique<MainWindow>();
    // The constructor alone has set the camera up: neither show() nor a wait comes before this
    // check.
    QCOMPARE(window->knownCameras(), QList<QCameraDevice> {device});
    // Kept only to compare addresses, so that replacing the camera object shows up.
    QCamera *session = window->activeCamera();

    // Two kinds of duplicate: twice within one report, then again in a later report.
    window->cameraConnected({device, device});
    window->cameraConnected({device});
    QCOMPARE(window->knownCameras(), QList<QCameraDevice> {device});
    QCOMPARE(window->activeCamera(), session); // no new set-up

    // The watchdog's own first report names the same camera: still one entry, same session.
    TarnovexDeviceWatchDogTask *watchDog = window->watchDog();
    // The count can reach 1 while the report is still queued for the window, so events are run
    // before checking.
    QTRY_VERIFY_WITH_TIMEOUT(watchDog->completedRuns.loadAcquire() >= 1, reportMs);
    QCoreApplication::processEvents(); // the window's queued copy of the report
    QCOMPARE(window->knownCameras(), QList<QCameraDevice> {device});
    QCOMPARE(window->activeCamera(), session);
}

void TestHotPlug::droppedUnknownCameraChangesNothing()
{
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    TestBench::plugCamera(QStringLiteral("Tarnovex Full HD Camera (2)"));
    QVERIFY(TestBench::waitForVideoInputs(2));
    // An attached, valid device that the window has not taken into its list: two cameras are
    // present, yet it knows one.
    const QCameraDevice stranger
        = TestBench::videoInput(QStringLiteral("Tarnovex Full HD Camera (2)"));
    window = std::make_unique<MainWindow>();
    QCOMPARE(window->knownCameras().size(), 1);
    QCamera *session = window->activeCamera();
    // Called directly while the device is still plugged in, so nothing but this call can cause a
    // change.
    window->cameraDropped({stranger});
    QCOMPARE(window->knownCameras().size(), 1);
    QCOMPARE(window->activeCamera(), session);
    QVERIFY(idle(window.get()));
}

void TestHotPlug::cameraErrorIsShownAndLeavesSession()
{
    // Qt 6.4's GStreamer back end never reports camera errors itself (a pulled camera just stops
    // and leaves the device list), so the camera's own error signal is raised here.
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(idle(window.get()));
    QCamera *session = window->activeCamera();

    MessageBoxWatcher boxes;
    // These start with values other than the expected ones, so a box that was never inspected
    // fails the comparisons.
    QWidget *boxParent = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    qsizetype buttons = 0;
    // The box is read while it is up, and what the checks need is copied out, so they do not touch
    // the box after it has been answered.
    boxes.onBox = [&](QMessageBox *box) {
        boxParent = box->parentWidget();
        icon = box->icon();
        buttons = box->buttons().size();
    };
    emit session->errorOccurred(QCamera::CameraError,
                                QStringLiteral("The camera stopped responding."));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 10000);
    QCOMPARE(boxes.seen.first(), QStringLiteral("Camera error: The camera stopped responding."));
    QCOMPARE(boxParent, window.get());
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, qsizetype(1));
    // Answered, and nothing else changed: same session, still live and idle.
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
    QCOMPARE(window->activeCamera(), session);
    // The signal was raised by hand, so the camera itself never stopped; a window that tore the
    // session down would fail here.
    QVERIFY(session->isActive());
    QVERIFY(idle(window.get()));
}

TARNOVEX_WINDOW_TEST_MAIN(TestHotPlug)

#include "tst_hotplug.moc"

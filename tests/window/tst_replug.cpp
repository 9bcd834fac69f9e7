// A camera pulled out and plugged in again, several times, while the real window runs with the
// whole capture session (recorder and image capture in it): the live picture keeps moving.
#include "windowprobe.h"

#include "testbench.h"

#include <QCamera>
#include <QDeadlineTimer>
#include <QMediaDevices>
#include <QThread>

#include <gst/gst.h>

using namespace WindowProbe;

namespace {
const QString fullHd = QStringLiteral("Tarnovex Full HD Camera");
constexpr int reportMs = 20000; // a watchdog period (3 s) and the device list, generously

// Whether the bench's camera provider (the instance Qt's device monitor runs) still lists a
// camera with this description.
bool providerLists(const QString &description)
{
    GstDeviceProvider *provider = gst_device_provider_factory_get_by_name("tarnovexvcamprovider");
    if (!provider)
        return false;
    bool listed = false;
    GList *devices = gst_device_provider_get_devices(provider);
    for (GList *l = devices; l; l = l->next) {
        gchar *name = gst_device_get_display_name(GST_DEVICE(l->data));
        listed = listed || description == QString::fromUtf8(name);
        g_free(name);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(provider);
    return listed;
}

// Pulls the camera out at the moment the window logs the start of a camera set-up, and holds
// the GUI thread until the provider has taken the device away, so that the removal is waiting
// while the rest of the set-up runs.
struct PullAtSetUp
{
    static inline QString cameraId;
    static inline bool pulled = false;
    static inline QtMessageHandler previous = nullptr;

    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        previous(type, context, text);
        if (cameraId.isEmpty() || !text.startsWith(QLatin1String("setCamera description:")))
            return;
        TestBench::unplugCamera(std::exchange(cameraId, QString()));
        const QDeadlineTimer deadline(reportMs);
        while (providerLists(fullHd) && !deadline.hasExpired())
            QThread::msleep(5); // the provider's own thread removes it; no events may run here
        pulled = !providerLists(fullHd);
    }
};

} // namespace

class TestReplug : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void pictureKeepsMovingAcrossReplugs();
    void pullWhileCameraIsSetUp();

private:
    QString openIdleWindow(); // plugs a camera; its id, and `window` idle on it, or no window

    std::unique_ptr<MainWindow> window;
};

void TestReplug::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QMediaDevices::videoInputs();
}

void TestReplug::cleanup()
{
    window.reset();
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0, reportMs));
}

QString TestReplug::openIdleWindow()
{
    const QString id = TestBench::plugCamera(fullHd);
    if (TestBench::waitForVideoInput(fullHd)) {
        window = std::make_unique<MainWindow>();
        window->resize(1280, 800);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()) || !idle(window.get()))
            window.reset();
    }
    return id;
}

void TestReplug::pictureKeepsMovingAcrossReplugs()
{
    MessageBoxWatcher boxes;
    QString id = openIdleWindow();
    QVERIFY(window);
    MainWindow &window = *this->window;
    auto *viewfinder = widget<QWidget>(&window, "CameraViewfinder");
    PaintCounter counter(viewfinder);

    for (int cycle = 0; cycle <= 3; ++cycle) {
        if (cycle > 0) {
            TestBench::unplugCamera(id);
            QTRY_COMPARE_WITH_TIMEOUT(window.playerStack()->currentIndex(),
                                      int(MainWindow::WaitingPage), reportMs);
            QVERIFY(!window.isCameraActive());
            id = TestBench::plugCamera(fullHd);
            QTRY_VERIFY_WITH_TIMEOUT(idle(&window), reportMs);
        }
        // Frames keep coming: two seconds' worth of them at 30 fps, given plenty of time.
        const int before = counter.paints;
        QTRY_VERIFY2_WITH_TIMEOUT(
            counter.paints - before >= 60,
            qPrintable(
                QStringLiteral("cycle %1: %2 paints").arg(cycle).arg(counter.paints - before)),
            15000);
        // The window answers: a menu action still acts on the session.
        action(&window, "Mirror")->trigger();
        QCOMPARE(window.currentRotationMode(), 2);
        action(&window, "0")->trigger();
        QCOMPARE(window.currentRotationMode(), 0);
    }
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('\n'))));
}

void TestReplug::pullWhileCameraIsSetUp()
{
    // The camera plugged in again is pulled out while the window sets it up: the pull is
    // noticed all the same, and the next plug gives a live picture.
    MessageBoxWatcher boxes; // the failed camera may report an error
    QString id = openIdleWindow();
    QVERIFY(window);
    MainWindow &window = *this->window;

    TestBench::unplugCamera(id);
    QTRY_VERIFY_WITH_TIMEOUT(invalid(&window), reportMs);
    // The second set-up closes the first one's level meter output, as every re-plug does.
    PullAtSetUp::pulled = false;
    PullAtSetUp::previous = qInstallMessageHandler(&PullAtSetUp::handler);
    PullAtSetUp::cameraId = TestBench::plugCamera(fullHd);
    QTRY_VERIFY_WITH_TIMEOUT(PullAtSetUp::cameraId.isEmpty(), reportMs);
    qInstallMessageHandler(PullAtSetUp::previous);
    QVERIFY2(PullAtSetUp::pulled, "the provider kept the camera pulled out during the set-up");
    QTRY_VERIFY_WITH_TIMEOUT(invalid(&window), reportMs);
    QVERIFY(window.currentCamera().isNull());
    QVERIFY(window.knownCameras().isEmpty());

    id = TestBench::plugCamera(fullHd);
    QTRY_VERIFY_WITH_TIMEOUT(idle(&window), reportMs);
    auto *viewfinder = widget<QWidget>(&window, "CameraViewfinder");
    PaintCounter counter(viewfinder);
    QTRY_VERIFY2_WITH_TIMEOUT(counter.paints >= 60,
                              qPrintable(QStringLiteral("%1 paints").arg(counter.paints)), 15000);
    TestBench::unplugCamera(id);
    QTRY_VERIFY_WITH_TIMEOUT(invalid(&window), reportMs);
}

TARNOVEX_WINDOW_TEST_MAIN(TestReplug)

#include "tst_replug.moc"

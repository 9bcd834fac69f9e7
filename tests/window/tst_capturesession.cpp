// Capture-session set-up on virtual cameras: the formats offered, the resolution menu, the
// resolution and rotation slots, and the state a set-up ends in.
#include "windowprobe.h"

#include "testbench.h"

#include <QCamera>
#include <QMediaDevices>

Q_DECLARE_METATYPE(TestBench::CameraFormat)

using namespace WindowProbe;
using TestBench::CameraFormat;

namespace {
// The rate is the fraction num/den, so a rate that is not whole can be given exactly: 30000 and
// 1001 make 29.97 fps. Left out, it is 30 fps.
CameraFormat mjpg(int w, int h, int num = 30, int den = 1)
{
    return {"MJPG", QSize(w, h), num, den};
}
CameraFormat yuyv(int w, int h, int num = 30, int den = 1)
{
    return {"YUYV", QSize(w, h), num, den};
}
const QString cameraName = QStringLiteral("Tarnovex Full HD Camera");
} // namespace

// Each test plugs its own camera and owns its own window. The window is a local of the test
// function, so it is destroyed before cleanup() pulls the camera.
class TestCaptureSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void offeredFormats_data();
    void offeredFormats();
    void onlyWorkingEntriesWithTwoFormats();
    void resolutionSlotsApplyTheirFormat();
    void setUpEndsLiveIdleUnrotated();

private:
    std::unique_ptr<MainWindow> openWindowOn(const QList<CameraFormat> &formats);
};

// When this check fails, Qt Test runs none of the test functions, so nothing is plugged outside
// the bench.
void TestCaptureSession::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
}

// Runs after each test function and each data row. It waits until the device list is empty, so
// that the next window cannot find the last test's camera.
void TestCaptureSession::cleanup()
{
    TestBench::unplugAllCameras();
    const bool gone = TestBench::waitForVideoInputs(0, 30000);
    // Logged before the check, because a failing QVERIFY leaves the function at once.
    for (const QCameraDevice &d : QMediaDevices::videoInputs())
        qDebug() << "still listed" << d.id() << d.description();
    QVERIFY(gone);
}

// The camera is listed before the window is built, so the window finds it at its start. Returns
// null when the camera is not listed in time. Callers read activeCamera() straight afterwards
// without waiting, so they rely on the set-up being done by then.
std::unique_ptr<MainWindow> TestCaptureSession::openWindowOn(const QList<CameraFormat> &formats)
{
    TestBench::plugCamera(cameraName, formats);
    if (!TestBench::waitForVideoInput(cameraName))
        return nullptr;
    auto window = std::make_unique<MainWindow>();
    window->show();
    return window;
}

void TestCaptureSession::offeredFormats_data()
{
    QTest::addColumn<QList<CameraFormat>>("formats");
    QTest::addColumn<QList<QSize>>("offered");
    QTest::addColumn<float>("rate");

    // The sizes are given out of order and expected largest first. The YUYV entries, all below 30
    // fps, add nothing: 320x240 at 15 fps is not offered.
    QTest::newRow("usb hd camera")
        << QList<CameraFormat> {mjpg(640, 480),     mjpg(1920, 1080),    mjpg(1280, 720),
                                yuyv(320, 240, 15), yuyv(1280, 720, 10), yuyv(640, 480, 15)}
        << QList<QSize> {{1920, 1080}, {1280, 720}, {640, 480}} << 30.0f;
    // Two pixel formats at 1920x1080, both 30 fps: only the first the camera lists is offered,
    // and a camera lists YUYV before MJPEG whatever order the control file gives.
    QTest::newRow("duplicate resolution")
        << QList<CameraFormat> {mjpg(1920, 1080), yuyv(1920, 1080), yuyv(640, 480)}
        << QList<QSize> {{1920, 1080}, {640, 480}} << 30.0f;
    // 30000/1001 is about 29.97, so 1920x1080 drops out although it is the largest, and 1280x720
    // becomes the first entry.
    QTest::newRow("29.97 fps is not 30")
        << QList<CameraFormat> {mjpg(1920, 1080, 30000, 1001), mjpg(1280, 720), yuyv(320, 240)}
        << QList<QSize> {{1280, 720}, {320, 240}} << 30.0f;
    // Nothing at 30 fps: what the camera does give, not entries that all give the same.
    QTest::newRow("only yuyv 1280x720 at 10 fps")
        << QList<CameraFormat> {yuyv(1280, 720, 10)} << QList<QSize> {{1280, 720}} << 10.0f;
}

void TestCaptureSession::offeredFormats()
{
    QFETCH(QList<CameraFormat>, formats);
    QFETCH(QList<QSize>, offered);
    QFETCH(float, rate);

    auto window = openWindowOn(formats);
    QVERIFY(window);
    QVERIFY(window->activeCamera());
    const QList<QCameraFormat> &chosen = window->offeredFormats();
    // Eight null formats follow the real ones: with three sizes offered the list has 11 entries,
    // of which 3 to 10 are null.
    QCOMPARE(chosen.size(), offered.size() + 8);
    for (int i = 0; i < offered.size(); ++i) {
        QCOMPARE(chosen[i].resolution(), offered[i]);
        // QCOMPARE allows floats a difference of about one part in 100000, so 29.97 would not pass
        // for 30.
        QCOMPARE(chosen[i].maxFrameRate(), rate);
    }
    for (int i = offered.size(); i < chosen.size(); ++i)
        QVERIFY(chosen[i].isNull());
    // The size is the same for both pixel formats, so only the pixel format tells which one was
    // kept.
    if (QTest::currentDataTag() == QByteArray("duplicate resolution"))
        QCOMPARE(chosen[0].pixelFormat(), QVideoFrameFormat::Format_YUYV);

    // The menu: one entry per offered format, named after the size it applies; the first
    // checked and applied; no entry without a format.
    const QList<QAction *> menu = window->findChild<QPushButton *>(QStringLiteral("ResolutionSetupButton"))
                                      ->menu()->actions();
    // The menu has three actions whatever the camera offers; those without a format are hidden,
    // not removed. With one size offered, entry 0 shows and entries 1 and 2 do not.
    QCOMPARE(menu.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(menu[i]->isVisible(), i < offered.size());
        if (i < offered.size()) {
            QCOMPARE(menu[i]->text(),
                     QStringLiteral("%1x%2").arg(offered[i].width()).arg(offered[i].height()));
            QCOMPARE(menu[i]->statusTip(), QStringLiteral("%1P").arg(offered[i].height()));
            QCOMPARE(menu[i]->isChecked(), i == 0);
        }
    }
    QCOMPARE(window->activeCamera()->cameraFormat(), chosen[0]);
}

void TestCaptureSession::onlyWorkingEntriesWithTwoFormats()
{
    // The third format runs at 15 fps, so two entries are left.
    auto window = openWindowOn({mjpg(1920, 1080), mjpg(1280, 720), yuyv(640, 480, 15)});
    QVERIFY(window);
    QList<QAction *> menu = window->findChild<QPushButton *>(QStringLiteral("ResolutionSetupButton"))
                                ->menu()->actions();
    QVERIFY(!menu[2]->isVisible());
    // Fetched once and read after both switches, so a change of resolution has to keep the same
    // sink.
    QVideoSink *sink = window->activeCamera()->captureSession()->videoSink();
    // Entry 0 is checked at the start, so beginning with 1 makes both triggers real changes. 1 - i
    // is the other entry.
    for (int i : {1, 0}) {
        QVERIFY(menu[i]->isVisible());
        menu[i]->trigger();
        QCOMPARE(menu[i]->isChecked(), true);
        QCOMPARE(menu[1 - i]->isChecked(), false);
        // The entry's name is the size the camera then delivers.
        const QStringList size = menu[i]->text().split(QLatin1Char('x'));
        // Polled, since pictures of the new size arrive some time after the trigger.
        QTRY_COMPARE_WITH_TIMEOUT(sink->videoFrame().size(),
                                  QSize(size[0].toInt(), size[1].toInt()), 15000);
    }
    QVERIFY(window->activeCamera()->isActive());
}

void TestCaptureSession::resolutionSlotsApplyTheirFormat()
{
    auto window = openWindowOn(TestBench::defaultCameraFormats());
    QVERIFY(window);
    QList<QAction *> menu = window->findChild<QPushButton *>(QStringLiteral("ResolutionSetupButton"))
                                ->menu()->actions();
    QVideoSink *sink = window->activeCamera()->captureSession()->videoSink();
    QVERIFY(sink);
    // Needs a camera that offers three sizes, as index 2 is used. At the repeated 2 the last
    // picture already has the right size, so there the check marks and the applied format are what
    // is tested.
    for (int i : {1, 2, 2, 0}) {
        menu[i]->trigger();
        // Choosing the checked entry again leaves it checked: the slot checks it itself.
        for (int j = 0; j < 3; ++j)
            QCOMPARE(menu[j]->isChecked(), i == j);
        QCOMPARE(window->activeCamera()->cameraFormat(), window->offeredFormats()[i]);
        // Frames keep coming, at the chosen size.
        const QSize size = window->offeredFormats()[i].resolution();
        QTRY_COMPARE_WITH_TIMEOUT(sink->videoFrame().size(), size, 15000);
    }
}

void TestCaptureSession::setUpEndsLiveIdleUnrotated()
{
    auto window = openWindowOn(TestBench::defaultCameraFormats());
    QVERIFY(window);
    QCOMPARE(window->playerStack()->currentIndex(), int(MainWindow::LivePage));
    QVERIFY(window->isCameraActive());
    QVERIFY(!window->waitingScreen()->isRunning());
    QVERIFY(action(window.get(), "Record &Start")->isEnabled());
    QVERIFY(window->activeCamera()->isActive());

    QAction *mirror = action(window.get(), "180º Mirror");
    mirror->trigger();
    // 3 is the mode of this entry, 0 the unrotated one. A mode other than 0 has to be set first,
    // or the reset checked below would show nothing.
    QCOMPARE(window->currentRotationMode(), 3);
    QVERIFY(mirror->isChecked());
    QVERIFY(!action(window.get(), "0")->isChecked());

    // A new set-up (the camera pulled and plugged in again) starts unrotated.
    TestBench::unplugAllCameras();
    // Without this wait the old camera could still be set, and the next wait would pass on it
    // before any new set-up.
    QTRY_VERIFY_WITH_TIMEOUT(!window->activeCamera(), 15000);
    TestBench::plugCamera(cameraName);
    QTRY_VERIFY_WITH_TIMEOUT(window->activeCamera(), 15000);
    QCOMPARE(window->currentRotationMode(), 0);
    QVERIFY(action(window.get(), "0")->isChecked());
    // The same action object as before the pull, so the new set-up has to keep the menu's actions
    // and only change their check marks.
    QVERIFY(!mirror->isChecked());
}

TARNOVEX_WINDOW_TEST_MAIN(TestCaptureSession)

#include "tst_capturesession.moc"

// Record Device "Apply" on the real window: it builds the chain on the camera chosen in the
// dialog, only on devices that are present, and a camera plugged in again afterwards is set up
// as after any pull.
#include "windowprobe.h"

#include "tarnovexcameralistwatcher.h"
#include "tarnovexdevicewatchdogtask.h"
#include "tarnovexrecorddevicedialog.h"
#include "testbench.h"

#include <QAudioInput>
#include <QCamera>
#include <QComboBox>
#include <QMediaDevices>

using namespace WindowProbe;

namespace {
const QString fullHd = QStringLiteral("Tarnovex Full HD Camera");
const QString kelvane = QStringLiteral("Kelvane HD Web Camera");
constexpr int waitMs = 20000;
using Row = TarnovexRecordDeviceDialog::Row;

// Gives null when the action is missing or disabled, so the caller's check fails instead of the
// test working on a dialog that was never opened. The trigger returns with the dialog still open,
// which lets the tests change its boxes and click Apply afterwards.
TarnovexRecordDeviceDialog *openDialog(MainWindow *window)
{
    QAction *open = action(window, "Record Device");
    if (!open || !open->isEnabled())
        return nullptr;
    open->trigger();
    return window->recordDevices();
}

// True once the window's camera has delivered pictures with two different time stamps.
bool pictureMoves(MainWindow *window)
{
    // -1 means no time stamp seen yet. If the first valid frame starts at 0, the same frame read
    // again changes nothing, and one starting at 33333 returns true. A frozen picture runs into
    // the deadline and returns false.
    qint64 first = -1;
    QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
        // Fetched anew in each round, because the window may replace its camera while this waits.
        QCamera *camera = window->activeCamera();
        QVideoSink *sink
            = camera && camera->captureSession() ? camera->captureSession()->videoSink() : nullptr;
        const QVideoFrame frame = sink ? sink->videoFrame() : QVideoFrame();
        if (frame.isValid()) {
            if (first < 0)
                first = frame.startTime();
            else if (frame.startTime() != first)
                return true;
        }
        // Runs the event loop between two looks, so the window can go on working.
        QTest::qWait(20);
    }
    return false;
}
} // namespace

// Both tests open the dialog on a running window and click Apply; they differ in whether the
// chosen camera is still there. The checks look at the window's own record, at the camera object
// and at the moving picture, since one can be right while another is not.
class TestRecordDeviceApply : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void applySwitchesToChosenCamera();
    void applyAfterPull_data();
    void applyAfterPull();

private:
    // Replaced before each test and each data row, so no device choice saved by one can steer the
    // next.
    std::unique_ptr<QTemporaryDir> store;
    std::unique_ptr<MainWindow> window;
};

void TestRecordDeviceApply::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QMediaDevices::videoInputs(); // Qt lists a camera plugged before its first look twice
}

void TestRecordDeviceApply::init()
{
    store = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store->path());
}

void TestRecordDeviceApply::cleanup()
{
    window.reset();
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0, waitMs));
}

void TestRecordDeviceApply::applySwitchesToChosenCamera()
{
    MessageBoxWatcher boxes;
    // A second microphone of ours, listed after the bench's own: the set-up takes it.
    const QString secondMicrophone = QStringLiteral("Tarnovex High Definition Mic (2)");
    const QString handle = TestBench::addMicrophone(secondMicrophone);
    QVERIFY(!handle.isEmpty());
    // A failed check leaves the function early, and the guard removes the extra microphone then as
    // well. The handle is captured by value.
    const auto removeMicrophone = qScopeGuard([handle] { TestBench::removeMicrophone(handle); });
    QVERIFY(TestBench::waitForAudioInput(secondMicrophone));
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    TestBench::CameraOptions quadrants;
    quadrants.picture = TestBench::Picture::Quadrants;
    TestBench::plugCamera(kelvane, TestBench::defaultCameraFormats(), quadrants);
    QVERIFY(TestBench::waitForVideoInput(kelvane));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(idle(window.get()));
    // The test takes whichever camera the window started on and switches to the other one, so it
    // does not depend on the order of the list.
    const QString first = window->currentCamera().description();
    const QString other = first == fullHd ? kelvane : fullHd;

    TarnovexRecordDeviceDialog *dialog = openDialog(window.get());
    QVERIFY(dialog);
    QComboBox *cameras = dialog->comboBox(Row::VideoDevicesRow);
    QCOMPARE(cameras->currentText(), first);
    cameras->setCurrentText(other);
    // setCurrentText() leaves a non-editable box unchanged when no entry matches, so the selection
    // is confirmed before going on.
    QCOMPARE(cameras->currentText(), other);
    // The window starts on a microphone other than the one chosen next, which makes the change by
    // Apply visible.
    QCOMPARE(window->microphoneDevice().description(), secondMicrophone);
    QComboBox *microphones = dialog->comboBox(Row::AudioDeviceRow);
    microphones->setCurrentText(TestBench::defaultMicrophoneDescription());
    QCOMPARE(microphones->currentText(), TestBench::defaultMicrophoneDescription());
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);

    // Checked without waiting: the new chain has to be complete when the click returns.
    QVERIFY(idle(window.get()));
    QCOMPARE(window->currentCamera().description(), other);
    QCOMPARE(window->activeCamera()->cameraDevice().description(), other);
    QVERIFY(pictureMoves(window.get()));
    QCOMPARE(window->microphoneDevice().description(), TestBench::defaultMicrophoneDescription());
    QVERIFY(window->activeAudioInput());
    QCOMPARE(window->activeAudioInput()->device().description(),
             TestBench::defaultMicrophoneDescription());
    // Both stay known: pulling either later is noticed.
    QCOMPARE(window->knownCameras().size(), 2);
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('\n'))));
}

// Apply can come after the window has dropped the pulled camera or before it knows of the pull,
// and both have to end the same way.
void TestRecordDeviceApply::applyAfterPull_data()
{
    QTest::addColumn<bool>("pullNoticed");
    QTest::newRow("pull already noticed") << true;
    QTest::newRow("pull not noticed yet") << false;
}

void TestRecordDeviceApply::applyAfterPull()
{
    QFETCH(bool, pullNoticed);
    MessageBoxWatcher boxes;
    const QString id = TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(idle(window.get()));
    // Only the window's own look at the device list, which a test can hold back.
    QObject::disconnect(window->watchDog(), nullptr, window.get(), nullptr);
    // With the watchdog disconnected, this child of the window is what is left to report the pull,
    // so blocking its signals delays the news.
    auto *watcher = window->findChild<TarnovexCameraListWatcher *>();
    QVERIFY(watcher);

    TarnovexRecordDeviceDialog *dialog = openDialog(window.get());
    QVERIFY(dialog);
    {
        // A blocker given null blocks nothing, so the first row runs normally. In the second the
        // watcher's signals are discarded, not queued, until the closing brace.
        const QSignalBlocker heldBack(pullNoticed ? nullptr : watcher);
        TestBench::unplugCamera(id);
        // In both rows the device must have left Qt's list before Apply is clicked; only the
        // window's knowledge of it differs.
        QVERIFY(TestBench::waitForVideoInput(fullHd, false));
        if (pullNoticed)
            QTRY_VERIFY_WITH_TIMEOUT(invalid(window.get()), waitMs);
        else
            QVERIFY(window->activeCamera());
        // The click stays inside the block, so in the second row Apply itself has to find out that
        // the camera is missing.
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    }
    // Nothing built on the missing camera: the waiting page.
    QVERIFY(!dialog->isVisible());
    // No wait here either: Apply leaves the window in this state by the time the click returns.
    QVERIFY(invalid(window.get()));
    QVERIFY(window->knownCameras().isEmpty());

    // Plugged in again: set up as after any pull.
    TestBench::plugCamera(fullHd);
    // The blocker is gone but the watchdog stays disconnected, so the return of the camera has to
    // be noticed without it.
    QTRY_VERIFY_WITH_TIMEOUT(idle(window.get()), waitMs);
    QVERIFY(pictureMoves(window.get()));
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('\n'))));
}

TARNOVEX_WINDOW_TEST_MAIN(TestRecordDeviceApply)

#include "tst_recorddeviceapply.moc"

// The Record Device dialog on the real window: its entries, its buttons, and the capture
// chain that "Apply" rebuilds.
#include "../window/windowprobe.h"

#include "tarnovexdevicewatchdogtask.h"
#include "tarnovexrecorddevicedialog.h"
#include "testbench.h"

#include <QAudioInput>
#include <QCamera>
#include <QMediaDevices>

using namespace WindowProbe;

namespace {

const QString fullHd = QStringLiteral("Tarnovex Full HD Camera");
const QString qhd = QStringLiteral("Tarnovex QHD Camera");
constexpr int reportMs = 20000; // a watchdog period (3 s) and the device list, generously

using Row = TarnovexRecordDeviceDialog::Row;

// Reads the entries from top to bottom, so comparing the result checks their order as well.
QStringList entries(TarnovexRecordDeviceDialog *dialog, Row row)
{
    QStringList texts;
    QComboBox *combo = dialog->comboBox(row);
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

// Opens the dialog through the window's action, as a user would. Returns null when the action is
// missing or disabled, so callers check the result before using it.
TarnovexRecordDeviceDialog *openDialog(MainWindow *window)
{
    QAction *open = action(window, "Record Device");
    // Triggering a disabled action does nothing, and a dialog from an earlier opening would then
    // be returned as if it had just opened.
    if (!open || !open->isEnabled())
        return nullptr;
    open->trigger();
    return window->recordDevices();
}

} // namespace

class TestRecordDevice : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void nothingBeforeCaptureChain();
    void entriesWithOneCameraAndOneMicrophone();
    void sameDescriptionListedOnce();
    void frameRateCannotBeOpened();
    void defaultSelectsFirstEntries();
    void applyRebuildsWithSameDevices();
    void applyThenPullCamera();
    void applyWithMicrophoneGoneOnlyHides();

private:
    // Declared before the window, so it is destroyed after it and the settings folder outlasts the
    // window that uses it.
    std::unique_ptr<QTemporaryDir> store;
    std::unique_ptr<MainWindow> window;
};

void TestRecordDevice::initTestCase()
{
    // A failure here stops the whole run, since every later case relies on the bench for its
    // devices or its clean-up.
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QMediaDevices::videoInputs(); // Qt lists a camera plugged before its first look twice
}

void TestRecordDevice::init()
{
    store = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store->path());
}

// Runs after each case, also after one that failed halfway, so no case has to tidy up its own
// window and cameras.
void TestRecordDevice::cleanup()
{
    // The window goes first. It reacts to cameras being pulled, as applyThenPullCamera() shows,
    // and would otherwise do so during the unplugging.
    window.reset();
    TestBench::unplugAllCameras();
    // A camera still in Qt's list would turn up in the next case, which counts on starting without
    // one.
    QVERIFY(TestBench::waitForVideoInputs(0, reportMs));
}

void TestRecordDevice::nothingBeforeCaptureChain()
{
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(invalid(window.get()));
    QVERIFY(!action(window.get(), "Record Device")->isEnabled());
    window->videoSettings(); // even called directly: no chain, no dialog, no message
    QVERIFY(!window->recordDevices());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestRecordDevice::entriesWithOneCameraAndOneMicrophone()
{
    // The camera has to be listed before the window is built, because the window looks for its
    // devices during construction.
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    window = std::make_unique<MainWindow>();
    window->show();
    TarnovexRecordDeviceDialog *dialog = openDialog(window.get());
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->parentWidget(), window.get());

    const QStringList labels {"Video Devices", "Video Compressor", "Audio Compressor",
                              "Audio Format",  "Audio Device",     "Bit Rate",
                              "Frame Rate"};
    // The rows are numbered from 0 to RowCount - 1, and labels must be in the same order as the
    // Row values.
    for (int row = 0; row < TarnovexRecordDeviceDialog::RowCount; ++row) {
        QCOMPARE(dialog->label(Row(row))->text(), labels.at(row));
        // At least the designed sizes, wider where the text needs it; in two columns.
        QLabel *label = dialog->label(Row(row));
        QComboBox *combo = dialog->comboBox(Row(row));
        // Lower limits and not exact sizes, because the width a text needs depends on the font.
        QVERIFY(label->width() >= 100 && label->height() >= 25);
        QVERIFY(label->width() >= label->sizeHint().width());
        QVERIFY(combo->width() >= 250 && combo->height() >= 25);
        QCOMPARE(label->x(), dialog->label(Row(0))->x());
        QCOMPARE(combo->x(), dialog->comboBox(Row(0))->x());
        QCOMPARE(dialog->comboBox(Row(row))->currentIndex(), 0);
    }
    QCOMPARE(entries(dialog, Row::VideoDevicesRow), QStringList {fullHd});
    QCOMPARE(entries(dialog, Row::AudioDeviceRow),
             QStringList {TestBench::defaultMicrophoneDescription()});
    QCOMPARE(entries(dialog, Row::VideoCompressorRow), QStringList {"H.264(AVC)"});
    QCOMPARE(entries(dialog, Row::AudioCompressorRow), QStringList {"LANME Audio Encoder"});
    QCOMPARE(entries(dialog, Row::AudioFormatRow), QStringList {"stereo 128kbps MP3"});
    QCOMPARE(entries(dialog, Row::BitRateRow),
             (QStringList {"Highest(r=0.14)", "High(r=0.11)", "Normal(r=0.1085)"}));
    QCOMPARE(entries(dialog, Row::FrameRateRow), QStringList {"High(30)"});
    QCOMPARE(dialog->defaultButton()->text(), QStringLiteral("Default"));
    QCOMPARE(dialog->defaultButton()->size(), QSize(80, 50));
    QCOMPARE(dialog->applyButton()->text(), QStringLiteral("Apply"));
    QCOMPARE(dialog->applyButton()->size(), QSize(80, 50));

    // Kept at the size it opened with, the dark background under all of it.
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    // The frame is found by its object name. Having the same size as the dialog, it leaves no edge
    // uncovered.
    auto *background = dialog->findChild<QFrame *>(QStringLiteral("deviceRecordFrame"));
    QVERIFY(background);
    QCOMPARE(background->size(), dialog->size());
    QVERIFY(background->styleSheet().contains(QLatin1String("rgb(70, 70, 70)")));

    // Closing hides it; opening again shows the same dialog.
    dialog->close();
    QVERIFY(!dialog->isVisible());
    // The same pointer means that the dialog is kept and reused, so whatever was selected in it
    // can outlast a closing.
    QCOMPARE(openDialog(window.get()), dialog);
    QVERIFY(dialog->isVisible());
}

void TestRecordDevice::sameDescriptionListedOnce()
{
    // Each camera is awaited before the next is plugged in. The second one has the same name as
    // the first, so waiting for the name would return at once; only the count shows that it has
    // arrived.
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInputs(1));
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInputs(2));
    TestBench::plugCamera(qhd);
    QVERIFY(TestBench::waitForVideoInputs(3));
    window = std::make_unique<MainWindow>();
    // The window keeps all three cameras apart; only the list in the dialog joins equal
    // descriptions into one entry.
    QCOMPARE(window->knownCameras().size(), 3);
    QCOMPARE(window->currentCamera().description(), fullHd);
    TarnovexRecordDeviceDialog *dialog = openDialog(window.get());
    QVERIFY(dialog);
    QCOMPARE(entries(dialog, Row::VideoDevicesRow), (QStringList {fullHd, qhd}));
}

void TestRecordDevice::frameRateCannotBeOpened()
{
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    window = std::make_unique<MainWindow>();
    window->show();
    TarnovexRecordDeviceDialog *dialog = openDialog(window.get());
    QVERIFY(dialog);
    // Input sent to a window that is not on the screen yet could be lost, and the popup would then
    // stay closed for the wrong reason.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QComboBox *frameRate = dialog->comboBox(Row::FrameRateRow);
    QVERIFY(!frameRate->isEnabled());
    // Either the click or the space key would open an enabled combo box.
    QTest::mouseClick(frameRate, Qt::LeftButton);
    QTest::keyClick(frameRate, Qt::Key_Space);
    // Gives a popup time to appear before its absence is checked.
    QTest::qWait(200);
    QVERIFY(!frameRate->view()->isVisible());
    // The others open.
    QComboBox *bitRate = dialog->comboBox(Row::BitRateRow);
    QVERIFY(bitRate->isEnabled());
    QTest::mouseClick(bitRate, Qt::LeftButton);
    // The counterpart to the check above: the same kind of click does open a box that is enabled.
    QTRY_VERIFY_WITH_TIMEOUT(bitRate->view()->isVisible(), 10000);
    // An open popup grabs the mouse and the keyboard, so it is closed before the window is taken
    // down.
    bitRate->hidePopup();
}

void TestRecordDevice::defaultSelectsFirstEntries()
{
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInputs(1));
    TestBench::plugCamera(qhd);
    QVERIFY(TestBench::waitForVideoInputs(2));
    window = std::make_unique<MainWindow>();
    window->show();
    TarnovexRecordDeviceDialog *dialog = openDialog(window.get());
    QVERIFY(dialog);
    // Kept to show that "Default" leaves the running capture alone; a rebuild would put another
    // object in its place.
    QCamera *camera = window->activeCamera();
    // Moves two rows off their first entry, to the QHD camera and "Normal(r=0.1085)", so the check
    // for index 0 after "Default" has something to prove.
    dialog->comboBox(Row::VideoDevicesRow)->setCurrentIndex(1);
    dialog->comboBox(Row::BitRateRow)->setCurrentIndex(2);

    QTest::mouseClick(dialog->defaultButton(), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(window->activeCamera(), camera); // no device changes
    // The selections are read after opening again, which also shows that opening does not bring
    // the old ones back.
    QCOMPARE(openDialog(window.get()), dialog);
    for (int row = 0; row < TarnovexRecordDeviceDialog::RowCount; ++row)
        QCOMPARE(dialog->comboBox(Row(row))->currentIndex(), 0);
    QCOMPARE(dialog->comboBox(Row::BitRateRow)->currentText(), QStringLiteral("Highest(r=0.14)"));
    QCOMPARE(dialog->comboBox(Row::VideoDevicesRow)->currentText(), fullHd);
}

void TestRecordDevice::applyRebuildsWithSameDevices()
{
    // Created before the window, so that message boxes from its set-up are seen as well.
    MessageBoxWatcher boxes;
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(idle(window.get()));
    // The devices are remembered by value. They identify the hardware and stay comparable after
    // the camera and input objects built on them are gone.
    const QCameraDevice device = window->currentCamera();
    const QAudioDevice microphone = window->microphoneDevice();
    QVERIFY(!microphone.isNull());
    // A QPointer turns null when its object is deleted, which proves the release. Comparing plain
    // addresses could mislead, as a new object may get the address of the old one.
    QPointer<QCamera> oldCamera = window->activeCamera();
    QPointer<QAudioInput> oldInput = window->activeAudioInput();
    action(window.get(), "Mirror")->trigger();

    TarnovexRecordDeviceDialog *dialog = openDialog(window.get());
    QVERIFY(dialog);
    // Attached just before the click, so it records only the page changes made by "Apply".
    QSignalSpy pages(window->playerStack(), &QStackedWidget::currentChanged);
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());

    // Released (the waiting page on the way) and built again on the same devices.
    QVERIFY(oldCamera.isNull());
    QVERIFY(oldInput.isNull());
    // From the live page to the waiting page and back. The signal comes only when the page really
    // changes, so without the release there would be no entry at all. Nothing is awaited here: the
    // whole rebuild happens within the click.
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages.at(0).first().toInt(), int(MainWindow::WaitingPage));
    QCOMPARE(pages.at(1).first().toInt(), int(MainWindow::LivePage));
    QVERIFY(idle(window.get()));
    QVERIFY(window->activeCamera());
    QCOMPARE(window->activeCamera()->cameraDevice(), device);
    QCOMPARE(window->currentCamera(), device);
    QVERIFY(window->activeAudioInput());
    QCOMPARE(window->activeAudioInput()->device(), microphone);
    QCOMPARE(window->microphoneDevice(), microphone);
    QCOMPARE(window->currentRotationMode(), 0);
    // A camera becomes active some time after it is started, so this state is awaited and not
    // checked at once.
    QTRY_VERIFY_WITH_TIMEOUT(window->activeCamera()->isActive(), 10000);
    QVERIFY(window->microphoneLevelSource());
    // The camera in use stays known across the rebuild.
    QCOMPARE(window->knownCameras(), QList<QCameraDevice> {device});
    // Lets the event loop run for half a second, so that a message box that comes late is caught
    // too.
    QTest::qWait(500);
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('\n'))));
}

void TestRecordDevice::applyThenPullCamera()
{
    MessageBoxWatcher boxes;
    // The id is kept because this camera is pulled out later in the case.
    const QString id = TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(idle(window.get()));
    // Let the watchdog take its first look, so it knows the camera as attached.
    TarnovexDeviceWatchDogTask *watchDog = window->watchDog();
    // The counter only tells that a run has finished. The window gets the report through the event
    // queue, which is why the events are processed before going on.
    QTRY_VERIFY_WITH_TIMEOUT(watchDog->completedRuns.loadAcquire() >= 1, reportMs);
    QCoreApplication::processEvents(); // the window's queued copy of its report

    TarnovexRecordDeviceDialog *dialog = openDialog(window.get());
    QVERIFY(dialog);
    // The rebuild lies between the watchdog's first look and the pull, so what is tested is
    // whether a loss is still noticed for a chain built by "Apply".
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    QVERIFY(idle(window.get()));

    TestBench::unplugCamera(id);
    // The loss is found by the watchdog's next run and not by the unplugging itself, hence the
    // long limit.
    QTRY_VERIFY_WITH_TIMEOUT(invalid(window.get()), reportMs);
    // Both the list and the current device are cleared, so nothing of the old camera is left when
    // one is plugged in again.
    QVERIFY(window->knownCameras().isEmpty());
    QVERIFY(window->currentCamera().isNull());

    // Plugged in again: the watchdog reports it and the window opens it.
    TestBench::plugCamera(fullHd);
    // The window returns to the live state by itself; the case neither opens the dialog nor builds
    // a new window.
    QTRY_VERIFY_WITH_TIMEOUT(idle(window.get()), reportMs);
}

void TestRecordDevice::applyWithMicrophoneGoneOnlyHides()
{
    // A second microphone of ours, listed after the bench's own: the last match is used.
    const QString second = QStringLiteral("Tarnovex High Definition Mic (2)");
    // The handle is what removeMicrophone() needs later; an empty one means that the microphone
    // could not be added.
    const QString handle = TestBench::addMicrophone(second);
    QVERIFY(!handle.isEmpty());
    QVERIFY(TestBench::waitForAudioInput(second));
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    window = std::make_unique<MainWindow>();
    window->show();
    // The name with " (2)" still counts as a match because the pattern only has to be contained in
    // it. Being the later match, it is preferred to the bench's own microphone.
    QCOMPARE(window->microphoneDevice().description(), second);
    TarnovexRecordDeviceDialog *dialog = openDialog(window.get());
    QVERIFY(dialog);
    // The microphone in use heads the entries, although it is listed after the other one.
    QCOMPARE(entries(dialog, Row::AudioDeviceRow),
             (QStringList {second, TestBench::defaultMicrophoneDescription()}));

    TestBench::removeMicrophone(handle);
    // "Apply" must find the microphone gone. If Qt still listed it, the chain would simply be
    // rebuilt and the case would test something else.
    QVERIFY(TestBench::waitForAudioInput(second, false));
    QPointer<QCamera> camera = window->activeCamera();
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    // The old camera object still exists and is still the active one, so "Apply" closed the dialog
    // without releasing anything. After a rebuild, as in applyRebuildsWithSameDevices(), this
    // pointer would be null.
    QVERIFY(!camera.isNull());
    QCOMPARE(window->activeCamera(), camera.data());
    QVERIFY(idle(window.get()));
}

TARNOVEX_WINDOW_TEST_MAIN(TestRecordDevice)
#include "tst_recorddevice.moc"

// What the window takes from the settings store at start-up, each case on its own store.
#include "windowprobe.h"

#include "testbench.h"

#include <QAudioInput>
#include <QMediaDevices>

using namespace WindowProbe;

// Settings are read while MainWindow is constructed, so each test writes its values first and
// builds the window afterwards. The windows are locals and are gone before cleanup() unplugs the
// cameras.
class TestLoadSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstRunDefaults();
    void sizeLimit_data();
    void sizeLimit();
    void storedMute();
    void namesWithoutCamera();
    void namesKeptWhenCameraOpens();
    void microphoneFromSettings();
    void noMatchingMicrophoneNoAudioInput();

private:
    // QSettings objects for the same file share their values within a process, so a fresh one sees
    // what the window has just written without a sync().
    QVariant stored(const QString &key) { return QSettings().value(key); }
    // Deletes its directory when replaced, which removes the previous test's settings.
    std::unique_ptr<QTemporaryDir> store;
};

void TestLoadSettings::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
}

void TestLoadSettings::init()
{
    store = std::make_unique<QTemporaryDir>();
    // Affects only QSettings objects created from here on, so it has to come before any window is
    // built. For the native format Qt honours the path on Unix, but not on Windows or macOS.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store->path());
    // allKeys() also lists fallback values from the system-wide settings, so an empty list rules
    // those out as well.
    QVERIFY(QSettings().allKeys().isEmpty());
}

void TestLoadSettings::cleanup()
{
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0, 20000));
}

void TestLoadSettings::firstRunDefaults()
{
    MainWindow window;
    QCOMPARE(widget<QSlider>(&window, "VolumeControlSlider")->sliderPosition(), 70);
    QVERIFY(!widget<QPushButton>(&window, "VolumeLevelButton")->isChecked());
    QCOMPARE(widget<QLineEdit>(&window, "InformationDoctorNameEdit")->text(), QString());
    QCOMPARE(widget<QLineEdit>(&window, "InformationHospitalNameEdit")->text(), QString());
    QCOMPARE(widget<QLineEdit>(&window, "InformationDateEdit")->text(),
             QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    QVERIFY(action(&window, "&No Size Limit")->isChecked());
    QCOMPARE(window.currentSizeLimitBytes(), qint64(0));
    QCOMPARE(stored(QStringLiteral("runTime/sizeLimit")).toInt(), 0);
    // The 70 shown by the slider is only a default; start-up must not turn it into a stored
    // choice.
    QVERIFY(!QSettings().contains(QStringLiteral("controlPanel/micVolume"))); // read, not written
}

// The columns are the raw stored value, the menu entry expected to be checked, and the number of
// gigabytes expected in the store afterwards, where 0 means no limit.
void TestLoadSettings::sizeLimit_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<int>("storedAfter");
    // A number without a menu entry becomes 2, and so does a negative one.
    QTest::newRow("7 is not offered") << QVariant(7) << "&2GB" << 2;
    QTest::newRow("10 stays") << QVariant(10) << "1&0GB" << 10;
    QTest::newRow("3") << QVariant(3) << "&3GB" << 3;
    QTest::newRow("negative") << QVariant(-4) << "&2GB" << 2;
    // Text that is no number converts to 0, which is the valid choice of no limit, so it does not
    // end at 2 as -4 does.
    QTest::newRow("not a number") << QVariant(QStringLiteral("lots")) << "&No Size Limit" << 0;
}

// For the first row 7 goes in, "&2GB" is checked, 2 is stored back and the limit is 2 * 1024 *
// 1024 * 1024 = 2147483648 bytes.
void TestLoadSettings::sizeLimit()
{
    QFETCH(QVariant, value);
    QFETCH(QString, checked);
    QFETCH(int, storedAfter);
    QSettings().setValue(QStringLiteral("runTime/sizeLimit"), value);
    MainWindow window;
    int checkedCount = 0;
    // The texts include the mnemonic ampersand, as in "1&0GB". Each checked entry adds 1, so the
    // sum also catches two entries checked together.
    for (const char *text : {"&1GB", "&2GB", "&3GB", "&4GB", "&5GB", "1&0GB", "&No Size Limit"})
        checkedCount += action(&window, QString::fromLatin1(text))->isChecked();
    QCOMPARE(checkedCount, 1);
    QVERIFY(action(&window, checked)->isChecked());
    QCOMPARE(stored(QStringLiteral("runTime/sizeLimit")).toInt(), storedAfter);
    // The cast comes before the multiplication because 2 GB already exceeds a 32-bit int.
    QCOMPARE(window.currentSizeLimitBytes(), qint64(storedAfter) * 1024 * 1024 * 1024);

    if (storedAfter == 10) { // later choices are stored at once
        // No camera is plugged in here, so the idle state is set by hand; triggering a disabled
        // action would do nothing.
        window.setupIdleUIState(); // the size menu is usable with a live camera
        action(&window, "&5GB")->trigger();
        QCOMPARE(stored(QStringLiteral("runTime/sizeLimit")).toInt(), 5);
        action(&window, "&No Size Limit")->trigger();
        QCOMPARE(stored(QStringLiteral("runTime/sizeLimit")).toInt(), 0);
    }
}

void TestLoadSettings::storedMute()
{
    // Both values are stored, to show that muting keeps the volume instead of replacing it with 0.
    QSettings().setValue(QStringLiteral("controlPanel/micMuted"), true);
    QSettings().setValue(QStringLiteral("controlPanel/micVolume"), 35);
    TestBench::plugCamera(QStringLiteral("Tarnovex Full HD Camera"));
    QVERIFY(TestBench::waitForVideoInput(QStringLiteral("Tarnovex Full HD Camera")));
    MainWindow window;
    window.show();
    QVERIFY(widget<QPushButton>(&window, "VolumeLevelButton")->isChecked());
    QVERIFY(!widget<QSlider>(&window, "VolumeControlSlider")->isEnabled()); // also in idle
    QVERIFY(widget<AnimationLabel>(&window, "VolumeLevelLabel")->isHidden());
    // The slider is disabled but still shows the stored 35, which the audio input below carries as
    // 35 / 100 = 0.35.
    QCOMPARE(widget<QSlider>(&window, "VolumeControlSlider")->sliderPosition(), 35);
    // The session's microphone starts as the panel shows it.
    QAudioInput *input = window.activeAudioInput();
    QVERIFY(input);
    QVERIFY(input->isMuted());
    QCOMPARE(input->volume(), 0.35f);
}

void TestLoadSettings::namesWithoutCamera()
{
    QSettings().setValue(QStringLiteral("informationPanel/doctorName"), QStringLiteral("Dr. Vale"));
    QSettings().setValue(QStringLiteral("informationPanel/hospitalName"), QStringLiteral("North Clinic"));
    MainWindow window;
    QCOMPARE(widget<QLineEdit>(&window, "InformationDoctorNameEdit")->text(), QStringLiteral("Dr. Vale"));
    QCOMPARE(widget<QLineEdit>(&window, "InformationHospitalNameEdit")->text(), QStringLiteral("North Clinic"));

    // Plugging a camera in sets up a session; the fields hold the entry values, which stay.
    TestBench::plugCamera(QStringLiteral("Tarnovex QHD Camera"));
    // This camera arrives after start-up, so the session's set-up runs later than the loading of
    // the names and could overwrite them.
    QTRY_VERIFY_WITH_TIMEOUT(window.isCameraActive(), 20000);
    QCOMPARE(widget<QLineEdit>(&window, "InformationDoctorNameEdit")->text(),
             QStringLiteral("Dr. Vale"));
    QCOMPARE(widget<QLineEdit>(&window, "InformationHospitalNameEdit")->text(),
             QStringLiteral("North Clinic"));
}

void TestLoadSettings::namesKeptWhenCameraOpens()
{
    QSettings().setValue(QStringLiteral("informationPanel/doctorName"), QStringLiteral("Dr. Vale"));
    QSettings().setValue(QStringLiteral("informationPanel/hospitalName"), QStringLiteral("North Clinic"));
    TestBench::plugCamera(QStringLiteral("Tarnovex Full HD Camera"));
    QVERIFY(TestBench::waitForVideoInput(QStringLiteral("Tarnovex Full HD Camera")));
    MainWindow window;
    // No wait is needed: the camera was listed before the window was built, so its set-up ran
    // inside the constructor, together with the loading of the names.
    QVERIFY(window.isCameraActive());
    // The stored names are where the entry values start: the session's set-up keeps them.
    QCOMPARE(widget<QLineEdit>(&window, "InformationDoctorNameEdit")->text(),
             QStringLiteral("Dr. Vale"));
    QCOMPARE(widget<QLineEdit>(&window, "InformationHospitalNameEdit")->text(),
             QStringLiteral("North Clinic"));
    // The set-up must not write blank names back to the store either.
    QCOMPARE(stored(QStringLiteral("informationPanel/doctorName")).toString(), QStringLiteral("Dr. Vale"));
}

void TestLoadSettings::microphoneFromSettings()
{
    // The bench's microphone is "Tarnovex High Definition Mic": the session records from it.
    TestBench::plugCamera(QStringLiteral("Tarnovex Full HD Camera"));
    QVERIFY(TestBench::waitForVideoInput(QStringLiteral("Tarnovex Full HD Camera")));
    MainWindow window;
    QVERIFY(window.activeAudioInput());
    QCOMPARE(window.activeAudioInput()->device().description(), TestBench::defaultMicrophoneDescription());
    QVERIFY(!window.activeAudioInput()->isMuted());
    // Nothing is stored, so the input gets the default slider position: 70 / 100 = 0.70.
    QCOMPARE(window.activeAudioInput()->volume(), 0.70f);
}

// The bench's microphone is not loaded again afterwards, so this test has to stay last: Qt Test
// runs the slots in the order of their declaration, and microphoneFromSettings() needs that
// microphone.
void TestLoadSettings::noMatchingMicrophoneNoAudioInput()
{
    // Take the bench's own microphone away, as if the camera's microphone were not attached.
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    QVERIFY(pactl.waitForFinished(10000));
    QString module;
    // The short list has one module per line with tab-separated fields, the first being the
    // module's index. A line starting with 23 and a tab gives "23", which is what unload-module
    // takes.
    for (const QString &line : QString::fromLocal8Bit(pactl.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("source_name=") + TestBench::defaultMicrophone()))
            module = line.section(QLatin1Char('\t'), 0, 0);
    }
    // Without an index there is nothing to unload, and the rest would run with the microphone
    // still present.
    QVERIFY(!module.isEmpty());
    QCOMPARE(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module}), 0);
    QVERIFY(TestBench::waitForAudioInput(TestBench::defaultMicrophoneDescription(), false));
    // Another microphone is present, so the case is that none matches, not that none exists.
    const QString other = TestBench::addMicrophone(QStringLiteral("Built-in Audio Analog Stereo"));
    QVERIFY(TestBench::waitForAudioInput(QStringLiteral("Built-in Audio Analog Stereo")));
    TestBench::plugCamera(QStringLiteral("Tarnovex Full HD Camera"));
    QVERIFY(TestBench::waitForVideoInput(QStringLiteral("Tarnovex Full HD Camera")));
    MainWindow window;
    QVERIFY(window.isCameraActive());
    QVERIFY(!window.activeAudioInput()); // no null device handed to the session
    // Checked on the capture session itself too, as the window's own accessor could be empty while
    // the session still held an input.
    QVERIFY(!window.activeCamera()->captureSession()->audioInput());
    TestBench::removeMicrophone(other);
}

TARNOVEX_WINDOW_TEST_MAIN(TestLoadSettings)

#include "tst_loadsettings.moc"

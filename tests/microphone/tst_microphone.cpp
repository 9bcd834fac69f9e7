// The microphone as the window shows and controls it: the level meter on the virtual
// microphone's samples, the volume slider and the mute button on the session's audio input,
// stored at once and restored at the next start.
#include "../window/windowprobe.h"

#include "audioinfo.h"
#include "tarnovexsettings.h"
#include "testbench.h"

#include <QAudioInput>
#include <QAudioSink>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QMediaDevices>

using namespace WindowProbe;

namespace {

const QString fullHd = QStringLiteral("Tarnovex Full HD Camera");

// Samples for the bench microphone: `ms` of one constant value.
QByteArray constantBlock(qint16 value, int ms)
{
    const int count = TestBench::microphoneSampleRate * ms / 1000;
    QByteArray bytes(count * int(sizeof(qint16)), Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(bytes.data());
    for (int i = 0; i < count; ++i)
        samples[i] = value;
    return bytes;
}

// Every frame the level meter shows, one entry per step of its own timer, and when it showed it.
class FrameRecorder : public QObject
{
public:
    explicit FrameRecorder(AnimationLabel *label)
    {
        clock.start();
        // Connected after the label's own step: each entry is the frame that step showed.
        auto *timer = label->findChild<QTimer *>();
        connect(timer, &QTimer::timeout, this, [this, label] {
            shown.append(label->shownFrame());
            atMs.append(clock.elapsed());
        });
    }
    QElapsedTimer clock;
    QList<int> shown;
    QList<qint64> atMs; // on clock

    // The frames with repeats folded: 0, 0, 1, 2, 2, 0 -> 0, 1, 2, 0.
    QList<int> changes(int from = 0) const
    {
        QList<int> folded;
        for (int i = from; i < shown.size(); ++i) {
            if (folded.isEmpty() || folded.last() != shown.at(i))
                folded.append(shown.at(i));
        }
        return folded;
    }
};

void dragSlider(QSlider *slider, int position)
{
    // What a drag of the handle does: the slider is down while it moves.
    slider->setSliderDown(true);
    slider->setSliderPosition(position);
    slider->setSliderDown(false);
}

} // namespace

class TestMicrophone : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void levelMeterFollowsMicrophone();
    void louderBlockRestartsClimb();
    void volumeFollowsSliderDrag();
    void muteFollowsButton();
    void restoredAtNextStart_data();
    void restoredAtNextStart();

private:
    std::unique_ptr<QTemporaryDir> store;
};

void TestMicrophone::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QMediaDevices::videoInputs(); // Qt lists a camera plugged before its first look twice
}

void TestMicrophone::init()
{
    store = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store->path());
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
}

void TestMicrophone::cleanup()
{
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0, 20000));
}

void TestMicrophone::levelMeterFollowsMicrophone()
{
    MainWindow window;
    window.show();
    QVERIFY(window.microphoneLevelMeter());
    QCOMPARE(window.microphoneDevice().description(), TestBench::defaultMicrophoneDescription());
    QAudioSource *source = window.microphoneLevelSource();
    QVERIFY(source);
    QCOMPARE(source->format().sampleRate(), 8000);
    QCOMPARE(source->format().channelCount(), 1);
    QCOMPARE(source->format().sampleFormat(), QAudioFormat::Int16);
    QTRY_COMPARE_WITH_TIMEOUT(source->state(), QAudio::ActiveState, 10000);
    QVERIFY(window.monitorSink());
    QCOMPARE(window.monitorSink()->volume(), 1.0);
    QCOMPARE(window.monitorSink()->state(), QAudio::StoppedState); // never started

    auto *label = widget<AnimationLabel>(&window, "VolumeLevelLabel");
    QVERIFY(label->isRunning());
    QCOMPARE(label->interval(), 166);
    QCOMPARE(label->shownFrame(), 0);
    FrameRecorder frames(label);

    // A second of silence, then a loud negative-only block, then silence again: the meter rests.
    QTRY_VERIFY_WITH_TIMEOUT(!frames.shown.isEmpty(), 20000); // a step before anything is fed
    const qint64 fedAt = frames.clock.elapsed();
    QVERIFY(TestBench::feedMicrophone(constantBlock(0, 1000)));
    QVERIFY(TestBench::feedMicrophone(constantBlock(-30000, 300)));
    QVERIFY(TestBench::feedMicrophone(constantBlock(0, 1000)));
    // Then a full-scale block: the meter climbs frames 1 to 4 and rests on frame 0.
    QVERIFY(TestBench::feedMicrophone(constantBlock(32767, 150)));
    QTRY_VERIFY_WITH_TIMEOUT(frames.shown.contains(1), 20000);
    const int climb = int(frames.shown.indexOf(1));
    // The microphone plays the samples in order and in real time, so the loud block cannot
    // come sooner than 2.3 s after they were fed: a climb before that came from the silence or
    // the negative block. Before the climb the meter showed frame 0 only.
    const qint64 climbAfterMs = frames.atMs.at(climb) - fedAt;
    QVERIFY2(
        climbAfterMs >= 2300 - 100,
        qPrintable(QStringLiteral("climb %1 ms after the samples were fed").arg(climbAfterMs)));
    QCOMPARE(frames.changes(0).first(), 0);
    QCOMPARE(frames.changes(0).size(), 1 + frames.changes(climb).size());

    QTRY_VERIFY_WITH_TIMEOUT(frames.shown.size() >= climb + 10, 20000);
    QCOMPARE(frames.changes(climb), (QList<int> {1, 2, 3, 4, 0}));
    QCOMPARE(label->endFrame, 0);
}

void TestMicrophone::louderBlockRestartsClimb()
{
    MainWindow window;
    auto *label = widget<AnimationLabel>(&window, "VolumeLevelLabel");
    QCOMPARE(label->endFrame, 0);

    window.audioVolumChange(0.75); // frame 3
    QCOMPARE(label->endFrame, 3);
    QCOMPARE(label->frameIndex, 0);
    label->step();
    QCOMPARE(label->shownFrame(), 1);

    // A quieter block while it climbs changes nothing.
    window.audioVolumChange(0.55);
    QCOMPARE(label->endFrame, 3);
    QCOMPARE(label->frameIndex, 1);
    // A louder one starts the climb again from the first frame.
    window.audioVolumChange(1.0);
    QCOMPARE(label->endFrame, 5);
    QCOMPARE(label->frameIndex, 0);

    // Frame 1 as the target: the first step reaches it and shows frame 0, no movement.
    label->endFrame = 0;
    label->frameIndex = 0;
    window.audioVolumChange(0.4);
    QCOMPARE(label->endFrame, 1);
    label->step();
    QCOMPARE(label->shownFrame(), 0);
    QCOMPARE(label->endFrame, 0);
}

void TestMicrophone::volumeFollowsSliderDrag()
{
    MainWindow window;
    window.show();
    QAudioInput *input = window.activeAudioInput();
    QVERIFY(input);
    auto *slider = widget<QSlider>(&window, "VolumeControlSlider");
    QCOMPARE(slider->sliderPosition(), TarnovexSettings::defaultMicVolume);
    QCOMPARE(input->volume(), 0.7f);

    dragSlider(slider, 30);
    QCOMPARE(input->volume(), 0.3f);
    QCOMPARE(QSettings().value(TarnovexSettings::micVolumeKey).toInt(), 30);
    dragSlider(slider, 100);
    QCOMPARE(input->volume(), 1.0f);
    dragSlider(slider, 0);
    QCOMPARE(input->volume(), 0.0f);
    QCOMPARE(QSettings().value(TarnovexSettings::micVolumeKey).toInt(), 0);

    // Only a drag counts: a value set otherwise neither changes the input nor is stored.
    slider->setValue(55);
    QCOMPARE(input->volume(), 0.0f);
    QCOMPARE(QSettings().value(TarnovexSettings::micVolumeKey).toInt(), 0);
}

void TestMicrophone::muteFollowsButton()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAudioInput *input = window.activeAudioInput();
    QVERIFY(input);
    QVERIFY(!input->isMuted());
    auto *button = widget<QPushButton>(&window, "VolumeLevelButton");
    auto *slider = widget<QSlider>(&window, "VolumeControlSlider");
    auto *label = widget<AnimationLabel>(&window, "VolumeLevelLabel");
    QVERIFY(button->isEnabled());
    QVERIFY(label->isVisible());

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(button->isChecked());
    QVERIFY(input->isMuted());
    QVERIFY(!slider->isEnabled());
    QVERIFY(!label->isVisible());
    QCOMPARE(QSettings().value(TarnovexSettings::micMutedKey).toBool(), true);
    // The meter keeps reading while hidden.
    QVERIFY(window.microphoneLevelSource()->state() != QAudio::StoppedState);

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isChecked());
    QVERIFY(!input->isMuted());
    QVERIFY(slider->isEnabled());
    QVERIFY(label->isVisible());
    QCOMPARE(QSettings().value(TarnovexSettings::micMutedKey).toBool(), false);
}

void TestMicrophone::restoredAtNextStart_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<bool>("muted");
    QTest::newRow("30 %, muted") << 30 << true;
    QTest::newRow("85 %, not muted") << 85 << false;
}

void TestMicrophone::restoredAtNextStart()
{
    QFETCH(int, volume);
    QFETCH(bool, muted);
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        dragSlider(widget<QSlider>(&window, "VolumeControlSlider"), volume);
        if (muted)
            QTest::mouseClick(widget<QPushButton>(&window, "VolumeLevelButton"), Qt::LeftButton);
    }

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *slider = widget<QSlider>(&window, "VolumeControlSlider");
    QCOMPARE(slider->sliderPosition(), volume);
    QCOMPARE(widget<QPushButton>(&window, "VolumeLevelButton")->isChecked(), muted);
    QCOMPARE(slider->isEnabled(), !muted);
    QCOMPARE(widget<AnimationLabel>(&window, "VolumeLevelLabel")->isVisible(), !muted);
    QAudioInput *input = window.activeAudioInput();
    QVERIFY(input);
    QCOMPARE(input->volume(), float(volume / 100.0));
    QCOMPARE(input->isMuted(), muted);
}

TARNOVEX_WINDOW_TEST_MAIN(TestMicrophone)
#include "tst_microphone.moc"

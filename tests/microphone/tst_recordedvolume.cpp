// The volume slider and the mute button act on what is recorded: the same tone recorded at
// 100 %, at 30 % and muted, measured in the movies by ffmpeg's volumedetect.
#include "../recording/recordingprobe.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace WindowProbe;
using namespace RecordingProbe;

namespace {

struct Loudness
{
    double mean = 0; // dB
    double max = 0; // dB
    bool valid = false;
};

Loudness loudnessOf(const QString &movie)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-i"), movie,
                  QStringLiteral("-vn"), QStringLiteral("-af"), QStringLiteral("volumedetect"),
                  QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    Loudness l;
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return l;
    const QString log = QString::fromUtf8(ffmpeg.readAllStandardError());
    const QRegularExpression mean(QStringLiteral("mean_volume: (-?[0-9.]+) dB"));
    const QRegularExpression max(QStringLiteral("max_volume: (-?[0-9.]+) dB"));
    const auto m = mean.match(log);
    const auto x = max.match(log);
    l.valid = m.hasMatch() && x.hasMatch();
    l.mean = m.captured(1).toDouble();
    l.max = x.captured(1).toDouble();
    return l;
}

void dragSlider(QSlider *slider, int position)
{
    slider->setSliderDown(true);
    slider->setSliderPosition(position);
    slider->setSliderDown(false);
}

} // namespace

class TestRecordedVolume : public QObject
{
    Q_OBJECT
private slots:
    void volumeAndMuteReachTheMovie();
};

void TestRecordedVolume::volumeAndMuteReachTheMovie()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QTemporaryDir dir;
    const QString root = makeStorageRoot(dir.path() + QStringLiteral("/root"));
    QMediaDevices::videoInputs();
    TestBench::CameraOptions still;
    still.picture = TestBench::Picture::Quadrants; // the sound is what is measured here
    TestBench::plugCamera(camera, {{"MJPG", QSize(640, 480), 30}}, still);
    QVERIFY(TestBench::waitForVideoInput(camera));

    MessageBoxWatcher boxes;
    MainWindow window;
    window.show();
    QVERIFY(idle(&window));
    auto *slider = widget<QSlider>(&window, "VolumeControlSlider");
    auto *mute = widget<QPushButton>(&window, "VolumeLevelButton");

    struct Take
    {
        const char *name;
        int volume;
        bool muted;
    };
    const Take takes[] = {{"full", 100, false}, {"third", 30, false}, {"muted", 100, true}};
    QHash<QString, Loudness> measured;
    for (const Take &take : takes) {
        dragSlider(slider, take.volume);
        if (mute->isChecked() != take.muted)
            QTest::mouseClick(mute, Qt::LeftButton);
        QCOMPARE(mute->isChecked(), take.muted);
        // A loud tone from before the recording starts to well after the 2 s it takes, however
        // long the start takes (the feeder fills up with silence after it; a tone still playing
        // from the take before only delays this one).
        QVERIFY(TestBench::feedMicrophone(TestBench::sineTone(440, 10000, 16000)));
        QVERIFY(startRecording(&window, QString::fromLatin1(take.name)));
        QVERIFY(waitForRecordedMs(&window, 2000));
        window.captureVideo();
        QTRY_VERIFY_WITH_TIMEOUT(window.isRecorderStopped(), 20000);
        const QStringList files
            = QDir(root + QStringLiteral("/Movie"))
                  .entryList({QString::fromLatin1(take.name) + QStringLiteral("_*.mp4")});
        QCOMPARE(files.size(), 1);
        const Loudness l = loudnessOf(root + QStringLiteral("/Movie/") + files.first());
        QVERIFY2(l.valid, take.name);
        qInfo("%s: mean %.1f dB, max %.1f dB", take.name, l.mean, l.max);
        measured.insert(QString::fromLatin1(take.name), l);
    }
    // A tone of amplitude 16000 peaks at about -6 dB; 30 % is about 10.5 dB below it; muted is
    // digital silence (volumedetect reports -91 dB for all-zero samples).
    QVERIFY(measured[QStringLiteral("full")].max > -12);
    QVERIFY(measured[QStringLiteral("third")].max < measured[QStringLiteral("full")].max - 6);
    QVERIFY(measured[QStringLiteral("third")].max > -40); // quieter, not silent
    QVERIFY(measured[QStringLiteral("muted")].max < -80);
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('\n'))));
}

TARNOVEX_WINDOW_TEST_MAIN(TestRecordedVolume)

#include "tst_recordedvolume.moc"

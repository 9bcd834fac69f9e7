// A split recording that stops the recorder and starts it again on the next file (where the
// recording cannot switch files on the run, as on Windows): Stop pressed while the recorder
// rests between two parts ends the recording, and no new file is started after it.
#include "stationprobe.h"

#include "recordingelements.h"

using namespace WindowProbe;
using namespace RecordingProbe;
using namespace StationProbe;

namespace {
constexpr qint64 splitLimitBytes = 50000; // a part of a second or few of the bench picture
}

class TestSplitPauseStop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void stopBetweenPartsEndsRecording_data();
    void stopBetweenPartsEndsRecording();

private:
    QString cameraId;
};

void TestSplitPauseStop::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(),
             "ffprobe (package ffmpeg) checks the movies");
    // Every split stops the recorder and starts it again.
    RecordingElements::setPartSwitchEnabled(false);
    QMediaDevices::videoInputs();
    cameraId = TestBench::plugCamera(camera);
    QVERIFY(TestBench::waitForVideoInput(camera));
}

void TestSplitPauseStop::cleanupTestCase()
{
    TestBench::unplugAllCameras();
}

void TestSplitPauseStop::stopBetweenPartsEndsRecording_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("F4") << QStringLiteral("F4");
    QTest::newRow("record button") << QStringLiteral("button");
    QTest::newRow("menu") << QStringLiteral("menu");
}

void TestSplitPauseStop::stopBetweenPartsEndsRecording()
{
    QFETCH(QString, how);
    MessageBoxWatcher boxes;
    QTemporaryDir dir;
    const QString root = makeStorageRoot(dir.path() + QStringLiteral("/Records"));
    MainWindow window;
    MainWindow *w = &window;
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(idle(w));

    const QStringList values {"parts", "Dr. Pike", "Hal Jones", "West Clinic", "in parts"};
    w->setSizeLimitBytesForTest(splitLimitBytes);
    QVERIFY(recordWith(w, values, 200));
    // The first part reaches the limit: the recorder stops for the next part.
    QTRY_VERIFY_WITH_TIMEOUT(w->stationState().recording() == StationState::Recording::Splitting,
                             60000);
    QVERIFY(recordingControls(w));
    for (QAction *a : w->findChildren<QAction *>()) {
        if (a->statusTip() == QLatin1String("Pause recording"))
            QVERIFY2(!a->isEnabled(), "nothing to pause between two parts");
    }
    const QStringList before = moviesNamed(root, values.at(0));

    QSignalSpy recorderStates(w->activeRecorder(), &QMediaRecorder::recorderStateChanged);
    if (how == QLatin1String("F4")) {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::keyClick(w, Qt::Key_F4);
    } else if (how == QLatin1String("button")) {
        QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    } else {
        action(w, "Record S&top")->trigger();
    }
    QVERIFY(!w->stationState().recordingActive());
    QTRY_VERIFY_WITH_TIMEOUT(idle(w) && w->isRecorderStopped(), 20000);
    // The next part would have started about a second after the recorder stopped: it does not.
    QTest::qWait(3000);
    QVERIFY(idle(w));
    QVERIFY(w->isRecorderStopped());
    for (const QList<QVariant> &change : std::as_const(recorderStates))
        QVERIFY(change.first().value<QMediaRecorder::RecorderState>()
                != QMediaRecorder::RecordingState);
    const QStringList after = moviesNamed(root, values.at(0));
    QCOMPARE(after, before);
    QVERIFY(!after.isEmpty());
    for (const QString &part : after) {
        QCOMPARE(sidecarOf(part), values);
        const Movie m = probe(part);
        QVERIFY2(playableH264(m), qPrintable(part + QLatin1Char(' ') + describe(m)));
    }
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('\n'))));
}

TARNOVEX_WINDOW_TEST_MAIN(TestSplitPauseStop)
#include "tst_splitpausestop.moc"

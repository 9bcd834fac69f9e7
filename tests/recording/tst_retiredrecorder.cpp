// A camera pulled out during a recording that lags: its session is retired and its file is
// finished from what the recording still holds. The camera comes back at once and a new
// recording starts: it runs on the new camera's session whatever the old one still reports,
// the window stays recording, Stop ends it, and both files are whole movies.
#include "recordingelements.h"
#include "recordingprobe.h"
#include "sidecar.h"

#include "tarnovexretiredsession.h"
#include <QtEndian>

using namespace WindowProbe;
using namespace RecordingProbe;

namespace {
// The file's top-level boxes run to its very end: nothing written after a cut, no hole.
QString boxesToTheEnd(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open");
    const QByteArray bytes = file.readAll();
    qint64 at = 0;
    while (at + 8 <= bytes.size()) {
        const uchar *p = reinterpret_cast<const uchar *>(bytes.constData() + at);
        qint64 size = qFromBigEndian<quint32>(p);
        const QByteArray type = bytes.mid(at + 4, 4);
        if (size == 1 && at + 16 <= bytes.size())
            size = qint64(qFromBigEndian<quint64>(p + 8));
        else if (size == 0)
            size = bytes.size() - at;
        if (size < 8 || !std::all_of(type.begin(), type.end(), [](char c) { return c > ' '; }))
            return QStringLiteral("no box at byte %1 of %2").arg(at).arg(bytes.size());
        at += size;
    }
    return at == bytes.size()
        ? QString()
        : QStringLiteral("the last box ends at byte %1 of %2").arg(at).arg(bytes.size());
}
} // namespace

class TestRetiredRecorder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void recordAgainRightAfterPull_data();
    void recordAgainRightAfterPull();

private:
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> dir;
};

void TestRetiredRecorder::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(),
             "ffprobe (package ffmpeg) checks the movies");
    QMediaDevices::videoInputs();
}

void TestRetiredRecorder::cleanup()
{
    window.reset();
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0, 20000));
    RecordingElements::setEncoderSettings(RecordingElements::EncoderSettings());
}

void TestRetiredRecorder::recordAgainRightAfterPull_data()
{
    QTest::addColumn<int>("encodeMs"); // each picture of the first recording takes that long
    QTest::addColumn<bool>("endsInTime"); // what it holds back is finished within the bound
    // A second of pictures held back: about 2 s to encode, within the 3 s the window gives a
    // failed recording's file; about 6 s, beyond it.
    QTest::newRow("held pictures finished") << 70 << true;
    QTest::newRow("held pictures beyond the bound") << 200 << false;
}

void TestRetiredRecorder::recordAgainRightAfterPull()
{
    QFETCH(int, encodeMs);
    QFETCH(bool, endsInTime);
    dir = std::make_unique<QTemporaryDir>();
    const QString root = makeStorageRoot(dir->path() + QStringLiteral("/Records"));
    const QString firstCamera = TestBench::plugCamera(camera);
    QVERIFY(TestBench::waitForVideoInput(camera));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    MainWindow *w = window.get();
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), 20000);
    MessageBoxWatcher boxes;

    // The first recording lags behind the camera.
    RecordingElements::EncoderSettings slow;
    slow.frameDelayMs = encodeMs;
    RecordingElements::setEncoderSettings(slow);
    QVERIFY(TestBench::feedMicrophone(TestBench::sineTone(440, 60000)));
    const quint64 droppedBefore = RecordingLagWatch::picturesLeftOut();
    QVERIFY(startRecording(w, QStringLiteral("before")));
    const QString oldPath = w->currentMoviePath();
    QVERIFY(waitForRecordedMs(w, 4000));
    QTRY_VERIFY_WITH_TIMEOUT(RecordingLagWatch::picturesLeftOut() > droppedBefore, 20000);

    // Pulled: the window ends the recording and its file.
    const double recordedAtPull = w->activeRecorder()->duration() / 1000.0;
    TestBench::unplugCamera(firstCamera);
    QTRY_VERIFY_WITH_TIMEOUT(!recordingState(w), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(boxes.seen.size() == 1, 20000);
    QVERIFY2(boxes.seen.first().contains(QLatin1String("camera was disconnected")),
             qPrintable(boxes.seen.first()));
    qInfo() << "retired sessions still finishing after the pull:"
            << TarnovexRetiredSession::pending();

    // Back, and a new recording at the camera's pace while the old recorder still works.
    RecordingElements::setEncoderSettings(RecordingElements::EncoderSettings());
    const QString secondCamera = TestBench::plugCamera(camera);
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), 20000);
    const quint64 leftOutBefore = RecordingLagWatch::picturesLeftOut();
    QVERIFY(startRecording(w, QStringLiteral("after")));
    const QString newPath = w->currentMoviePath();
    QVERIFY(newPath != oldPath);
    qInfo() << "retired sessions still finishing at the new start:"
            << TarnovexRetiredSession::pending();

    // Whatever the old session still does or reports, the window records on: watched at every
    // turn of the event loop until the old session is gone and a while after, past the device
    // watchdog's next look (3 s).
    int notRecording = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] { notRecording += recordingState(w) ? 0 : 1; });
    watch.start(0);
    QTRY_VERIFY_WITH_TIMEOUT(TarnovexRetiredSession::pending() == 0, 30000);
    QVERIFY(waitForRecordedMs(w, w->activeRecorder()->duration() + 4000));
    watch.stop();
    QCOMPARE(notRecording, 0);
    QCOMPARE(w->currentMoviePath(), newPath);
    QCOMPARE(boxes.seen.size(), 1);

    // Stop works, and ends the new file.
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(idle(w) && w->isRecorderStopped(), 30000);
    QCOMPARE(boxes.seen.size(), 1);

    QCOMPARE(movies(root).size(), 2);
    for (const QString &path : {oldPath, newPath}) {
        const Movie m = probe(path);
        qInfo().noquote() << QFileInfo(path).fileName() << describe(m);
        QVERIFY2(playableH264(m) && m.hasAudio, qPrintable(describe(m)));
        QVERIFY2(QFile::exists(sidecarPathFor(path)), qPrintable(path));
        const QString boxes = boxesToTheEnd(path);
        QVERIFY2(boxes.isEmpty(),
                 qPrintable(QFileInfo(path).fileName() + QLatin1Char(' ') + boxes));
    }
    // The pulled recording keeps what it had recorded, when its held pictures could be
    // finished in time.
    const Movie old = probe(oldPath);
    qInfo() << "recorded" << recordedAtPull << "s before the pull";
    if (endsInTime)
        QVERIFY2(sameDuration(old.video.duration, recordedAtPull), qPrintable(describe(old)));
    // The new recording is whole: its pictures are those its camera delivered.
    const int lost = TestBench::lostFrames(secondCamera)
        + int(RecordingLagWatch::picturesLeftOut() - leftOutBefore);
    const FrameGaps gaps = frameGaps(newPath);
    QVERIFY2(keepsDeliveredFrames(gaps, lost), qPrintable(describe(gaps, lost)));
}

TARNOVEX_WINDOW_TEST_MAIN(TestRetiredRecorder)
#include "tst_retiredrecorder.moc"

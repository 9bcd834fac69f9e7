// What is stored is the camera's own picture: a snapshot and a movie taken while the live view
// shows every adjustment on and the picture turned and mirrored.
#include "../recording/recordingprobe.h"
#include "liveframegeometry.h"
#include "recordingelements.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace WindowProbe;
using namespace RecordingProbe;

namespace {

// The first frame of a movie, decoded by ffmpeg.
QImage firstFrame(const QString &movie, const QString &folder)
{
    const QString png = folder + QStringLiteral("/first.png");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-i"), movie, QStringLiteral("-frames:v"), QStringLiteral("1"),
                  png});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return QImage(png);
}

} // namespace

class TestUnadjustedCapture : public QObject
{
    Q_OBJECT
private slots:
    void storedPicturesAreTheCamerasOwn();
};

void TestUnadjustedCapture::storedPicturesAreTheCamerasOwn()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QTemporaryDir dir;
    const QString root = makeStorageRoot(dir.path() + QStringLiteral("/root"));
    QMediaDevices::videoInputs();
    TestBench::CameraOptions still;
    still.picture = TestBench::Picture::Quadrants;
    TestBench::plugCamera(camera, TestBench::defaultCameraFormats(), still);
    QVERIFY(TestBench::waitForVideoInput(camera));

    MessageBoxWatcher boxes;
    MainWindow window;
    window.show();
    QVERIFY(idle(&window));
    // Every adjustment on, turned and mirrored: the live view shows something else entirely.
    window.setBrightness(40);
    window.setContrast(50);
    window.setGamma(60);
    window.setHue(120);
    window.setStaturation(-60);
    window.setWhiteBal(40);
    window.setBacklight(-20);
    window.setGain(30);
    window.setExposure(-30);
    window.rotation180DegreeWithMirror();
    auto *live = widget<QWidget>(&window, "CameraViewfinder");
    const QImage shown = live->grab().toImage();
    QVERIFY(!TestBench::showsPicture(shown.copy(liveFrameRect(live->width(), live->height()))));

    window.captureStillImage();
    const QString images = root + QStringLiteral("/Image");
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(images).entryList({QStringLiteral("*.jpg")}).isEmpty(), 20000);
    const QString snapshot
        = images + QLatin1Char('/') + QDir(images).entryList({QStringLiteral("*.jpg")}).first();
    QImage picture;
    QTRY_VERIFY_WITH_TIMEOUT(picture.load(snapshot), 20000);
    QString why;
    QVERIFY2(TestBench::showsPicture(picture, 48, &why), qPrintable(why));

    QVERIFY(startRecording(&window, QStringLiteral("adjusted")));
    QVERIFY(waitForRecordedMs(&window, 1500));
    // The recorder counts time from the camera's pictures; the first fragment on the disk is
    // what the file then holds (later under load, and in the instrumented build).
    QTRY_VERIFY_WITH_TIMEOUT(RecordingElements::holdsFragment(window.currentMoviePath()), 30000);
    window.captureVideo();
    QTRY_VERIFY_WITH_TIMEOUT(window.isRecorderStopped(), 20000);
    const QStringList recorded = movies(root);
    QCOMPARE(recorded.size(), 1);
    const QImage frame
        = firstFrame(root + QStringLiteral("/Movie/") + recorded.first(), dir.path());
    QVERIFY(!frame.isNull());
    QVERIFY2(TestBench::showsPicture(frame, 48, &why), qPrintable(why));
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('\n'))));
}

TARNOVEX_WINDOW_TEST_MAIN(TestUnadjustedCapture)

#include "tst_unadjustedcapture.moc"

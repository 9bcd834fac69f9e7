// The live view on the virtual camera: what a paint draws, the rotation modes seen through the
// real capture pipeline, camera frames through the adjustments, and a slider of the Video
// Quality dialog acting on the next frame.
#include "../window/windowprobe.h"

#include "imagecompare.h"
#include "literaladjustments.h"

#include "liveframegeometry.h"
#include "tarnovexpicturepipeline.h"
#include "tarnovexvideowidget.h"
#include "testbench.h"

#include <QElapsedTimer>
#include <QMediaDevices>
#include <QThread>

Q_DECLARE_METATYPE(TestBench::Quadrant)

using namespace WindowProbe;
using TestBench::Quadrant;

namespace {

const QString cameraName = QStringLiteral("Tarnovex Full HD Camera");
const QRgb unpainted = qRgb(255, 0, 255);

TarnovexVideoWidget *liveView(MainWindow *window)
{
    return widget<TarnovexVideoWidget>(window, "CameraViewfinder");
}

// What one paint of the live view draws, over a magenta canvas of the widget's size.
QImage paintLive(MainWindow *window)
{
    QImage canvas(liveView(window)->size(), QImage::Format_RGB32);
    canvas.fill(unpainted);
    QPainter painter(&canvas);
    window->renderLiveFrame(&painter);
    return canvas;
}

QVideoSink *sinkOf(MainWindow *window)
{
    return window->activeCamera() ? window->activeCamera()->captureSession()->videoSink() : nullptr;
}

bool near(QRgb got, QColor want, int tolerance = 48)
{
    return qAbs(qRed(got) - want.red()) <= tolerance
        && qAbs(qGreen(got) - want.green()) <= tolerance
        && qAbs(qBlue(got) - want.blue()) <= tolerance;
}

// The colour at the centre of a quarter of the 16:9 box.
QRgb quarter(const QImage &image, const QRect &box, int column, int row)
{
    return image.pixel(box.x() + box.width() * (1 + 2 * column) / 4,
                       box.y() + box.height() * (1 + 2 * row) / 4);
}

} // namespace

class TestLiveView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void nothingBeforeTheFirstFrame();
    void openCamera();
    void pictureKeepsItsShapeBarsBlack();
    void rotationModes_data();
    void rotationModes();
    void cameraFramesThroughTheChain();
    void sliderActsOnTheNextFrame();
    void lateFrameKeepsCamera();
    void newestPictureAfterAStall();
    void cleanupTestCase();

private:
    bool waitForNewFrames(int count);
    std::unique_ptr<MainWindow> window;
    QString cameraId;
};

void TestLiveView::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QMediaDevices::videoInputs(); // see the bench README: list once before plugging
}

void TestLiveView::nothingBeforeTheFirstFrame()
{
    MainWindow noCamera;
    noCamera.show();
    QVERIFY(!noCamera.isCameraActive());
    const QImage painted = paintLive(&noCamera);
    QVERIFY(!painted.isNull());
    for (int y = 0; y < painted.height(); y += 7) {
        for (int x = 0; x < painted.width(); x += 7)
            QCOMPARE(painted.pixel(x, y), unpainted);
    }
    // The page itself paints all of its area black (nothing behind it is painted).
    QVERIFY(liveView(&noCamera)->testAttribute(Qt::WA_OpaquePaintEvent));
    QImage page(liveView(&noCamera)->size(), QImage::Format_RGB32);
    page.fill(unpainted);
    liveView(&noCamera)->render(&page, QPoint(), QRegion(), QWidget::RenderFlags());
    for (int y = 0; y < page.height(); y += 7) {
        for (int x = 0; x < page.width(); x += 7)
            QCOMPARE(page.pixel(x, y), qRgb(0, 0, 0));
    }
}

bool TestLiveView::waitForNewFrames(int count)
{
    QVideoSink *sink = sinkOf(window.get());
    if (!sink)
        return false;
    QSignalSpy frames(sink, &QVideoSink::videoFrameChanged);
    return QTest::qWaitFor([&] { return frames.size() >= count; }, 15000);
}

void TestLiveView::openCamera()
{
    // The still quadrant picture: the checks below look at the picture up to its corners.
    TestBench::CameraOptions still;
    still.picture = TestBench::Picture::Quadrants;
    cameraId = TestBench::plugCamera(cameraName, TestBench::defaultCameraFormats(), still);
    QVERIFY(!cameraId.isEmpty());
    QVERIFY(TestBench::waitForVideoInput(cameraName));
    window = std::make_unique<MainWindow>();
    // A tall window: the 16:9 box leaves bars above and below.
    window->resize(900, 1000);
    window->show();
    QVERIFY(window->isCameraActive());
    QVERIFY(waitForNewFrames(3));
    QTRY_COMPARE_WITH_TIMEOUT(window->playerStack()->currentIndex(), int(MainWindow::LivePage), 30000);
    qDebug() << "camera frames:" << sinkOf(window.get())->videoFrame().pixelFormat()
             << sinkOf(window.get())->videoFrame().surfaceFormat().colorRange();
}

// The picture keeps its aspect ratio in the 16:9 box (a 4:3 one pillarboxed); everything
// beside it is black.
void TestLiveView::pictureKeepsItsShapeBarsBlack()
{
    QVERIFY(window);
    for (int resolution : {0, 2}) { // 1920 x 1080, then 640 x 480
        if (resolution == 2)
            window->resolutionTo3rd();
        const QSize size = window->offeredFormats()[resolution].resolution();
        QTRY_COMPARE_WITH_TIMEOUT(sinkOf(window.get())->videoFrame().size(), size, 15000);
        QVERIFY(waitForNewFrames(2));
        const QImage painted = paintLive(window.get());
        const QRect box = liveFrameRect(painted.width(), painted.height());
        QVERIFY2(box != painted.rect(), "the window should leave bars beside the box");
        const QRect picture = livePictureRect(painted.width(), painted.height(), size);
        if (resolution == 0)
            QCOMPARE(picture, box);
        else
            QCOMPARE(picture.height(), box.height());
        // Measured on the painted image: the columns and rows that are not black.
        QRect seen;
        for (int y = 0; y < painted.height(); ++y) {
            for (int x = 0; x < painted.width(); ++x) {
                const QRgb p = painted.pixel(x, y);
                QVERIFY(p != unpainted);
                if (!picture.contains(x, y))
                    QCOMPARE(p, qRgb(0, 0, 0));
                else if (qRed(p) + qGreen(p) + qBlue(p) > 60)
                    seen |= QRect(x, y, 1, 1);
            }
        }
        QCOMPARE(seen, picture);
        const double aspect = double(seen.width()) / seen.height();
        QVERIFY2(qAbs(aspect - double(size.width()) / size.height()) < 0.01,
                 qPrintable(QString::number(aspect)));
        // Close to the picture's corners: still its quadrants, so nothing is cut off.
        const QRect inner = picture.adjusted(8, 8, -8, -8);
        QVERIFY(near(painted.pixel(inner.topLeft()), TestBench::pictureColour(Quadrant::TopLeft)));
        QVERIFY(
            near(painted.pixel(inner.topRight()), TestBench::pictureColour(Quadrant::TopRight)));
        QVERIFY(near(painted.pixel(inner.bottomLeft()),
                     TestBench::pictureColour(Quadrant::BottomLeft)));
        QVERIFY(near(painted.pixel(inner.bottomRight()),
                     TestBench::pictureColour(Quadrant::BottomRight)));
    }
    window->resolutionTo1st();
    QTRY_COMPARE_WITH_TIMEOUT(sinkOf(window.get())->videoFrame().size(), QSize(1920, 1080), 15000);
}

void TestLiveView::rotationModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<Quadrant>>("shown"); // top-left, top-right, bottom-left, bottom-right
    QTest::newRow("none") << 0
                          << QList<Quadrant> {Quadrant::TopLeft, Quadrant::TopRight,
                                              Quadrant::BottomLeft, Quadrant::BottomRight};
    QTest::newRow("180 degrees") << 1
                                 << QList<Quadrant> {Quadrant::BottomRight, Quadrant::BottomLeft,
                                                     Quadrant::TopRight, Quadrant::TopLeft};
    // Upside down, not reversed.
    QTest::newRow("mirror") << 2
                            << QList<Quadrant> {Quadrant::BottomLeft, Quadrant::BottomRight,
                                                Quadrant::TopLeft, Quadrant::TopRight};
    // Reversed, upright.
    QTest::newRow("180 degrees mirror")
        << 3
        << QList<Quadrant> {Quadrant::TopRight, Quadrant::TopLeft, Quadrant::BottomRight,
                            Quadrant::BottomLeft};
}

void TestLiveView::rotationModes()
{
    QFETCH(int, mode);
    QFETCH(QList<Quadrant>, shown);
    QVERIFY(window);
    const QList<QAction *> menu
        = widget<QPushButton>(window.get(), "RotationSetupButton")->menu()->actions();
    menu[mode]->trigger();
    QCOMPARE(window->currentRotationMode(), mode);
    QVERIFY(waitForNewFrames(2));
    // Through the widget's own paint, as the screen gets it.
    const QImage painted = liveView(window.get())->grab().toImage();
    const QRect box = liveFrameRect(painted.width(), painted.height());
    for (int i = 0; i < 4; ++i) {
        const QRgb got = quarter(painted, box, i % 2, i / 2);
        QVERIFY2(near(got, TestBench::pictureColour(shown[i])),
                 qPrintable(QStringLiteral("quarter %1 is %2").arg(i).arg(got, 8, 16)));
    }
    menu[0]->trigger();
}

// Camera frames as the live view gets them, at the size it shows them, through the
// adjustments: the same pixels as the per-pixel reference on that picture, for value sets with
// clamping, skipped values and every mode.
void TestLiveView::cameraFramesThroughTheChain()
{
    QVERIFY(window);
    window->resolutionTo3rd();
    QTRY_COMPARE_WITH_TIMEOUT(sinkOf(window.get())->videoFrame().size(), QSize(640, 480), 15000);
    const QSize shown = livePictureRect(liveView(window.get())->width(),
                                        liveView(window.get())->height(), QSize(640, 480))
                            .size();
    PictureAdjustments all;
    all.brightness = 80;
    all.contrast = 35;
    all.gamma = -40;
    all.hue = 75;
    all.saturation = -60;
    all.whiteBalance = 12;
    all.backlight = 1;
    all.gain = 3;
    all.exposure = -100; // after brightness 80: dark, clamped on the way
    PictureAdjustments skipped;
    skipped.contrast = -100;
    skipped.saturation = 50;
    skipped.colorEnable = 40;
    skipped.sharpness = -40;
    PictureAdjustments colour;
    colour.hue = 120;
    colour.whiteBalance = -30;
    colour.gain = 100;
    const QList<PictureAdjustments> sets {all, skipped, colour};

    TarnovexPicturePipeline pipeline;
    for (int n = 0; n < 3; ++n) {
        QVERIFY(waitForNewFrames(1));
        QVideoFrame frame = sinkOf(window.get())->videoFrame();
        QVERIFY(frame.map(QVideoFrame::ReadOnly));
        const QImage image = pipeline.frameImage(frame, shown).copy();
        frame.unmap();
        QCOMPARE(image.size(), shown);
        QVERIFY(TestBench::showsPicture(image));
        for (int s = 0; s < sets.size(); ++s) {
            const int mode = (n + s) % 4;
            const QString diff = ImageCompare::difference(
                pipeline.render(image, mode, sets[s]), Literal::livePicture(image, mode, sets[s]));
            QVERIFY2(diff.isEmpty(),
                     qPrintable(QStringLiteral("frame %1, set %2, mode %3: %4")
                                    .arg(n)
                                    .arg(s)
                                    .arg(mode)
                                    .arg(diff)));
        }
    }
    window->resolutionTo1st();
    QTRY_COMPARE_WITH_TIMEOUT(sinkOf(window.get())->videoFrame().size(), QSize(1920, 1080), 15000);
}

void TestLiveView::sliderActsOnTheNextFrame()
{
    QVERIFY(window);
    window->showColorDialog();
    auto *dialog = window->findChild<QDialog *>();
    QVERIFY(dialog && dialog->isVisible());
    const QList<QSlider *> sliders = dialog->findChildren<QSlider *>();
    QVERIFY(!sliders.isEmpty());
    const QRect box
        = liveFrameRect(liveView(window.get())->width(), liveView(window.get())->height());
    const QRgb before = quarter(paintLive(window.get()), box, 0, 0); // red quadrant
    QVERIFY(near(before, QColor(255, 0, 0)));
    sliders[0]->setValue(80); // brightness: + 204
    QCOMPARE(window->pictureAdjustments().brightness, 80);
    QVERIFY(waitForNewFrames(1));
    const QRgb after = quarter(paintLive(window.get()), box, 0, 0);
    QVERIFY2(near(after, QColor(255, 204, 204), 40), qPrintable(QString::number(after, 16)));
    // The dialog stays up and the window keeps its frames coming.
    QVERIFY(dialog->isVisible());
    QVERIFY(waitForNewFrames(3));
    sliders[0]->setValue(0);
}

// The window takes a frame just before Qt's 300 ms wait for it is over: a busy PC.
void TestLiveView::lateFrameKeepsCamera()
{
    QVERIFY(window);
    QVideoSink *sink = sinkOf(window.get());
    QVERIFY(sink);
    QVERIFY(waitForNewFrames(3));
    int slowOnes = 3;
    const QMetaObject::Connection slow
        = connect(sink, &QVideoSink::videoFrameChanged, this, [&slowOnes] {
              if (slowOnes > 0) {
                  --slowOnes;
                  QThread::msleep(400);
              }
          });
    QTRY_COMPARE_WITH_TIMEOUT(slowOnes, 0, 15000);
    disconnect(slow);
    QVERIFY2(waitForNewFrames(30), "the camera stopped after a frame was taken late");
}

// A window busy for a while shows the camera's picture of now next, not the ones it missed,
// and the camera loses nothing meanwhile: the pictures waiting for the window do not hold up
// the camera's stream (which also feeds a recording).
void TestLiveView::newestPictureAfterAStall()
{
    QVERIFY(window);
    QVideoSink *sink = sinkOf(window.get());
    QVERIFY(sink);
    QVERIFY(waitForNewFrames(3));
    const int lostBefore = TestBench::lostFrames(cameraId);
    QElapsedTimer span;
    span.start();
    QList<qint64> stamps; // us of camera time
    const QMetaObject::Connection record
        = connect(sink, &QVideoSink::videoFrameChanged, this, [&stamps](const QVideoFrame &frame) {
              if (stamps.isEmpty())
                  QThread::msleep(280); // within Qt's wait; the camera goes on meanwhile
              stamps << frame.startTime();
          });
    QVERIFY(QTest::qWaitFor([&] { return stamps.size() >= 4; }, 15000));
    disconnect(record);
    qDebug() << "camera time of the pictures from the stall on (ms):" << [&] {
        QList<qint64> ms;
        for (qint64 t : stamps)
            ms << (t - stamps.first()) / 1000;
        return ms;
    }();
    // The next picture is from the end of the stall (queued ones would follow the first
    // 33 ms apart).
    QVERIFY2(stamps[1] - stamps[0] >= 150000, "the window showed pictures it had missed");
    const int lostInStall = TestBench::lostFrames(cameraId) - lostBefore;
    if (lostInStall > 0) {
        // A machine too slow for the camera loses frames with or without a stall: look at as
        // long again without one before blaming the stall.
        const int lostBeforeControl = TestBench::lostFrames(cameraId);
        QTest::qWait(int(span.elapsed()));
        const int lostInControl = TestBench::lostFrames(cameraId) - lostBeforeControl;
        if (lostInControl > 0)
            QSKIP(qPrintable(QStringLiteral("the machine loses camera frames without a stall too "
                                            "(%1 with, %2 without): the stall cannot be told apart")
                                 .arg(lostInStall)
                                 .arg(lostInControl)));
    }
    QCOMPARE(lostInStall, 0);
}

void TestLiveView::cleanupTestCase()
{
    window.reset();
    TestBench::unplugAllCameras();
}

TARNOVEX_WINDOW_TEST_MAIN(TestLiveView)
#include "tst_liveview.moc"

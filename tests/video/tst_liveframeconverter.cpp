// The live view's frame conversion on real camera frames: the virtual camera's JPEGs decoded
// by Qt's capture pipeline (full range), and its raw YUYV, NV12 and I420 frames (video range),
// converted at the camera's size and at the size a window shows, against a per-pixel
// floating-point conversion with the frame's own matrix and range; the same pixels repacked
// into the other layouts and colour descriptions the converter takes.
#include "liveframeconverter.h"
#include "testbench.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>

#include <array>
#include <cmath>
#include <cstring>

namespace {

const QString cameraName = QStringLiteral("Tarnovex Full HD Camera");

struct Yuv
{
    int y, u, v;
};

// The Y, U and V a pixel of a mapped frame has (nearest chroma sample).
Yuv sample(const QVideoFrame &f, int x, int y)
{
    auto at = [&f](int plane, int col, int row) {
        return int(f.bits(plane)[qsizetype(row) * f.bytesPerLine(plane) + col]);
    };
    switch (f.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
        return {at(0, x, y), at(1, x / 2, y / 2), at(2, x / 2, y / 2)};
    case QVideoFrameFormat::Format_YV12:
        return {at(0, x, y), at(2, x / 2, y / 2), at(1, x / 2, y / 2)};
    case QVideoFrameFormat::Format_YUV422P:
        return {at(0, x, y), at(1, x / 2, y), at(2, x / 2, y)};
    case QVideoFrameFormat::Format_NV12:
        return {at(0, x, y), at(1, x / 2 * 2, y / 2), at(1, x / 2 * 2 + 1, y / 2)};
    case QVideoFrameFormat::Format_NV21:
        return {at(0, x, y), at(1, x / 2 * 2 + 1, y / 2), at(1, x / 2 * 2, y / 2)};
    case QVideoFrameFormat::Format_YUYV:
        return {at(0, 2 * x, y), at(0, x / 2 * 4 + 1, y), at(0, x / 2 * 4 + 3, y)};
    case QVideoFrameFormat::Format_UYVY:
        return {at(0, 2 * x + 1, y), at(0, x / 2 * 4, y), at(0, x / 2 * 4 + 2, y)};
    default:
        qFatal("no reference for this pixel format");
    }
}

// The textbook conversion: R = Y + 2 (1 - Kr) Cr, B = Y + 2 (1 - Kb) Cb, G from the luma
// equation, with the levels of the frame's range.
QImage reference(const QVideoFrame &f)
{
    double kr = 0.299, kb = 0.114;
    if (f.surfaceFormat().colorSpace() == QVideoFrameFormat::ColorSpace_BT709)
        kr = 0.2126, kb = 0.0722;
    else if (f.surfaceFormat().colorSpace() == QVideoFrameFormat::ColorSpace_BT2020)
        kr = 0.2627, kb = 0.0593;
    const bool full = f.surfaceFormat().colorRange() == QVideoFrameFormat::ColorRange_Full;
    const double yScale = full ? 1.0 : 255.0 / 219.0, yOffset = full ? 0 : 16;
    const double cScale = full ? 1.0 : 255.0 / 224.0;
    QImage image(f.size(), QImage::Format_RGB32);
    for (int y = 0; y < f.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < f.width(); ++x) {
            const Yuv s = sample(f, x, y);
            const double luma = (s.y - yOffset) * yScale;
            const double cb = (s.u - 128) * cScale, cr = (s.v - 128) * cScale;
            const double r = luma + 2 * (1 - kr) * cr;
            const double b = luma + 2 * (1 - kb) * cb;
            const double g = (luma - kr * r - kb * b) / (1 - kr - kb);
            auto c = [](double v) {
                return int(std::lround(std::clamp(v, 0.0, 255.0)));
            };
            line[x] = qRgb(c(r), c(g), c(b));
        }
    }
    return image;
}

// The image averaged over each target pixel's box of source pixels.
QImage boxScaled(const QImage &source, QSize size)
{
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        const int y0 = y * source.height() / size.height();
        const int y1 = std::max(y0 + 1, (y + 1) * source.height() / size.height());
        for (int x = 0; x < size.width(); ++x) {
            const int x0 = x * source.width() / size.width();
            const int x1 = std::max(x0 + 1, (x + 1) * source.width() / size.width());
            std::array<double, 3> sum {};
            for (int sy = y0; sy < y1; ++sy) {
                const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(sy));
                for (int sx = x0; sx < x1; ++sx) {
                    sum[0] += qRed(line[sx]);
                    sum[1] += qGreen(line[sx]);
                    sum[2] += qBlue(line[sx]);
                }
            }
            const double n = double(x1 - x0) * (y1 - y0);
            out.setPixel(x, y,
                         qRgb(int(std::lround(sum[0] / n)), int(std::lround(sum[1] / n)),
                              int(std::lround(sum[2] / n))));
        }
    }
    return out;
}

// The converter is within this of the textbook conversion at the camera's size (libyuv's
// fixed-point coefficients); after scaling, over 8 x 8 blocks against Qt's smooth scaling of the
// textbook picture, within this on average, and few values further than scaledMax (the edges
// of saturated colours, where scaling the chroma planes before converting and the clamping
// differ from converting first).
const int sameSizeMax = 4;
// libyuv's video-range BT.709 and BT.2020 matrices are up to 16 levels off in strong blues.
const int videoRangeHdMax = 16;
const double scaledMean = 2.0;
const int scaledMax = 12;
const double scaledOver = 0.025;

struct Difference
{
    double mean = 0; // per channel
    int max = 0;
    QPoint where;
    double over = 0; // share of values that differ by more than scaledMax
    QString text() const
    {
        return QStringLiteral("mean %1, %5 % over %6, max %2 at (%3, %4)")
            .arg(mean, 0, 'f', 3)
            .arg(max)
            .arg(where.x())
            .arg(where.y())
            .arg(over * 100, 0, 'f', 3)
            .arg(scaledMax);
    }
};

Difference compare(const QImage &got, const QImage &want)
{
    Difference d;
    double sum = 0;
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            const QRgb a = got.pixel(x, y), b = want.pixel(x, y);
            for (int e : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                sum += std::abs(e);
                if (std::abs(e) > scaledMax)
                    ++d.over;
                if (std::abs(e) > d.max) {
                    d.max = std::abs(e);
                    d.where = QPoint(x, y);
                }
            }
        }
    }
    d.mean = sum / (3.0 * want.width() * want.height());
    d.over /= 3.0 * want.width() * want.height();
    return d;
}

// The mean of each n x n block: a picture as a viewer sees it, apart from where a scaler puts
// its sampling points within a pixel.
QImage blocks(const QImage &image, int n)
{
    return boxScaled(image, QSize(image.width() / n, image.height() / n));
}

// A copy of a mapped frame in another layout and colour description, with the same Y, U and V
// (4:2:2 chroma taken from even rows where 4:2:0 needs less).
QVideoFrame repacked(const QVideoFrame &f, QVideoFrameFormat::PixelFormat format,
                     QVideoFrameFormat::ColorSpace space, QVideoFrameFormat::ColorRange range)
{
    QVideoFrameFormat description(f.size(), format);
    description.setColorSpace(space);
    description.setColorRange(range);
    QVideoFrame out(description);
    if (!out.map(QVideoFrame::WriteOnly))
        return {};
    // Full-range values brought into video range's levels, as a camera's raw frames have them.
    const bool narrow = f.surfaceFormat().colorRange() == QVideoFrameFormat::ColorRange_Full
        && range != QVideoFrameFormat::ColorRange_Full;
    auto level = [narrow](int v, bool luma) {
        if (!narrow)
            return v;
        return luma ? int(std::lround(16 + v * 219.0 / 255))
                    : int(std::lround(128 + (v - 128) * 224.0 / 255));
    };
    for (int y = 0; y < f.height(); ++y) {
        for (int x = 0; x < f.width(); ++x) {
            const Yuv o = sample(f, x, y);
            const Yuv s {level(o.y, true), level(o.u, false), level(o.v, false)};
            auto put = [&out](int plane, int col, int row, int value) {
                out.bits(plane)[qsizetype(row) * out.bytesPerLine(plane) + col] = uchar(value);
            };
            const bool even = x % 2 == 0, evenRow = y % 2 == 0;
            switch (format) {
            case QVideoFrameFormat::Format_YUV420P:
            case QVideoFrameFormat::Format_YV12: {
                const bool yv12 = format == QVideoFrameFormat::Format_YV12;
                put(0, x, y, s.y);
                if (even && evenRow) {
                    put(yv12 ? 2 : 1, x / 2, y / 2, s.u);
                    put(yv12 ? 1 : 2, x / 2, y / 2, s.v);
                }
                break;
            }
            case QVideoFrameFormat::Format_YUV422P:
                put(0, x, y, s.y);
                if (even) {
                    put(1, x / 2, y, s.u);
                    put(2, x / 2, y, s.v);
                }
                break;
            case QVideoFrameFormat::Format_NV12:
            case QVideoFrameFormat::Format_NV21: {
                const bool nv21 = format == QVideoFrameFormat::Format_NV21;
                put(0, x, y, s.y);
                if (even && evenRow) {
                    put(1, x + (nv21 ? 1 : 0), y / 2, s.u);
                    put(1, x + (nv21 ? 0 : 1), y / 2, s.v);
                }
                break;
            }
            case QVideoFrameFormat::Format_YUYV:
                put(0, 2 * x, y, s.y);
                if (even) {
                    put(0, 2 * x + 1, y, s.u);
                    put(0, 2 * x + 3, y, s.v);
                }
                break;
            case QVideoFrameFormat::Format_UYVY:
                put(0, 2 * x + 1, y, s.y);
                if (even) {
                    put(0, 2 * x, y, s.u);
                    put(0, 2 * x + 2, y, s.v);
                }
                break;
            default:
                qFatal("no such layout here");
            }
        }
    }
    out.unmap();
    return out;
}

} // namespace

class TestLiveFrameConverter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cameraFrames_data();
    void cameraFrames();
    void otherLayouts_data();
    void otherLayouts();
    void unconvertedFormats();
    void cleanup();
    void cleanupTestCase();

private:
    // Frames of a running camera in that format, as the capture session hands them out.
    QList<QVideoFrame> cameraFrames(const QByteArray &fourcc, QSize size, int count);
    static void checkConversion(LiveFrameConverter &converter, const QVideoFrame &frame,
                                const QString &what, int atSizeMax = sameSizeMax);
    QList<QVideoFrame> layoutSource; // the camera frame the other layouts are made from
};

void TestLiveFrameConverter::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QMediaDevices::videoInputs(); // see the bench README: list once before plugging
}

void TestLiveFrameConverter::cleanup()
{
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInput(cameraName, false));
}

QList<QVideoFrame> TestLiveFrameConverter::cameraFrames(const QByteArray &fourcc, QSize size,
                                                        int count)
{
    if (TestBench::plugCamera(cameraName, {{fourcc, size, 30}}).isEmpty()
        || !TestBench::waitForVideoInput(cameraName))
        return {};
    QList<QVideoFrame> frames; // outlives the sink, which may deliver while it stops
    QMediaCaptureSession session;
    QVideoSink sink;
    session.setVideoSink(&sink); // the sink first: see the bench README
    QCamera camera(TestBench::videoInput(cameraName));
    session.setCamera(&camera);
    const QMetaObject::Connection taking
        = connect(&sink, &QVideoSink::videoFrameChanged, this, [&](const QVideoFrame &frame) {
              // Each a new picture: the first one comes twice (preroll, then rendered).
              if (frames.size() < count
                  && (frames.isEmpty() || frames.last().startTime() != frame.startTime()))
                  frames << frame;
          });
    camera.start();
    if (!QTest::qWaitFor([&] { return frames.size() >= count; }, 20000))
        qWarning("the camera gave %d of %d pictures", int(frames.size()), count);
    disconnect(taking);
    camera.stop();
    return frames;
}

void TestLiveFrameConverter::checkConversion(LiveFrameConverter &converter,
                                             const QVideoFrame &original, const QString &what,
                                             int atSizeMax)
{
    QVideoFrame frame = original;
    QVERIFY(frame.map(QVideoFrame::ReadOnly));
    const QImage want = reference(frame);
    const QImage same = converter.convert(frame).copy();
    QCOMPARE(same.size(), frame.size());
    const Difference atSize = compare(same, want);
    QVERIFY2(atSize.max <= atSizeMax,
             qPrintable(what + QStringLiteral(", camera size: ") + atSize.text()));
    // The window's 16:9 box at its default size, a 4:3 picture in it, an odd size.
    for (const QSize shown : {QSize(649, 365), QSize(486, 365), QSize(301, 173)}) {
        const QImage scaled = converter.convert(frame, shown);
        QCOMPARE(scaled.size(), shown);
        const QImage smooth = want.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const Difference d = compare(blocks(scaled, 8), blocks(smooth, 8));
        QVERIFY2(d.mean <= scaledMean && d.over <= scaledOver,
                 qPrintable(QStringLiteral("%1, %2x%3: %4")
                                .arg(what)
                                .arg(shown.width())
                                .arg(shown.height())
                                .arg(d.text())));
    }
    frame.unmap();
}

void TestLiveFrameConverter::cameraFrames_data()
{
    QTest::addColumn<QByteArray>("fourcc");
    QTest::addColumn<QSize>("size");
    QTest::newRow("MJPG 1920x1080") << QByteArray("MJPG") << QSize(1920, 1080);
    QTest::newRow("MJPG 640x480") << QByteArray("MJPG") << QSize(640, 480);
    QTest::newRow("YUYV 640x480") << QByteArray("YUYV") << QSize(640, 480);
    QTest::newRow("NV12 640x480") << QByteArray("NV12") << QSize(640, 480);
    QTest::newRow("I420 320x240") << QByteArray("I420") << QSize(320, 240);
}

void TestLiveFrameConverter::cameraFrames()
{
    QFETCH(QByteArray, fourcc);
    QFETCH(QSize, size);
    const QList<QVideoFrame> frames = cameraFrames(fourcc, size, 3);
    QCOMPARE(frames.size(), 3);
    const QVideoFrameFormat format = frames.first().surfaceFormat();
    qDebug() << fourcc << "frames reach the live view as" << format.pixelFormat()
             << format.colorSpace() << format.colorRange();
    QVERIFY(LiveFrameConverter::converts(format.pixelFormat()));
    // A camera's JPEG is full range, its raw frames video range.
    QCOMPARE(format.colorRange(),
             fourcc == "MJPG" ? QVideoFrameFormat::ColorRange_Full
                              : QVideoFrameFormat::ColorRange_Video);
    LiveFrameConverter converter;
    for (int i = 0; i < frames.size(); ++i) {
        checkConversion(converter, frames[i], QStringLiteral("frame %1").arg(i));
        // The picture's known colours, whatever the range: a range taken for the other one
        // moves white or black by a dozen levels or more.
        QVideoFrame frame = frames[i];
        QVERIFY(frame.map(QVideoFrame::ReadOnly));
        QString why;
        QVERIFY2(TestBench::showsPicture(converter.convert(frame), 10, &why), qPrintable(why));
        frame.unmap();
    }
}

void TestLiveFrameConverter::otherLayouts_data()
{
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("format");
    QTest::addColumn<QVideoFrameFormat::ColorSpace>("space");
    QTest::addColumn<QVideoFrameFormat::ColorRange>("range");
    QTest::addColumn<int>("atSizeMax");
    using F = QVideoFrameFormat;
    QTest::newRow("I420 BT.601 full")
        << F::Format_YUV420P << F::ColorSpace_BT601 << F::ColorRange_Full << sameSizeMax;
    QTest::newRow("YV12 BT.709 video")
        << F::Format_YV12 << F::ColorSpace_BT709 << F::ColorRange_Video << videoRangeHdMax;
    QTest::newRow("4:2:2 planar BT.601 video")
        << F::Format_YUV422P << F::ColorSpace_BT601 << F::ColorRange_Video << sameSizeMax;
    QTest::newRow("4:2:2 planar BT.709 full")
        << F::Format_YUV422P << F::ColorSpace_BT709 << F::ColorRange_Full << sameSizeMax;
    QTest::newRow("NV12 BT.2020 video")
        << F::Format_NV12 << F::ColorSpace_BT2020 << F::ColorRange_Video << videoRangeHdMax;
    QTest::newRow("NV21 BT.601 full")
        << F::Format_NV21 << F::ColorSpace_BT601 << F::ColorRange_Full << sameSizeMax;
    QTest::newRow("YUYV BT.709 video")
        << F::Format_YUYV << F::ColorSpace_BT709 << F::ColorRange_Video << videoRangeHdMax;
    QTest::newRow("UYVY BT.601 full")
        << F::Format_UYVY << F::ColorSpace_BT601 << F::ColorRange_Full << sameSizeMax;
    QTest::newRow("YUYV undescribed")
        << F::Format_YUYV << F::ColorSpace_Undefined << F::ColorRange_Unknown << sameSizeMax;
}

void TestLiveFrameConverter::otherLayouts()
{
    QFETCH(QVideoFrameFormat::PixelFormat, format);
    QFETCH(QVideoFrameFormat::ColorSpace, space);
    QFETCH(QVideoFrameFormat::ColorRange, range);
    QFETCH(int, atSizeMax);
    if (layoutSource.isEmpty())
        layoutSource = cameraFrames("MJPG", QSize(1280, 720), 1);
    QCOMPARE(layoutSource.size(), 1);
    QVideoFrame source = layoutSource.first();
    QVERIFY(source.map(QVideoFrame::ReadOnly));
    const QVideoFrame frame = repacked(source, format, space, range);
    source.unmap();
    QVERIFY(frame.isValid());
    LiveFrameConverter converter;
    checkConversion(converter, frame, QString::fromLatin1(QTest::currentDataTag()), atSizeMax);
}

void TestLiveFrameConverter::cleanupTestCase()
{
    layoutSource.clear();
}

// Formats it does not take, and frames that are not mapped, give a null image: the caller
// falls back to QVideoFrame::toImage.
void TestLiveFrameConverter::unconvertedFormats()
{
    LiveFrameConverter converter;
    QVideoFrame rgb(QVideoFrameFormat(QSize(64, 48), QVideoFrameFormat::Format_BGRA8888));
    QVERIFY(rgb.map(QVideoFrame::ReadOnly));
    QVERIFY(!LiveFrameConverter::converts(rgb.pixelFormat()));
    QVERIFY(converter.convert(rgb).isNull());
    rgb.unmap();
    QVideoFrame unmapped(QVideoFrameFormat(QSize(64, 48), QVideoFrameFormat::Format_YUV420P));
    QVERIFY(converter.convert(unmapped).isNull());
    QVERIFY(unmapped.map(QVideoFrame::ReadOnly));
    QCOMPARE(converter.convert(unmapped, QSize(32, 24)).size(), QSize(32, 24));
    unmapped.unmap();
}

QTEST_GUILESS_MAIN(TestLiveFrameConverter)
#include "tst_liveframeconverter.moc"

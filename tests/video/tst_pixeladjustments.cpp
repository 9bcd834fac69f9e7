// The picture adjustments: the numbers they must give, and the fast operations and the fused
// live pipeline against the plain per-pixel QColor form (literaladjustments.h).
#include "imagecompare.h"
#include "literaladjustments.h"

#include "hslsaturation.h"
#include "liveframegeometry.h"
#include "pixeladjustments.h"
#include "tarnovexpicturepipeline.h"

#include <QVideoFrame>
#include <QtTest>

#include <cstring>
#include <functional>
#include <thread>

// Tests the picture operations and the live pipeline from fixed numbers upwards. The first table
// pins both the pipeline and the Literal reference to expected pixels, later tests compare the
// fast code with that reference on random frames and on the full colour cube, and the folded-table
// test leans in turn on the single operations. The _data functions fill rows that the test of the
// same name fetches, which is why the two types here are made known to the meta-type system.
// Images are compared through a text that is empty when they match, and random input has fixed
// seeds, so a failing row fails again with the same pixels. The last tests cover placement in the
// widget, orientation and the conversion of video frames.
Q_DECLARE_METATYPE(PictureAdjustments)
Q_DECLARE_METATYPE(QImage::Format)

using ImageCompare::difference;

namespace {

// Builds a set from index and value pairs. Fields that are not named keep what the default
// constructor gave them, and if an index is given twice the later pair wins.
PictureAdjustments values(std::initializer_list<std::pair<int, int>> fields)
{
    PictureAdjustments v;
    for (const auto &f : fields)
        v.field(f.first) = f.second;
    return v;
}

// The enumerators are the indexes taken by PictureAdjustments::field() and by the rows of the
// ranges table, so their order has to stay in step with both. Inserting one in the middle would
// silently move the later names to other fields.
enum Field {
    Brightness,
    Contrast,
    Hue,
    Saturation,
    WhiteBalance,
    Gamma,
    Backlight,
    Gain,
    ColorEnable,
    Sharpness,
    Exposure
};

// Ranges of the dialog sliders, in field order.
const int ranges[PictureAdjustments::fieldCount][2]
    = {{-50, 80}, {-100, 100}, {0, 120},    {-100, 50},  {-30, 30},  {-100, 100},
       {-1, 1},   {0, 100},    {-100, 100}, {-100, 100}, {-100, 100}};

// Makes a picture one pixel high with one column per colour. It is filled as ARGB32, where
// setPixel stores the value unchanged, and converted to the wanted format at the end.
QImage row(const QList<QRgb> &pixels, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(int(pixels.size()), 1, QImage::Format_ARGB32);
    for (int x = 0; x < pixels.size(); ++x)
        image.setPixel(x, 0, pixels[x]);
    return image.convertToFormat(format);
}

QList<QRgb> greys(const QList<int> &levels)
{
    QList<QRgb> out;
    for (int v : levels)
        out << qRgb(v, v, v);
    return out;
}

// Reads row 0 alone, the counterpart of row(). pixel() gives alpha 255 for a format without alpha
// and qRgb() sets 255 too, so comparing these lists with qRgb() values also checks that the result
// is opaque.
QList<QRgb> pixelsOf(const QImage &image)
{
    QList<QRgb> out;
    for (int x = 0; x < image.width(); ++x)
        out << image.pixel(x, 0);
    return out;
}

// Alpha plays no part here.
bool isGrey(QRgb p)
{
    return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
}

// NDEBUG stands for the optimised build. A build with the address sanitizer macro set counts as
// slow even when NDEBUG is defined. allColours() uses the answer to decide whether to skip.
bool optimisedBuild()
{
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

} // namespace

// Qt Test finds the tests through the private slots, runs them in the order declared and calls a
// slot's _data partner first, then the slot once for each row. A new test has to be declared here
// to run at all.
class TestPixelAdjustments : public QObject
{
    Q_OBJECT
private slots:
    void numbers_data();
    void numbers();
    void neutralValuesLeaveTheFrame_data();
    void neutralValuesLeaveTheFrame();
    void saturationGreysWeakColours();
    void operationsMatchLiteral_data();
    void operationsMatchLiteral();
    void pipelineMatchesLiteral_data();
    void pipelineMatchesLiteral();
    void pipelineOnAnyThreadCount();
    void allColours_data();
    void allColours();
    void foldedTablesOnEveryColour_data();
    void foldedTablesOnEveryColour();
    void maxMinLookupWithoutVectors();
    void targetRectangle_data();
    void targetRectangle();
    void orientation();
    void pictureRectangle_data();
    void pictureRectangle();
    void framePictureOfOtherFormats();
};

void TestPixelAdjustments::numbers_data()
{
    QTest::addColumn<PictureAdjustments>("adjustments");
    QTest::addColumn<QList<QRgb>>("input");
    QTest::addColumn<QList<QRgb>>("expected");

    // One dark, one middle and one bright channel, so a single pixel shows both the plain shift
    // and the clamp. The brightness rows fit a shift of value times 2.55 cut to a whole number: 80
    // gives 204, so 10 becomes 214 and 100 stops at 255; -50 gives -127, so 250 becomes 123.
    const QList<QRgb> pixel {qRgb(10, 100, 250)};
    QTest::newRow("brightness 80")
        << values({{Brightness, 80}}) << pixel << QList<QRgb> {qRgb(214, 255, 255)};
    QTest::newRow("brightness -50")
        << values({{Brightness, -50}}) << pixel << QList<QRgb> {qRgb(0, 0, 123)};
    // The expected greys lie on a line of slope 3 through 127: 100 gives 127 - 27 * 3 = 46, 128
    // gives 130, and 0 and 200 run off the ends and are clamped.
    QTest::newRow("contrast 100") << values({{Contrast, 100}}) << greys({0, 100, 127, 128, 200})
                                  << greys({0, 46, 127, 130, 255});
    const QList<int> levels {0, 64, 100, 127, 128, 200, 255};
    // -99 is the lowest contrast that is not skipped, and it must give back the input levels.
    QTest::newRow("contrast -99") << values({{Contrast, -99}}) << greys(levels) << greys(levels);
    // These numbers fit 255 * sqrt(v / 255) with the fraction cut off: 64 gives 127.7 and so 127,
    // 128 gives 180.6 and so 180.
    QTest::newRow("gamma 100") << values({{Gamma, 100}}) << greys({1, 64, 128, 192, 254})
                               << greys({15, 127, 180, 221, 254});
    // Here the curve is a square: 64 * 64 / 255 = 16.06 gives 16 and 192 * 192 / 255 = 144.6 gives
    // 144.
    QTest::newRow("gamma -50") << values({{Gamma, -50}}) << greys({64, 128, 192})
                               << greys({16, 64, 144});
    // At the bottom of the range the curve becomes a step: even 254 falls to 0 and 255 alone
    // stays.
    QTest::newRow("gamma -100") << values({{Gamma, -100}}) << greys({0, 1, 128, 254, 255})
                                << greys({0, 0, 0, 0, 255});
    // A hue turn of 120 degrees takes red to green. The grey has no hue and must come through
    // unchanged.
    QTest::newRow("hue 120") << values({{Hue, 120}})
                             << QList<QRgb> {qRgb(255, 0, 0), qRgb(128, 128, 128)}
                             << QList<QRgb> {qRgb(0, 255, 0), qRgb(128, 128, 128)};
    // White balance moves red and green by the value and leaves blue alone: 250 + 30 is clamped to
    // 255, 100 becomes 130, 50 stays.
    QTest::newRow("white balance 30")
        << values({{WhiteBalance, 30}}) << QList<QRgb> {qRgb(250, 100, 50)}
        << QList<QRgb> {qRgb(255, 130, 50)};
    QTest::newRow("white balance -30")
        << values({{WhiteBalance, -30}}) << QList<QRgb> {qRgb(250, 100, 50)}
        << QList<QRgb> {qRgb(220, 70, 50)};
    // One step is 2.55 cut to 2, in both directions: 100 becomes 102 here and 98 in the next row.
    QTest::newRow("backlight 1") << values({{Backlight, 1}}) << QList<QRgb> {qRgb(0, 100, 254)}
                                 << QList<QRgb> {qRgb(2, 102, 255)};
    QTest::newRow("backlight -1") << values({{Backlight, -1}}) << QList<QRgb> {qRgb(1, 100, 255)}
                                  << QList<QRgb> {qRgb(0, 98, 253)};
    QTest::newRow("gain 100") << values({{Gain, 100}}) << greys({0, 1}) << greys({255, 255});
    // Clamping after every step: brightened to white, then darkened all the way.
    QTest::newRow("brightness 80 then exposure -100")
        << values({{Brightness, 80}, {Exposure, -100}}) << pixel << QList<QRgb> {qRgb(0, 0, 0)};
    // Order shows at both ends of the scale. Level 0 is first held at 0 by the backlight and then
    // raised by 127; the other way round it would give 125. Level 200 ends clamped at 255 instead
    // of 253. The order in the initializer list has no influence.
    QTest::newRow("backlight -1 comes before exposure 50")
        << values({{Exposure, 50}, {Backlight, -1}}) << greys({0, 200}) << greys({127, 255});
}

void TestPixelAdjustments::numbers()
{
    QFETCH(PictureAdjustments, adjustments);
    QFETCH(QList<QRgb>, input);
    QFETCH(QList<QRgb>, expected);

    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        const QImage frame = row(input, format);
        TarnovexPicturePipeline pipeline;
        QCOMPARE(pixelsOf(pipeline.render(frame, 0, adjustments)), expected);
        // The reference the other tests lean on says the same.
        QCOMPARE(pixelsOf(Literal::livePicture(frame, 0, adjustments)), expected);
    }
}

void TestPixelAdjustments::neutralValuesLeaveTheFrame_data()
{
    // These rows hold the values that switch steps off: 0 in general, -100 for the contrast, and
    // any of the tried values for colour enable and sharpness, which have no effect on the
    // picture.
    QTest::addColumn<PictureAdjustments>("adjustments");
    QTest::newRow("all 0") << PictureAdjustments();
    QTest::newRow("contrast -100") << values({{Contrast, -100}});
    QTest::newRow("colour enable and sharpness") << values({{ColorEnable, -100}, {Sharpness, 100}});
    QTest::newRow("colour enable and sharpness, other end")
        << values({{ColorEnable, 77}, {Sharpness, -3}});
}

// Nothing runs: the frame comes out as delivered, alpha and format included.
void TestPixelAdjustments::neutralValuesLeaveTheFrame()
{
    QFETCH(PictureAdjustments, adjustments);
    QRandomGenerator random(7);
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32,
                                  QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888}) {
        const QImage frame = ImageCompare::randomFrame(random, 40, 30, format);
        TarnovexPicturePipeline pipeline;
        const QString diff = difference(pipeline.render(frame, 0, adjustments), frame);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }
}

void TestPixelAdjustments::saturationGreysWeakColours()
{
    QRandomGenerator random(11);
    const QImage frame = ImageCompare::randomFrame(random, 64, 64, QImage::Format_RGB32);
    QImage lowered = frame;
    // Lowering by 100 must bring saturations up to 100 down to 0, which is grey. Raising by 50
    // must take 205 and above to the full 255.
    adjustSaturation(lowered, -100);
    QImage raised = frame;
    adjustSaturation(raised, 50);
    int grey = 0, coloured = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = QColor::fromRgb(frame.pixel(x, y)).toHsl();
            if (c.hslSaturation() <= 100) {
                QVERIFY(isGrey(lowered.pixel(x, y)));
                // The two counters prove that the random frame held pixels of both kinds. Without
                // them the test could pass with no pixel examined.
                ++grey;
            } else if (c.hslSaturation() > 150 && c.lightness() > 40 && c.lightness() < 215) {
                // Strong colours keep some colour (weaker ones may round to grey).
                QVERIFY(!isGrey(lowered.pixel(x, y)));
                ++coloured;
            }
            // QColor reports hue -1 for a grey. Adding saturation to it must not invent a colour.
            if (c.hslHue() == -1)
                QVERIFY(isGrey(raised.pixel(x, y)));
            else if (c.hslSaturation() + 50 >= 255 && c.lightness() > 10 && c.lightness() < 245)
                QVERIFY(qAbs(QColor::fromRgb(raised.pixel(x, y)).hslSaturation() - 255) <= 10);
        }
    }
    QVERIFY(grey > 0 && coloured > 0);
}

void TestPixelAdjustments::operationsMatchLiteral_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("value");
    QTest::addColumn<QImage::Format>("format");

    // The names are matched as text in operationsMatchLiteral(), where a name that fits no branch
    // runs the white balance. A new operation therefore needs its own branch there as well as an
    // entry here.
    const struct
    {
        const char *name;
        QList<int> values;
    } operations[] = {
        {"level", {-100, -50, -1, 1, 2, 80, 100}},
        {"contrast", {0, 50, 99, 100, 101, 199, 300}},
        {"gamma", {0, 1, 50, 99, 100, 101, 150, 200}},
        {"hue", {0, 1, 60, 119, 120, 359}},
        {"saturation", {-255, -100, -25, -1, 0, 1, 50, 255}},
        {"white balance", {-255, -30, -1, 0, 1, 30, 255}},
    };
    const QImage::Format formats[]
        = {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
           QImage::Format_RGB888, QImage::Format_RGBA8888};
    for (const auto &op : operations) {
        for (int value : op.values) {
            for (QImage::Format format : formats) {
                QTest::addRow("%s %d format %d", op.name, value, int(format))
                    << QString::fromLatin1(op.name) << value << format;
            }
        }
    }
}

void TestPixelAdjustments::operationsMatchLiteral()
{
    QFETCH(QString, operation);
    QFETCH(int, value);
    QFETCH(QImage::Format, format);

    // The seed mixes value and format, so rows differ from one another but stay repeatable. A
    // width of 97 is 12 * 8 + 1, which leaves one pixel over after steps of eight.
    QRandomGenerator random(uint(value * 31 + format));
    const QImage input = ImageCompare::randomFrame(random, 97, 61, format);
    // A deep copy with its own pixels. The plain assignments below share the pixels of the input,
    // so an in-place operation that wrote without detaching would change the input too, and the
    // last check would see it.
    const QImage untouched = input.copy();
    QImage actual = input;
    QImage expected = input;
    // Level, contrast and gamma return a new image, while hue, saturation and white balance change
    // the image handed to them.
    if (operation == QLatin1String("level")) {
        actual = adjustLevel(input, value);
        expected = Literal::adjustLevel(input, value);
    } else if (operation == QLatin1String("contrast")) {
        actual = adjustContrast(input, value);
        expected = Literal::adjustContrast(input, value);
    } else if (operation == QLatin1String("gamma")) {
        actual = adjustGamma(input, value);
        expected = Literal::adjustGamma(input, value);
    } else if (operation == QLatin1String("hue")) {
        adjustHue(actual, value);
        Literal::adjustHue(expected, value);
    } else if (operation == QLatin1String("saturation")) {
        adjustSaturation(actual, value);
        Literal::adjustSaturation(expected, value);
    } else {
        adjustWhiteBalance(actual, value);
        Literal::adjustWhiteBalance(expected, value);
    }
    const QString diff = difference(actual, expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // Every pixel comes out opaque, and the caller's other copies of the input are untouched.
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x)
            QCOMPARE(qAlpha(actual.pixel(x, y)), 255);
    }
    QVERIFY(difference(input, untouched).isEmpty());
}

void TestPixelAdjustments::pipelineMatchesLiteral_data()
{
    QTest::addColumn<PictureAdjustments>("adjustments");
    QTest::addColumn<int>("rotationMode");
    QTest::addColumn<QImage::Format>("format");

    const QImage::Format formats[]
        = {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied,
           QImage::Format_RGB888, QImage::Format_RGBA8888_Premultiplied};
    // Every value at an end of its range, everything at once, and the skipped values.
    PictureAdjustments low, high;
    for (int i = 0; i < PictureAdjustments::fieldCount; ++i) {
        low.field(i) = ranges[i][0];
        high.field(i) = ranges[i][1];
    }
    // The contrast range starts at -100, which means skipped, so -99 is used to keep the step
    // running in this row.
    low.contrast = -99;
    QTest::newRow("all lowest") << low << 0 << QImage::Format_RGB32;
    QTest::newRow("all highest") << high << 3 << QImage::Format_ARGB32;
    // Beyond the sliders, as the setters do not clamp: a falling levels table before the hue.
    QTest::newRow("contrast -300 before the hue")
        << values({{Contrast, -300}, {Hue, 60}, {Saturation, 20}}) << 3 << QImage::Format_RGB32;
    QTest::newRow("contrast -100 skipped, rest on") << values(
        {{Brightness, 20}, {Contrast, -100}, {Hue, 60}, {Saturation, -25}, {Exposure, -10}})
                                                    << 1 << QImage::Format_ARGB32_Premultiplied;

    // Random sets: each field off or anywhere in its range (its ends included).
    QRandomGenerator random(2026);
    for (int n = 0; n < 120; ++n) {
        PictureAdjustments v;
        for (int i = 0; i < PictureAdjustments::fieldCount; ++i) {
            // Of six equally likely picks, one takes the low end, one the high end, two a value in
            // between, and two leave the field at its default, which is off.
            const int pick = random.bounded(6);
            if (pick == 0)
                v.field(i) = ranges[i][0];
            else if (pick == 1)
                v.field(i) = ranges[i][1];
            else if (pick <= 3)
                v.field(i) = ranges[i][0] + random.bounded(ranges[i][1] - ranges[i][0] + 1);
        }
        // Rotation modes run from 0 to 4, so the set includes a mode past the three that turn the
        // picture.
        QTest::addRow("random %d", n)
            << v << int(random.bounded(5)) << formats[random.bounded(int(std::size(formats)))];
    }
}

void TestPixelAdjustments::pipelineMatchesLiteral()
{
    QFETCH(PictureAdjustments, adjustments);
    QFETCH(int, rotationMode);
    QFETCH(QImage::Format, format);

    QRandomGenerator random(uint(rotationMode * 7 + format));
    const QImage frame = ImageCompare::randomFrame(random, 67, 41, format);
    // One pipeline serves all three renders below, since the test is also about what it keeps
    // between frames.
    TarnovexPicturePipeline pipeline;
    const QImage expected = Literal::livePicture(frame, rotationMode, adjustments);
    const QString diff = difference(pipeline.render(frame, rotationMode, adjustments), expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // A second frame through the same pipeline (tables kept, output buffer reused).
    const QImage next = ImageCompare::randomFrame(random, 67, 41, format);
    // The first result was a temporary and is gone by now, so its buffer is free to be used again.
    // This one is kept, which forces the third render to write elsewhere.
    QImage held = pipeline.render(next, rotationMode, adjustments);
    const QString diff2 = difference(held, Literal::livePicture(next, rotationMode, adjustments));
    QVERIFY2(diff2.isEmpty(), qPrintable(diff2));
    // While the caller holds a result, the next frame does not write into it.
    const QImage heldCopy = held.copy();
    // heldCopy owns its pixels. A plain assignment would share them with held, and an overwrite
    // could then go unnoticed.
    pipeline.render(frame, rotationMode, adjustments);
    QVERIFY(difference(held, heldCopy).isEmpty());
}

// The rows are shared out over threads; any split gives the same frame, also one taller than
// wide and one with fewer rows than threads.
void TestPixelAdjustments::pipelineOnAnyThreadCount()
{
    // Every field that affects the picture is set to a value that is not skipped, so a row handled
    // wrongly at a split has to show.
    const PictureAdjustments all = values({{Brightness, 10},
                                           {Contrast, 30},
                                           {Hue, 90},
                                           {Saturation, 40},
                                           {WhiteBalance, -7},
                                           {Gamma, -20},
                                           {Backlight, 1},
                                           {Gain, 5},
                                           {Exposure, -15}});
    QRandomGenerator random(5);
    // 300 x 3 has fewer rows than 8 or 16 threads, and 1 x 1 fewer than any count but one.
    for (const QSize size : {QSize(640, 360), QSize(33, 500), QSize(300, 3), QSize(1, 1)}) {
        const QImage frame
            = ImageCompare::randomFrame(random, size.width(), size.height(), QImage::Format_RGB32);
        // Mode 1 turns the picture upside down and reverses it, so output rows come from the
        // opposite end of the source and a wrong row offset in one share cannot cancel out.
        const QImage expected = Literal::livePicture(frame, 1, all);
        for (int threads : {1, 2, 3, 8, 16}) {
            // A fresh pipeline per count, so that no buffer or table from the previous count can
            // hide a fault.
            TarnovexPicturePipeline pipeline;
            pipeline.setThreadCount(threads);
            const QString diff = difference(pipeline.render(frame, 1, all), expected);
            QVERIFY2(diff.isEmpty(),
                     qPrintable(QStringLiteral("%1 threads, %2x%3: %4")
                                    .arg(threads)
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(diff)));
        }
    }
}

void TestPixelAdjustments::allColours_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("value");
    // The ends and the middle of each colour-space range.
    for (int v : {0, 60, 120})
        QTest::addRow("hue %d", v) << int(Hue) << v;
    for (int v : {-100, -25, 50})
        QTest::addRow("saturation %d", v) << int(Saturation) << v;
    for (int v : {-30, 0, 30})
        QTest::addRow("white balance %d", v) << int(WhiteBalance) << v;
}

// Every 24-bit colour through the fast operation and through the live pipeline, against the
// per-pixel QColor form. The reference takes some seconds per value even spread over all
// cores, so this runs in the optimised build only.
void TestPixelAdjustments::allColours()
{
    if (!optimisedBuild())
        QSKIP("every-colour check runs in the optimised build only (too slow here); the random "
              "frames cover this build");
    QFETCH(int, field);
    QFETCH(int, value);

    // Built once and shared by the rows of this test. The picture is 4096 x 4096, which is 2 to
    // the power of 24 pixels, one for each colour. Copies of it detach when an operation writes to
    // them.
    static const QImage colours = ImageCompare::allColours();
    QImage operation = colours;
    // Holds the reference for the chosen field so that the workers can apply it strip by strip.
    // The value is captured by copy.
    std::function<void(QImage &)> literal;
    switch (field) {
    case Hue:
        adjustHue(operation, value);
        literal = [value](QImage &image) {
            Literal::adjustHue(image, value);
        };
        break;
    case Saturation:
        adjustSaturation(operation, value);
        literal = [value](QImage &image) {
            Literal::adjustSaturation(image, value);
        };
        break;
    default:
        adjustWhiteBalance(operation, value);
        literal = [value](QImage &image) {
            Literal::adjustWhiteBalance(image, value);
        };
        break;
    }
    // The saturation without vector instructions, as on a processor without AVX2.
    QImage scalar;
    // For the other fields scalar stays null, and the workers take that as the sign to leave the
    // comparison out.
    if (field == Saturation) {
        scalar = colours.copy();
        for (int y = 0; y < scalar.height(); ++y)
            saturatePixelsScalar(reinterpret_cast<QRgb *>(scalar.scanLine(y)), scalar.width(),
                                 value);
    }
    TarnovexPicturePipeline pipeline;
    PictureAdjustments v;
    v.field(field) = value;
    const QImage live = pipeline.render(colours, 0, v);
    const bool liveRuns = value != 0; // a 0 step is skipped in the live order

    // The reference, strip by strip on every core.
    const int strips = std::max(1, QThread::idealThreadCount());
    // One slot per worker. Each worker writes its own slot and the list is read after the joins,
    // so no lock is needed.
    QList<QString> problems(strips);
    std::vector<std::thread> workers;
    for (int s = 0; s < strips; ++s) {
        workers.emplace_back([&, s] {
            // Multiplying before dividing shares out the remainder and leaves no gap. With 3
            // strips the starts are 0, 1365 and 2730, and the last strip has 1366 rows instead of
            // 1365.
            const int y0 = 4096 * s / strips;
            const int rows = 4096 * (s + 1) / strips - y0;
            QImage expected = colours.copy(0, y0, 4096, rows);
            literal(expected);
            QString diff = difference(operation.copy(0, y0, 4096, rows), expected, y0);
            // A value of 0 still runs the single operation and its reference, but the pipeline
            // skips the step. Its frame is then compared with the untouched colours at the end
            // instead.
            if (diff.isEmpty() && liveRuns)
                diff = difference(live.copy(0, y0, 4096, rows), expected, y0);
            if (diff.isEmpty() && !scalar.isNull())
                diff = difference(scalar.copy(0, y0, 4096, rows), expected, y0);
            problems[s] = diff;
        });
    }
    // The joins must come before the checks. QVERIFY2 returns from the function on failure, and
    // destroying a thread that is still joinable ends the program.
    for (std::thread &w : workers)
        w.join();
    for (const QString &p : problems)
        QVERIFY2(p.isEmpty(), qPrintable(p));
    if (!liveRuns)
        QVERIFY(difference(live, colours).isEmpty());
}

void TestPixelAdjustments::foldedTablesOnEveryColour_data()
{
    QTest::addColumn<PictureAdjustments>("adjustments");
    // Each row here needs a hue other than 0, which the test itself verifies.
    QTest::newRow("hue alone") << values({{Hue, 120}});
    QTest::newRow("hue and saturation") << values({{Hue, 1}, {Saturation, 50}});
    QTest::newRow("levels, hue, saturation, white balance, late levels")
        << values({{Brightness, 20},
                   {Contrast, 30},
                   {Gamma, 20},
                   {Hue, 60},
                   {Saturation, -30},
                   {WhiteBalance, 10},
                   {Backlight, 1},
                   {Gain, 10},
                   {Exposure, -20}});
    QTest::newRow("range ends") << values({{Brightness, -50},
                                           {Contrast, 100},
                                           {Gamma, -100},
                                           {Hue, 30},
                                           {Saturation, -100},
                                           {WhiteBalance, 30},
                                           {Exposure, 100}});
    QTest::newRow("gamma 100, white balance -30")
        << values({{Gamma, 100}, {Hue, 90}, {WhiteBalance, -30}, {Backlight, -1}});
    // Beyond the sliders: a falling levels table swaps the channels' maximum and minimum.
    QTest::newRow("falling levels before the hue")
        << values({{Contrast, -300}, {Hue, 60}, {Saturation, 20}});
}

// With the hue on, the live pipeline looks each pixel up by its channels' maximum and minimum;
// every 24-bit colour must come out as the single operations give it one after another (they
// are checked against the per-pixel QColor form above), and as the pipeline gives it with the
// steps run in turn.
void TestPixelAdjustments::foldedTablesOnEveryColour()
{
    QFETCH(PictureAdjustments, adjustments);
    const PictureAdjustments &v = adjustments;
    // Guards the table of rows: without a hue the lookup by maximum and minimum would not be
    // exercised, and the comparison would pass without testing it.
    QVERIFY(v.hue != 0);
    static const QImage colours = ImageCompare::allColours();

    const QImage expected = adjustInLiveOrder(colours, v);

    TarnovexPicturePipeline folded;
    const QString diff = difference(folded.render(colours, 0, v), expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    TarnovexPicturePipeline inTurn;
    // The same adjustments with the steps run one after another, so a difference in one comparison
    // alone tells which of the two paths went wrong.
    inTurn.setTableFolding(false);
    const QString diffInTurn = difference(inTurn.render(colours, 0, v), expected);
    QVERIFY2(diffInTurn.isEmpty(), qPrintable(diffInTurn));
}

// The lookup by maximum and minimum as on a processor without AVX2, forwards and backwards, on
// rows of every length around the eight-pixel step.
void TestPixelAdjustments::maxMinLookupWithoutVectors()
{
    QRandomGenerator random(77);
    // One entry for each pair of maximum and minimum, 256 * 256. Random entries make a wrong index
    // show up as a wrong colour, where a smooth table might hide it.
    std::vector<QRgb> table(65536);
    for (QRgb &entry : table)
        entry = random.generate();
    const QImage colours = ImageCompare::allColours();
    for (bool reversed : {false, true}) {
        for (int count : {0, 1, 7, 8, 9, 17, 4096}) {
            // Full rows are checked on all 4096 lines. The short lengths look at every 97th line,
            // 43 of them, to keep the run short.
            for (int y = 0; y < colours.height(); y += count == 4096 ? 1 : 97) {
                const QRgb *source = reinterpret_cast<const QRgb *>(colours.constScanLine(y));
                std::vector<QRgb> vectors(count), scalar(count);
                mapByMaxMin(source, reversed, vectors.data(), count, table.data());
                mapByMaxMinScalar(source, reversed, scalar.data(), count, table.data());
                QVERIFY2(vectors == scalar,
                         qPrintable(QStringLiteral("row %1, %2 pixels%3")
                                        .arg(y)
                                        .arg(count)
                                        .arg(reversed ? ", reversed" : "")));
                // The two versions agreeing is not enough, as both could be wrong alike, so the
                // first output is also worked out by hand. Reversed, it comes from the last source
                // pixel. A count of 0 has no first pixel.
                if (count > 0) {
                    const QRgb first = source[reversed ? count - 1 : 0];
                    const int max = std::max({qRed(first), qGreen(first), qBlue(first)});
                    const int min = std::min({qRed(first), qGreen(first), qBlue(first)});
                    // The maximum is the high byte of the index: for (10, 100, 250) it is 250 *
                    // 256 + 10 = 64010.
                    QCOMPARE(scalar[0], table[max * 256 + min]);
                }
            }
        }
    }
}

void TestPixelAdjustments::targetRectangle_data()
{
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("1920 x 1080") << QSize(1920, 1080) << QRect(0, 0, 1920, 1080);
    // 1000 / 16 = 62 and 62 * 9 = 558, centred at (1000 - 558) / 2 = 221.
    QTest::newRow("1000 x 1000") << QSize(1000, 1000) << QRect(0, 221, 1000, 558);
    // The full width would need a height of 558, more than the 400 there are, so the height
    // decides: 400 * 16 / 9 = 711, and (1000 - 711) / 2 is cut to 144.
    QTest::newRow("1000 x 400") << QSize(1000, 400) << QRect(144, 0, 711, 400);
    QTest::newRow("16 x 9") << QSize(16, 9) << QRect(0, 0, 16, 9);
    // The width is divided by 16 first: 1919 / 16 = 119, 119 * 9 = 1071.
    QTest::newRow("1919 x 1080") << QSize(1919, 1080) << QRect(0, 4, 1919, 1071);
    // 15 / 16 is 0 in whole numbers, so the rectangle keeps its width but has no height, and sits
    // at half the widget's height.
    QTest::newRow("narrower than 16") << QSize(15, 100) << QRect(0, 50, 15, 0);
}

void TestPixelAdjustments::targetRectangle()
{
    QFETCH(QSize, widget);
    QFETCH(QRect, expected);
    QCOMPARE(liveFrameRect(widget.width(), widget.height()), expected);
}

// Quadrants red, green / blue, white: mode 2 is upside down but not reversed, mode 3 reversed
// but upright, mode 1 both; with and without an adjustment (the fused path).
void TestPixelAdjustments::orientation()
{
    QImage picture(40, 20, QImage::Format_RGB32);
    const QRgb tl = qRgb(255, 0, 0), tr = qRgb(0, 255, 0), bl = qRgb(0, 0, 255),
               br = qRgb(255, 255, 255);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x)
            picture.setPixel(x, y, y < 10 ? (x < 20 ? tl : tr) : (x < 20 ? bl : br));
    }
    // Indexed by the rotation mode, with corners in the order top left, top right, bottom left,
    // bottom right. Mode 4 is expected to look like mode 0.
    const QList<QList<QRgb>> seen = {
        {tl, tr, bl, br}, {br, bl, tr, tl}, {bl, br, tl, tr}, {tr, tl, br, bl}, {tl, tr, bl, br}};
    for (int mode = 0; mode < 5; ++mode) {
        for (const PictureAdjustments &v : {PictureAdjustments(), values({{Gain, 1}})}) {
            TarnovexPicturePipeline pipeline;
            const QImage out = pipeline.render(picture, mode, v);
            // The sample points lie 5 pixels or so inside the quadrants, away from the borders
            // between colours.
            const QList<QRgb> corners {out.pixel(5, 5), out.pixel(35, 5), out.pixel(5, 15),
                                       out.pixel(35, 15)};
            QList<QRgb> expected = seen[mode];
            // Gain 1 adds 2 to each channel, clamped: red (255, 0, 0) becomes (255, 2, 2) and
            // white stays white.
            if (v.gain != 0) {
                for (QRgb &c : expected)
                    c = qRgb(std::min(255, qRed(c) + 2), std::min(255, qGreen(c) + 2),
                             std::min(255, qBlue(c) + 2));
            }
            QCOMPARE(corners, expected);
        }
    }
}

void TestPixelAdjustments::pictureRectangle_data()
{
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("16:9 fills the box")
        << QSize(1920, 1080) << QSize(1280, 720) << QRect(0, 0, 1920, 1080);
    // The box is 711 x 400: a 16:9 picture would be 711 x 399.
    QTest::newRow("within a pixel") << QSize(1000, 400) << QSize(1920, 1080)
                                    << QRect(144, 0, 711, 400);
    // The box is (0, 248, 900, 504).
    QTest::newRow("4:3 pillarboxed") << QSize(900, 1000) << QSize(640, 480)
                                     << QRect(114, 248, 672, 504);
    // The width decides: 1920 * 1080 / 2560 = 810, and (1080 - 810) / 2 = 135.
    QTest::newRow("wider letterboxed") << QSize(1920, 1080) << QSize(2560, 1080)
                                       << QRect(0, 135, 1920, 810);
    // A default QSize is invalid, with both sides -1. The result is then the whole box, the same
    // rectangle as for this widget in targetRectangle_data().
    QTest::newRow("no picture") << QSize(1000, 1000) << QSize() << QRect(0, 221, 1000, 558);
}

void TestPixelAdjustments::pictureRectangle()
{
    QFETCH(QSize, widget);
    QFETCH(QSize, picture);
    QFETCH(QRect, expected);
    QCOMPARE(livePictureRect(widget.width(), widget.height(), picture), expected);
}

// A frame the converter does not take is toImage's picture, scaled to the size asked for.
void TestPixelAdjustments::framePictureOfOtherFormats()
{
    QRandomGenerator random(7);
    const QImage picture
        = ImageCompare::randomFrame(random, 64, 48, QImage::Format_ARGB32_Premultiplied);
    QVideoFrame frame(QVideoFrameFormat(picture.size(), QVideoFrameFormat::Format_BGRA8888));
    QVERIFY(frame.map(QVideoFrame::WriteOnly));
    // Copied row by row, because the frame's line length may be larger than width * 4.
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), picture.constScanLine(y),
                    size_t(picture.width()) * 4);
    // The write mapping is given up before the frame is mapped again for reading. It then stays
    // mapped for reading through the calls below.
    frame.unmap();
    QVERIFY(frame.map(QVideoFrame::ReadOnly));
    TarnovexPicturePipeline pipeline;
    const QImage expected = frame.toImage();
    const QString diff = difference(pipeline.frameImage(frame), expected);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // Only the size is checked for the scaled picture, not its pixels.
    const QImage scaled = pipeline.frameImage(frame, QSize(32, 24));
    QCOMPARE(scaled.size(), QSize(32, 24));
    frame.unmap();
}

// Supplies main(). The moc output has to be included after it because the Q_OBJECT class is
// defined in this source and not in a header.
QTEST_MAIN(TestPixelAdjustments)
#include "tst_pixeladjustments.moc"

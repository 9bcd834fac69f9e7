/*
 * Computes adjusted pictures from plain integer tables and QColor conversions. Level, contrast and
 * gamma each build a 256-entry table and share one routine that returns a new image; hue,
 * saturation and white balance replace the image passed in. The chain at the end orients the frame
 * first, then feeds each step the previous one's clamped 8-bit result, so reordering or merging
 * steps changes pixels.
 */
#include "literaladjustments.h"

#include <QColor>
#include <QTransform>

#include <cmath>

namespace Literal {

namespace {

int clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// One table serves all three channels. Its entries must already lie in 0..255, since a larger one
// would spill into the neighbouring channel when shifted. The result is opaque RGB32.
QImage applyTable(const QImage &image, const int (&t)[256])
{
    QImage copy = image.copy();
    if (copy.format() != QImage::Format_RGB32)
        copy = copy.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < copy.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(copy.scanLine(y));
        for (int x = 0; x < copy.width(); ++x) {
            const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
            row[x] = 0xFF000000u | uint(t[r]) << 16 | uint(t[g]) << 8 | uint(t[b]);
        }
    }
    return copy;
}

} // namespace

QImage adjustLevel(const QImage &image, int value)
{
    int t[256];
    // Percent of full scale, truncated toward zero: 80 gives 204, 1 gives 2, -1 gives -2.
    const int delta = (value * 255) / 100;
    for (int i = 0; i < 256; ++i)
        t[i] = clamp255(i + delta);
    return applyTable(image, t);
}

QImage adjustContrast(const QImage &image, int percent)
{
    int t[256];
    // Scales the distance from 127, so 127 stays put and 100 percent is the identity.
    for (int i = 0; i < 256; ++i)
        t[i] = clamp255((i - 127) * percent / 100 + 127);
    return applyTable(image, t);
}

QImage adjustGamma(const QImage &image, int percent)
{
    int t[256];
    const float e = 100.0f / float(percent);
    for (int i = 0; i < 256; ++i) {
        const float x = float(i) / 255.0f;
        // Truncated, not rounded: at 200 percent the exponent is 0.5 and 64 becomes 127.75, stored
        // as 127.
        const double v = std::trunc(std::pow(double(x), double(e)) * 255.0);
        t[i] = v < 0.0 ? 0 : (v > 255.0 ? 255 : int(v));
    }
    return applyTable(image, t);
}

void adjustHue(QImage &image, int hue)
{
    image = image.copy();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The hue is set, not shifted: coloured pixels all take it, while greys keep
            // saturation 0 and stay grey.
            const QColor c = QColor::fromRgb(image.pixel(x, y));
            image.setPixel(x, y, QColor::fromHsv(hue, c.saturation(), c.value(), 255).rgb());
        }
    }
}

void adjustSaturation(QImage &image, int delta)
{
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            QColor c = QColor::fromRgb(image.pixel(x, y)).toHsl();
            // Greys report hue -1, which setHsl keeps as achromatic, so raising the saturation
            // does not tint them.
            c.setHsl(c.hslHue(), clamp255(c.hslSaturation() + delta), c.lightness(), 255);
            image.setPixel(
                x, y, 0xFF000000u | uint(c.red()) << 16 | uint(c.green()) << 8 | uint(c.blue()));
        }
    }
}

// Shifts red and green in raw levels, not percent; blue stays, so a negative delta looks bluer.
void adjustWhiteBalance(QImage &image, int delta)
{
    QImage out(image.width(), image.height(), QImage::Format_ARGB32);
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QRgb p = image.pixel(x, y);
            const int r = clamp255(qRed(p) + delta);
            const int g = clamp255(qGreen(p) + delta);
            out.setPixel(x, y, 0xFF000000u | uint(r) << 16 | uint(g) << 8 | uint(qBlue(p)));
        }
    }
    image = out;
}

QImage orient(const QImage &image, int rotationMode)
{
    QTransform t;
    t.rotate(180.0, Qt::ZAxis);
    switch (rotationMode) {
    case 1:
        return image.transformed(t, Qt::FastTransformation);
    case 2:
        return image.mirrored(false, true);
    // A half turn followed by a top-to-bottom flip leaves the picture upright with left and right
    // swapped.
    case 3: {
        QImage rotated = image.transformed(t, Qt::FastTransformation);
        return std::move(rotated).mirrored(false, true); // in place
    }
    default:
        return image;
    }
}

QImage livePicture(const QImage &frame, int rotationMode, const PictureAdjustments &v)
{
    QImage image = orient(frame, rotationMode);
    if (v.brightness != 0)
        image = adjustLevel(image, v.brightness);
    // -100 would become 100 percent, the identity table.
    if (v.contrast != 0 && v.contrast != -100)
        image = adjustContrast(image, v.contrast + 200);
    if (v.gamma != 0)
        image = adjustGamma(image, v.gamma + 100);
    // The test matters: running the step with hue 0 would turn every coloured pixel red.
    if (v.hue != 0)
        adjustHue(image, v.hue);
    if (v.saturation != 0)
        adjustSaturation(image, v.saturation);
    if (v.whiteBalance != 0)
        adjustWhiteBalance(image, v.whiteBalance);
    if (v.backlight != 0)
        image = adjustLevel(image, v.backlight);
    if (v.gain != 0)
        image = adjustLevel(image, v.gain);
    // Kept apart from brightness because of clamping: with 80 and then -100, level 100 goes to 255
    // and then 0, while a single -20 would give 49.
    if (v.exposure != 0)
        image = adjustLevel(image, v.exposure);
    return image;
}

} // namespace Literal

#include "pixeladjustments.h"

#include "adjustmenttables.h"
#include "hslsaturation.h"

using AdjustmentTables::LevelTable;

namespace {

QImage applyLevelTable(const QImage &image, const LevelTable &t)
{
    QImage out = image.format() == QImage::Format_RGB32
        ? image.copy()
        : image.convertToFormat(QImage::Format_RGB32);
    const int w = out.width();
    for (int y = 0; y < out.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = row[x];
            row[x] = 0xff000000u | uint(t[qRed(p)]) << 16 | uint(t[qGreen(p)]) << 8 | t[qBlue(p)];
        }
    }
    return out;
}

// Replaces every pixel of image by f(pixel) in place, the way QImage::pixel and setPixel see it.
template<typename F> void mapPixels(QImage &image, F f)
{
    const int w = image.width();
    const int h = image.height();
    if (isDirectArgbFormat(image.format())) {
        for (int y = 0; y < h; ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] = f(row[x]);
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, f(image.pixel(x, y)));
    }
}

} // namespace

bool isDirectArgbFormat(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

QImage adjustLevel(const QImage &image, int value)
{
    return applyLevelTable(image, AdjustmentTables::level(value));
}

QImage adjustContrast(const QImage &image, int percent)
{
    return applyLevelTable(image, AdjustmentTables::contrast(percent));
}

QImage adjustGamma(const QImage &image, int percent)
{
    return applyLevelTable(image, AdjustmentTables::gamma(percent));
}

void adjustHue(QImage &image, int hue)
{
    image = image.copy();
    const std::vector<QRgb> table = AdjustmentTables::hueTable(hue);
    mapPixels(image, [&table](QRgb p) {
        const int r = qRed(p), g = qGreen(p), b = qBlue(p);
        const int max = r > g ? (r > b ? r : b) : (g > b ? g : b);
        const int min = r < g ? (r < b ? r : b) : (g < b ? g : b);
        return table[max * 256 + min];
    });
}

void adjustSaturation(QImage &image, int delta)
{
    if (isDirectArgbFormat(image.format())) {
        for (int y = 0; y < image.height(); ++y)
            saturatePixels(reinterpret_cast<QRgb *>(image.scanLine(y)), image.width(), delta);
        return;
    }
    const AdjustmentTables::HslTables &hsl = AdjustmentTables::HslTables::instance();
    mapPixels(image, [&hsl, delta](QRgb p) { return hsl.saturate(p, delta); });
}

void adjustWhiteBalance(QImage &image, int delta)
{
    const LevelTable t = AdjustmentTables::shift(delta);
    const int w = image.width();
    const int h = image.height();
    QImage out(w, h, QImage::Format_ARGB32);
    const bool direct = isDirectArgbFormat(image.format());
    for (int y = 0; y < h; ++y) {
        const QRgb *in = direct ? reinterpret_cast<const QRgb *>(image.constScanLine(y)) : nullptr;
        QRgb *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = direct ? in[x] : image.pixel(x, y);
            row[x] = 0xff000000u | uint(t[qRed(p)]) << 16 | uint(t[qGreen(p)]) << 8 | qBlue(p);
        }
    }
    image = out;
}

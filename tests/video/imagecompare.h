#pragma once

#include <QImage>
#include <QRandomGenerator>
#include <QString>

namespace ImageCompare {

// Empty when both images have the same size and format and every pixel (as QImage::pixel
// reads it) is equal; otherwise the first difference.
inline QString difference(const QImage &actual, const QImage &expected, int rowOffset = 0)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    if (actual.format() != expected.format())
        return QStringLiteral("format %1, expected %2").arg(actual.format()).arg(expected.format());
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel (%1, %2): %3, expected %4")
                    .arg(x)
                    .arg(y + rowOffset)
                    .arg(actual.pixel(x, y), 8, 16, QLatin1Char('0'))
                    .arg(expected.pixel(x, y), 8, 16, QLatin1Char('0'));
        }
    }
    return {};
}

// A test frame: random pixels in the top half, smooth gradients and grey ramps below (what a
// camera shows more of), random alpha when the format has alpha.
inline QImage randomFrame(QRandomGenerator &random, int width, int height, QImage::Format format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    const bool alpha = QImage::toPixelFormat(format).alphaUsage() == QPixelFormat::UsesAlpha;
    for (int y = 0; y < height; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            QRgb p;
            if (y < height / 2) {
                p = random.generate();
            } else if (x % 5 == 0) {
                const int v = (x * 255) / std::max(1, width - 1);
                p = qRgb(v, v, v);
            } else {
                p = qRgb((x * 7 + y) & 255, (y * 3) & 255, (x + y * 5) & 255);
            }
            row[x] = alpha ? (p & 0x00ffffffu) | (random.bounded(256) << 24) : (p | 0xff000000u);
        }
    }
    return image.convertToFormat(format);
}

// Every 24-bit colour once, as a 4096 x 4096 RGB32 image.
inline QImage allColours()
{
    QImage image(4096, 4096, QImage::Format_RGB32);
    for (int y = 0; y < 4096; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < 4096; ++x)
            row[x] = 0xff000000u | uint(y * 4096 + x);
    }
    return image;
}

} // namespace ImageCompare

#pragma once

// The picture adjustments written the slow, plain way: QImage::pixel, setPixel and QColor
// conversions pixel by pixel, tables built inside each call. The reference the fast
// operations are compared with, in the tests and beside the benchmarks.
#include "pictureadjustments.h"

#include <QImage>

namespace Literal {

QImage adjustLevel(const QImage &image, int value);
QImage adjustContrast(const QImage &image, int percent);
QImage adjustGamma(const QImage &image, int percent);
void adjustHue(QImage &image, int hue);
void adjustSaturation(QImage &image, int delta);
void adjustWhiteBalance(QImage &image, int delta);

// Rotation mode 0 .. 3 as the live view applies it.
QImage orient(const QImage &image, int rotationMode);
// Orientation, then every non-neutral step in the live order.
QImage livePicture(const QImage &image, int rotationMode, const PictureAdjustments &values);

} // namespace Literal

#pragma once

#include "pictureadjustments.h"

#include <QImage>

// The picture adjustments as image operations. Every changed pixel comes out opaque.
//
// Lookup-table operations: a new RGB32 image, the input is not modified; one table serves the
// red, green and blue channels.
QImage adjustLevel(const QImage &image, int value); // + value * 255 / 100
QImage adjustContrast(const QImage &image, int percent); // around level 127, percent 100 = same
QImage adjustGamma(const QImage &image, int percent); // exponent 100 / percent

// Colour-space operations, changing the image they are given.
void adjustHue(QImage &image, int hue); // every coloured pixel gets this HSV hue; format kept
void adjustSaturation(QImage &image, int delta); // HSL saturation + delta, clamped; format kept
void adjustWhiteBalance(QImage &image, int delta); // red and green + delta; becomes ARGB32

// The operations above one after another, in the live order, each only when its value asks
// for it: brightness, contrast, gamma, hue, saturation, white balance, backlight, gain, exposure.
QImage adjustInLiveOrder(const QImage &image, const PictureAdjustments &values);

// True for the 32-bit formats whose QImage::pixel and setPixel read and write the stored
// 0xAARRGGBB word unchanged, so that the operations may walk the rows directly.
bool isDirectArgbFormat(QImage::Format format);

// target[x] = table[max * 256 + min] of the channels of source[x], or of source[count - 1 - x]
// when reversed; table has 65536 entries. Eight pixels at a time with AVX2 where the processor
// has it.
void mapByMaxMin(const QRgb *source, bool reversed, QRgb *target, int count, const QRgb *table);
void mapByMaxMinScalar(const QRgb *source, bool reversed, QRgb *target, int count,
                       const QRgb *table);

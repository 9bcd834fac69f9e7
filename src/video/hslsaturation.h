#pragma once

#include <QRgb>

// The saturation step on a run of pixels, in place: QColor's HSL saturation of each pixel plus
// delta, clamped to 0 .. 255, converted back as QColor does; alpha becomes 255. Uses AVX2 where
// the processor has it, with the same single-precision operations in the same order, so the
// result does not depend on the processor.
void saturatePixels(QRgb *pixels, int count, int delta);

// The same one pixel at a time, without vector instructions.
void saturatePixelsScalar(QRgb *pixels, int count, int delta);

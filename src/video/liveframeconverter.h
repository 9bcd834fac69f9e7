#pragma once

#include <QImage>
#include <QSize>
#include <QVideoFrameFormat>

#include <cstdint>
#include <vector>

class QVideoFrame;

// Turns a mapped camera frame into the RGB32 picture the live view shows, at the size it is
// shown: the YUV planes are scaled first (halved with a box filter, then bilinear), then converted
// once with the frame's own matrix and range (BT.601, BT.709 or BT.2020; full range as JPEG gives
// it, or video range), with libyuv's SIMD row functions. Planar 4:2:0 and 4:2:2, semi-planar 4:2:0
// and packed 4:2:2 frames are converted; other formats are left to the caller.
class LiveFrameConverter
{
public:
    static bool converts(QVideoFrameFormat::PixelFormat format);

    // The frame's picture at `size` (the frame's own size when empty), or a null image when
    // its format is not one of the converted ones or it is not mapped. The image's buffer is
    // reused for the next frame unless the caller still holds it.
    QImage convert(const QVideoFrame &frame, QSize size = QSize());

private:
    struct Planes
    {
        const uint8_t *y, *u, *v;
        int yStride, uStride, vStride;
        int width, height;
        bool halfHeight; // 4:2:0 chroma
    };
    bool planarSource(const QVideoFrame &frame, Planes &planes);
    Planes scaled(const Planes &source, QSize size);

    std::vector<uint8_t> unpacked; // packed or semi-planar frames as planes, frame size
    std::vector<uint8_t> halves; // the planes halved on the way to the shown size
    std::vector<uint8_t> small; // the planes at the shown size (or a halving)
    QImage image;
};

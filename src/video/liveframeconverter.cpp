/*
 * Turns a mapped YUV camera frame into an RGB32 image by way of separate Y, U and V planes.
 * convert() checks the frame, planarSource() points at the frame's own planes or unpacks them into
 * a buffer, scaled() resizes them if another size is wanted, and a single libyuv call applies the
 * colour matrix. The plane pointers own nothing: they lead into the frame or into the converter's
 * buffers. The frame must therefore stay mapped for the whole call, and two calls must not run on
 * one converter at the same time.
 */
#include "liveframeconverter.h"

#include <QVideoFrame>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

namespace {

const libyuv::YuvConstants *matrixOf(const QVideoFrameFormat &format)
{
    // A frame that does not state its range is treated as video range.
    const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    switch (format.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT709:
        return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
    case QVideoFrameFormat::ColorSpace_BT2020:
        return full ? &libyuv::kYuvV2020Constants : &libyuv::kYuv2020Constants;
    default: // BT.601, also what an undescribed camera frame is
        return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    }
}

int half(int n)
{
    // Rounds up so that an odd last column or row still has a chroma sample: 641 gives 321.
    return (n + 1) / 2;
}

} // namespace

// convert() asks this before planarSource(), so a new format must be added to both, or its frames
// give a null image.
bool LiveFrameConverter::converts(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_YUYV:
    case QVideoFrameFormat::Format_UYVY:
        return true;
    default:
        return false;
    }
}

bool LiveFrameConverter::planarSource(const QVideoFrame &frame, Planes &p)
{
    const int w = frame.width();
    const int h = frame.height();
    p.width = w;
    p.height = h;
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_YUV422P: {
        if (frame.planeCount() != 3)
            return false;
        // YV12 stores V before U, so planes 1 and 2 change places.
        const bool yv12 = frame.pixelFormat() == QVideoFrameFormat::Format_YV12;
        p.y = frame.bits(0);
        p.yStride = frame.bytesPerLine(0);
        p.u = frame.bits(yv12 ? 2 : 1);
        p.uStride = frame.bytesPerLine(yv12 ? 2 : 1);
        p.v = frame.bits(yv12 ? 1 : 2);
        p.vStride = frame.bytesPerLine(yv12 ? 1 : 2);
        // 4:2:2 has a chroma row for every luma row, 4:2:0 one for every two.
        p.halfHeight = frame.pixelFormat() != QVideoFrameFormat::Format_YUV422P;
        return p.y && p.u && p.v;
    }
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_YUYV:
    case QVideoFrameFormat::Format_UYVY: {
        const bool semiPlanar = frame.pixelFormat() == QVideoFrameFormat::Format_NV12
            || frame.pixelFormat() == QVideoFrameFormat::Format_NV21;
        if (!frame.bits(0) || (semiPlanar && (frame.planeCount() != 2 || !frame.bits(1))))
            return false;
        const int chromaRows = semiPlanar ? half(h) : h;
        // A 640 x 480 NV12 frame needs 320 * 240 = 76800 bytes for each chroma plane; YUYV keeps
        // all 480 rows and needs 153600.
        const size_t chroma = size_t(half(w)) * chromaRows;
        // The pointers are taken after this, since growing the vector can move its storage. Frames
        // of an unchanged size reuse it.
        unpacked.resize(size_t(w) * h + 2 * chroma);
        uint8_t *y = unpacked.data();
        uint8_t *u = y + size_t(w) * h;
        uint8_t *v = u + chroma;
        int result = -1;
        switch (frame.pixelFormat()) {
        case QVideoFrameFormat::Format_NV12:
            result = libyuv::NV12ToI420(frame.bits(0), frame.bytesPerLine(0), frame.bits(1),
                                        frame.bytesPerLine(1), y, w, u, half(w), v, half(w), w, h);
            break;
        case QVideoFrameFormat::Format_NV21:
            result = libyuv::NV21ToI420(frame.bits(0), frame.bytesPerLine(0), frame.bits(1),
                                        frame.bytesPerLine(1), y, w, u, half(w), v, half(w), w, h);
            break;
        case QVideoFrameFormat::Format_YUYV:
            result = libyuv::YUY2ToI422(frame.bits(0), frame.bytesPerLine(0), y, w, u, half(w), v,
                                        half(w), w, h);
            break;
        // Only UYVY can arrive here, because the outer case admits just four formats.
        default:
            result = libyuv::UYVYToI422(frame.bits(0), frame.bytesPerLine(0), y, w, u, half(w), v,
                                        half(w), w, h);
            break;
        }
        // The unpacked planes have no row padding, so the strides are the plain widths.
        // Semi-planar input becomes 4:2:0, packed input 4:2:2.
        p = Planes {y, u, v, w, half(w), half(w), w, h, semiPlanar};
        return result == 0;
    }
    default:
        return false;
    }
}

namespace {

// Planes of w x h (chroma of 4:2:0 or 4:2:2) laid out in `store`.
struct PlaneLayout
{
    int width, height;
    bool halfHeight;
    // Widened before the multiplication, so that the product is not formed in int.
    size_t lumaBytes() const { return size_t(width) * height; }
    size_t chromaBytes() const
    {
        return size_t(half(width)) * (halfHeight ? half(height) : height);
    }
};

} // namespace

// Box filtering every source pixel into the shown size costs more than the conversion itself;
// halving with a 2x2 box (libyuv's fast path) while the picture is at least twice the shown
// size, then a bilinear step of less than 2:1, averages every source pixel as well, for a
// fraction of the cost.
LiveFrameConverter::Planes LiveFrameConverter::scaled(const Planes &s, QSize size)
{
    // Writes the three planes one after another from `y` and describes them. The target must not
    // be the store that `from` points into.
    auto scale = [](const Planes &from, uint8_t *y, const PlaneLayout &to,
                    libyuv::FilterMode filter) {
        uint8_t *u = y + to.lumaBytes();
        uint8_t *v = u + to.chromaBytes();
        const int w = to.width, h = to.height;
        if (from.halfHeight)
            libyuv::I420Scale(from.y, from.yStride, from.u, from.uStride, from.v, from.vStride,
                              from.width, from.height, y, w, u, half(w), v, half(w), w, h, filter);
        else
            libyuv::I422Scale(from.y, from.yStride, from.u, from.uStride, from.v, from.vStride,
                              from.width, from.height, y, w, u, half(w), v, half(w), w, h, filter);
        return Planes {y, u, v, w, half(w), half(w), w, h, from.halfHeight};
    };
    Planes current = s;
    int step = 0;
    // Both directions must allow a full halving, and even sizes keep it exactly 2:1. For 1920 x
    // 1080 shown at 400 x 225 the planes go to 960 x 540 in `halves`, then to 480 x 270 in
    // `small`; 480 is less than 800, so the loop stops, and the last step writes `halves` again.
    while (current.width >= 2 * size.width() && current.height >= 2 * size.height()
           && current.width % 2 == 0 && current.height % 2 == 0) {
        const PlaneLayout halved {current.width / 2, current.height / 2, s.halfHeight};
        std::vector<uint8_t> &store = step++ % 2 ? small : halves;
        store.resize(halved.lumaBytes() + 2 * halved.chromaBytes());
        current = scale(current, store.data(), halved, libyuv::kFilterBox);
    }
    // When the halvings land on the shown size, as from 1280 x 720 to 640 x 360, no bilinear step
    // is needed.
    if (current.width == size.width() && current.height == size.height())
        return current;
    const PlaneLayout shown {size.width(), size.height(), s.halfHeight};
    // The last halving wrote `halves` when step is odd: the final step writes the other store.
    std::vector<uint8_t> &store = step % 2 ? small : halves;
    store.resize(shown.lumaBytes() + 2 * shown.chromaBytes());
    // With no halving done, the reduction can still be large, for example from an odd size, so the
    // box filter is used.
    return scale(current, store.data(), shown,
                 step > 0 ? libyuv::kFilterBilinear : libyuv::kFilterBox);
}

QImage LiveFrameConverter::convert(const QVideoFrame &frame, QSize size)
{
    if (!frame.isMapped() || !converts(frame.pixelFormat()) || frame.width() <= 0
        || frame.height() <= 0)
        return QImage();
    if (size.isEmpty())
        size = frame.size();
    Planes planes;
    if (!planarSource(frame, planes))
        return QImage();
    if (size != frame.size())
        planes = scaled(planes, size);
    // While the caller still holds the last picture, the buffer is shared and a new image is made,
    // so that the held picture does not change.
    if (!image.isDetached() || image.size() != size)
        image = QImage(size, QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    // libyuv's ARGB is B, G, R, A in memory: QImage's RGB32 on a little-endian machine.
    const libyuv::YuvConstants *matrix = matrixOf(frame.surfaceFormat());
    const int result = planes.halfHeight
        ? libyuv::I420ToARGBMatrix(planes.y, planes.yStride, planes.u, planes.uStride, planes.v,
                                   planes.vStride, image.bits(), image.bytesPerLine(), matrix,
                                   size.width(), size.height())
        : libyuv::I422ToARGBMatrix(planes.y, planes.yStride, planes.u, planes.uStride, planes.v,
                                   planes.vStride, image.bits(), image.bytesPerLine(), matrix,
                                   size.width(), size.height());
    // After a failed conversion the buffer may hold anything, so it is not handed out.
    return result == 0 ? image : QImage();
}

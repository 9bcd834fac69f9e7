#include "liveframeconverter.h"

#include <QVideoFrame>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

namespace {

const libyuv::YuvConstants *matrixOf(const QVideoFrameFormat &format)
{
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
    return (n + 1) / 2;
}

} // namespace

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
        const bool yv12 = frame.pixelFormat() == QVideoFrameFormat::Format_YV12;
        p.y = frame.bits(0);
        p.yStride = frame.bytesPerLine(0);
        p.u = frame.bits(yv12 ? 2 : 1);
        p.uStride = frame.bytesPerLine(yv12 ? 2 : 1);
        p.v = frame.bits(yv12 ? 1 : 2);
        p.vStride = frame.bytesPerLine(yv12 ? 1 : 2);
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
        const size_t chroma = size_t(half(w)) * chromaRows;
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
        default:
            result = libyuv::UYVYToI422(frame.bits(0), frame.bytesPerLine(0), y, w, u, half(w), v,
                                        half(w), w, h);
            break;
        }
        p = Planes {y, u, v, w, half(w), half(w), w, h, semiPlanar};
        return result == 0;
    }
    default:
        return false;
    }
}

LiveFrameConverter::Planes LiveFrameConverter::scaled(const Planes &s, QSize size)
{
    const int w = size.width();
    const int h = size.height();
    const int chromaRows = s.halfHeight ? half(h) : h;
    const size_t chroma = size_t(half(w)) * chromaRows;
    small.resize(size_t(w) * h + 2 * chroma);
    uint8_t *y = small.data();
    uint8_t *u = y + size_t(w) * h;
    uint8_t *v = u + chroma;
    if (s.halfHeight)
        libyuv::I420Scale(s.y, s.yStride, s.u, s.uStride, s.v, s.vStride, s.width, s.height, y, w,
                          u, half(w), v, half(w), w, h, libyuv::kFilterBox);
    else
        libyuv::I422Scale(s.y, s.yStride, s.u, s.uStride, s.v, s.vStride, s.width, s.height, y, w,
                          u, half(w), v, half(w), w, h, libyuv::kFilterBox);
    return Planes {y, u, v, w, half(w), half(w), w, h, s.halfHeight};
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
    return result == 0 ? image : QImage();
}

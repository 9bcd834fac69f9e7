// One paint of the live view, as renderLiveFrame does it, on a 1920x1080 YUV420P frame (the
// pixel format the capture session hands the live view from the camera's MJPEG): map, the
// picture scaled and converted at the size it is shown, orientation and adjustments, draw into
// an RGB32 canvas (a window's backing store) of the default window's live view and of a
// 1920x1080 one, unmap. Median of each stage and of the whole, with all nine adjustments and
// rotation mode 3, beside the same paint with the adjustments run step by step for each pixel
// (the way before the colour steps were folded into tables) and with nothing to do.
//
//   build/bench/paintpath/bench_paintpath [runs]
#include "benchframe.h"

#include "liveframegeometry.h"
#include "tarnovexpicturepipeline.h"

#include <QGuiApplication>
#include <QPainter>
#include <QVideoFrame>

#include <cstdio>
#include <cstring>

using BenchFrame::median;
using BenchFrame::milliseconds;

namespace {

// The picture as YUV420P, BT.709 limited range.
QVideoFrame yuvFrame(const QImage &picture)
{
    const int w = picture.width(), h = picture.height();
    QVideoFrame frame(QVideoFrameFormat(picture.size(), QVideoFrameFormat::Format_YUV420P));
    frame.map(QVideoFrame::WriteOnly);
    uchar *yPlane = frame.bits(0);
    uchar *uPlane = frame.bits(1);
    uchar *vPlane = frame.bits(2);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb p = picture.pixel(x, y);
            const double r = qRed(p), g = qGreen(p), b = qBlue(p);
            yPlane[y * frame.bytesPerLine(0) + x]
                = uchar(std::clamp(16.0 + (0.1826 * r + 0.6142 * g + 0.0620 * b), 0.0, 255.0));
            if (x % 2 == 0 && y % 2 == 0) {
                uPlane[(y / 2) * frame.bytesPerLine(1) + x / 2] = uchar(
                    std::clamp(128.0 + (-0.1006 * r - 0.3386 * g + 0.4392 * b), 0.0, 255.0));
                vPlane[(y / 2) * frame.bytesPerLine(2) + x / 2]
                    = uchar(std::clamp(128.0 + (0.4392 * r - 0.3989 * g - 0.0403 * b), 0.0, 255.0));
            }
        }
    }
    frame.unmap();
    return frame;
}

struct Stages
{
    QList<double> map, toImage, adjust, draw, unmap, total;
};

// A new frame with the same pixels: a frame converts to an image once and keeps it, and every
// camera frame is a new one.
QVideoFrame copyOf(QVideoFrame source)
{
    QVideoFrame frame(source.surfaceFormat());
    source.map(QVideoFrame::ReadOnly);
    frame.map(QVideoFrame::WriteOnly);
    for (int plane = 0; plane < source.planeCount(); ++plane)
        std::memcpy(frame.bits(plane), source.bits(plane), size_t(source.mappedBytes(plane)));
    frame.unmap();
    source.unmap();
    return frame;
}

Stages paint(const QVideoFrame &original, QImage &canvas, TarnovexPicturePipeline &pipeline,
             int mode, const PictureAdjustments &values, int runs)
{
    Stages s;
    for (int i = 0; i < runs; ++i) {
        QVideoFrame frame = copyOf(original);
        QElapsedTimer total, stage;
        total.start();
        stage.start();
        if (!frame.map(QVideoFrame::ReadOnly))
            qFatal("the frame does not map");
        s.map << milliseconds(stage);
        stage.restart();
        const QRect target = livePictureRect(canvas.width(), canvas.height(), frame.size());
        const QImage image = pipeline.frameImage(frame, target.size());
        s.toImage << milliseconds(stage);
        if (i == 0 && mode == 3)
            std::printf("the picture is QImage format %d\n", int(image.format()));
        stage.restart();
        const QImage shown = pipeline.render(image, mode, values);
        s.adjust << milliseconds(stage);
        stage.restart();
        {
            QPainter painter(&canvas);
            for (const QRect &bar : QRegion(canvas.rect()).subtracted(target))
                painter.fillRect(bar, Qt::black);
            painter.drawImage(QRectF(target), shown, QRectF(0, 0, shown.width(), shown.height()));
        }
        s.draw << milliseconds(stage);
        stage.restart();
        frame.unmap();
        s.unmap << milliseconds(stage);
        s.total << milliseconds(total);
    }
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 100;

    const QVideoFrame frame = yuvFrame(BenchFrame::cameraLikePicture());
    const PictureAdjustments all = BenchFrame::allAdjustmentsOn();
    double wholeDefault = 0;
    // The default window's live view (650x480: a 640x360 picture), then a 1920x1080 one.
    for (const QSize view : {QSize(650, 480), QSize(1920, 1080)}) {
        QImage canvas(view, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        TarnovexPicturePipeline pipeline;
        paint(frame, canvas, pipeline, 3, all, 5); // warm-up
        const Stages on = paint(frame, canvas, pipeline, 3, all, runs);
        TarnovexPicturePipeline inTurn; // each step of a pixel in turn, as before the tables
        inTurn.setTableFolding(false);
        paint(frame, canvas, inTurn, 3, all, 5);
        const Stages old = paint(frame, canvas, inTurn, 3, all, runs);
        TarnovexPicturePipeline plain;
        paint(frame, canvas, plain, 0, PictureAdjustments(), 5);
        const Stages off = paint(frame, canvas, plain, 0, PictureAdjustments(), runs);
        const QSize shown = livePictureRect(view.width(), view.height(), frame.size()).size();
        std::printf("One live-view paint, 1920x1080 YUV420P frame into a %dx%d RGB32 canvas "
                    "(picture %dx%d), median ms of %d (%d threads)\n",
                    view.width(), view.height(), shown.width(), shown.height(), runs,
                    pipeline.threadCount());
        std::printf("  %-36s %12s %12s %12s\n", "stage", "all + mode 3", "same, old", "none");
        const struct
        {
            const char *name;
            const QList<double> Stages::*times;
        } rows[] = {{"map", &Stages::map},
                    {"picture at the shown size", &Stages::toImage},
                    {"orientation and adjustments", &Stages::adjust},
                    {"draw (bars, drawImage)", &Stages::draw},
                    {"unmap", &Stages::unmap},
                    {"whole paint", &Stages::total}};
        for (const auto &row : rows)
            std::printf("  %-36s %12.2f %12.2f %12.2f\n", row.name, median(on.*row.times),
                        median(old.*row.times), median(off.*row.times));
        if (view == QSize(650, 480))
            wholeDefault = median(on.total);
    }
    QList<double> plainToImage;
    for (int i = 0; i < runs; ++i) {
        QVideoFrame fresh = copyOf(frame);
        fresh.map(QVideoFrame::ReadOnly);
        QElapsedTimer timer;
        timer.start();
        const QImage image = fresh.toImage();
        plainToImage << milliseconds(timer);
        fresh.unmap();
    }
    std::printf("  (QVideoFrame::toImage itself: %.2f ms)\n", median(plainToImage));
    std::printf("  target: whole paint with all adjustments in the default window at most 8 ms "
                "median -> %s\n",
                wholeDefault <= 8.0 ? "met" : "NOT met");
    return 0;
}

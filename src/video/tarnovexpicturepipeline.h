#pragma once

#include "adjustmenttables.h"
#include "pictureadjustments.h"

#include <QImage>
#include <QThreadPool>
#include <QVideoFrameFormat>

#include <functional>

class QVideoFrame;

#include <vector>

// Turns a camera picture into the live view's picture: the rotation mode, then the active
// adjustments in the live order (brightness, contrast, gamma, hue, saturation, white balance,
// backlight, gain, exposure), each step clamping, with the pixels the single operations of
// pixeladjustments.h give one after another. The steps run fused in one pass over the frame,
// split over worker threads; the tables are rebuilt only when a value changes.

class TarnovexPicturePipeline
{
public:
    TarnovexPicturePipeline();
    ~TarnovexPicturePipeline();

    // Threads that share a frame (the calling one included); 0 = one per core, at most 8.
    void setThreadCount(int count);
    int threadCount() const { return threads; }

    QImage render(const QImage &image, int rotationMode, const PictureAdjustments &values);

    // The picture of a frame mapped for reading, pixel for pixel what QVideoFrame::toImage
    // gives. A YUV 4:2:0 frame is converted on the worker threads once the first such frame
    // of its size and colour description has shown that this conversion and toImage agree
    // here; otherwise it is toImage.
    QImage frameImage(const QVideoFrame &frame);

private:
    void prepare(const PictureAdjustments &values);
    QImage renderStepByStep(const QImage &image, int rotationMode) const;
    QImage convertYuv420(const QVideoFrame &frame);
    // Runs work(y0, y1) over bands of rows 0 .. height on the workers and this thread.
    void forEachBand(int height, const std::function<void(int, int)> &work);
    struct Frame
    {
        const uchar *source;
        qsizetype sourceStride; // bytes per line
        uchar *target;
        qsizetype targetStride;
        int width;
        int height;
        int rotationMode;
    };
    template<bool Levels, bool Hue, bool Saturation>
    void processRows(const Frame &frame, int y0, int y1) const;
    void processRows(const Frame &frame, int y0, int y1) const;

    PictureAdjustments current;
    bool prepared = false;

    // What the values ask for.
    bool anyStep = false;
    bool levels = false; // brightness, contrast or gamma
    bool hue = false;
    bool saturation = false;
    bool whiteBalance = false;
    bool lateLevels = false; // backlight, gain or exposure
    int saturationDelta = 0;

    AdjustmentTables::LevelTable levelTable; // brightness, contrast, gamma composed
    std::vector<QRgb> hueTable; // by max * 256 + min
    int hueTableValue = -1;
    AdjustmentTables::LevelTable finalRed; // white balance and the late levels composed
    AdjustmentTables::LevelTable finalGreen; // (and the early levels when no colour-space
    AdjustmentTables::LevelTable finalBlue; // step sits between them)

    enum class Agreement { Unknown, Same, Different };
    Agreement yuvAgreement = Agreement::Unknown;
    QVideoFrameFormat checkedFormat; // of the frame the agreement was seen on

    int threads = 1;
    QThreadPool pool;
    QImage output; // reused while nobody else holds it
    QImage converted; // the same for frame pictures
};

#pragma once

#include "adjustmenttables.h"
#include "liveframeconverter.h"
#include "pictureadjustments.h"

#include <QImage>
#include <QThreadPool>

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
    // With the hue on, the steps from the first to the last folded into one table by the
    // channels' maximum and minimum (the default); off, they run one after another.
    void setTableFolding(bool on);

    QImage render(const QImage &image, int rotationMode, const PictureAdjustments &values);

    // The picture of a frame mapped for reading, at `size` (the frame's own when empty): YUV
    // frames converted once at that size (liveframeconverter.h), other formats through
    // QVideoFrame::toImage and scaled.
    QImage frameImage(const QVideoFrame &frame, QSize size = QSize());

private:
    void prepare(const PictureAdjustments &values);
    QImage renderStepByStep(const QImage &image, int rotationMode) const;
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
    bool folding = true;
    bool folded = false; // every step is in maxMinTable
    std::vector<QRgb> maxMinTable;
    AdjustmentTables::LevelTable finalRed; // white balance and the late levels composed
    AdjustmentTables::LevelTable finalGreen; // (and the early levels when no colour-space
    AdjustmentTables::LevelTable finalBlue; // step sits between them)

    int threads = 1;
    QThreadPool pool;
    QImage output; // reused while nobody else holds it
    LiveFrameConverter converter;
};

#pragma once

#include "pictureadjustments.h"

// Shared by the live-picture benchmarks: a camera-like 1920x1080 picture and medians.
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace BenchFrame {

// Smooth colour fields with sensor-like noise: many distinct colours, as a camera gives.
inline QImage cameraLikePicture(int width = 1920, int height = 1080)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double fx = double(x) / width, fy = double(y) / height;
            const int noise = int(random.bounded(13)) - 6;
            auto ch = [noise](double v) {
                return std::clamp(int(v * 255.0) + noise, 0, 255);
            };
            row[x] = qRgb(ch(0.5 + 0.45 * std::sin(6.0 * fx + 2.0 * fy)),
                          ch(0.45 + 0.4 * std::cos(4.0 * fy - 3.0 * fx)),
                          ch(0.4 + 0.35 * std::sin(9.0 * fx * fy + 1.0)));
        }
    }
    return image;
}

inline double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double milliseconds(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// The nine live adjustments all active, at middle values; the same set in every benchmark.
inline PictureAdjustments allAdjustmentsOn()
{
    PictureAdjustments all;
    all.brightness = 20;
    all.contrast = 30;
    all.hue = 60;
    all.saturation = -30;
    all.whiteBalance = 10;
    all.gamma = 20;
    all.backlight = 1;
    all.gain = 10;
    all.exposure = -20;
    return all;
}

} // namespace BenchFrame

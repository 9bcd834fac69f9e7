#include "captureformats.h"

#include <algorithm>

QList<QCameraFormat> offeredCameraFormats(const QList<QCameraFormat> &formats,
                                          int requiredFrameRate)
{
    QList<QCameraFormat> offered;
    QList<QSize> taken;
    for (const QCameraFormat &format : formats) {
        if (taken.contains(format.resolution()))
            continue;
        if (format.maxFrameRate() != float(requiredFrameRate))
            continue;
        taken.append(format.resolution());
        offered.append(format);
    }
    std::stable_sort(offered.begin(), offered.end(), [](const QCameraFormat &a, const QCameraFormat &b) {
        return a.resolution().width() > b.resolution().width();
    });
    for (int i = 0; i < 8; ++i)
        offered.append(QCameraFormat());
    return offered;
}

QStringList resolutionLabels(const QList<QSize> &photoResolutions)
{
    QList<QSize> sizes;
    for (const QSize &size : photoResolutions) {
        if (!sizes.contains(size))
            sizes.append(size);
    }
    std::stable_sort(sizes.begin(), sizes.end(),
                     [](const QSize &a, const QSize &b) { return a.width() > b.width(); });
    QStringList labels;
    for (int i = 0; i < sizes.size() && i < 3; ++i) {
        labels << QStringLiteral("%1x%2")
                      .arg(sizes[i].width(), 2, 10, QLatin1Char('0'))
                      .arg(sizes[i].height(), 2, 10, QLatin1Char('0'));
    }
    return labels;
}

/*
 * Reduces a camera's format list to the entries a resolution menu can offer, and names them.
 * offeredCameraFormats puts the real formats first and null ones last, which resolutionLabels
 * relies on: skipping nulls shifts nothing, so label i belongs to offered format i.
 */
#include "captureformats.h"

#include <algorithm>

QList<QCameraFormat> offeredCameraFormats(const QList<QCameraFormat> &formats,
                                          int requiredFrameRate)
{
    // A camera that cannot give the required rate at any size is offered what it does give
    // at its best rate, rather than entries that would all fall back to one format.
    float rate = float(requiredFrameRate);
    const bool anyAtRequiredRate
        = std::any_of(formats.cbegin(), formats.cend(),
                      [rate](const QCameraFormat &f) { return f.maxFrameRate() == rate; });
    if (!anyAtRequiredRate) {
        rate = 0;
        // Asked for 30 with formats at 15 and 25, this settles on 25. An empty list leaves 0, and
        // only null formats are returned.
        for (const QCameraFormat &format : formats)
            rate = std::max(rate, format.maxFrameRate());
    }
    QList<QCameraFormat> offered;
    QList<QSize> taken;
    for (const QCameraFormat &format : formats) {
        if (taken.contains(format.resolution()))
            continue;
        if (format.maxFrameRate() != rate)
            continue;
        // Marked as taken only after the rate test, so a size listed first at a lower rate does
        // not block its later entry at the right one.
        taken.append(format.resolution());
        offered.append(format);
    }
    // Stable, so sizes of equal width, such as 1280x960 and 1280x720, keep the camera's order.
    std::stable_sort(offered.begin(), offered.end(), [](const QCameraFormat &a, const QCameraFormat &b) {
        return a.resolution().width() > b.resolution().width();
    });
    for (int i = 0; i < 8; ++i)
        offered.append(QCameraFormat());
    return offered;
}

QStringList resolutionLabels(const QList<QCameraFormat> &offered)
{
    QList<QSize> sizes;
    for (const QCameraFormat &format : offered) {
        if (!format.isNull())
            sizes.append(format.resolution());
    }
    QStringList labels;
    for (int i = 0; i < sizes.size() && i < 3; ++i) {
        labels << QStringLiteral("%1x%2")
                      .arg(sizes[i].width(), 2, 10, QLatin1Char('0'))
                      .arg(sizes[i].height(), 2, 10, QLatin1Char('0'));
    }
    return labels;
}

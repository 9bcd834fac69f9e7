#pragma once

#include <QCameraFormat>
#include <QList>
#include <QSize>
#include <QStringList>

// Formats offered by the resolution menu: one per distinct resolution whose maximum frame
// rate is exactly requiredFrameRate (first listed wins), widest first, then eight null
// formats so that entries 0 to 2 always exist. A camera with no format at that rate is
// offered its formats at the highest rate it has instead.
QList<QCameraFormat> offeredCameraFormats(const QList<QCameraFormat> &formats,
                                          int requiredFrameRate);

// Labels "WxH" (each number at least two digits) of the first three offered formats, one per
// format that is not null: each menu entry names the size it applies.
QStringList resolutionLabels(const QList<QCameraFormat> &offered);

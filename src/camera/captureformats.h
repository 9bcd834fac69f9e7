#pragma once

#include <QCameraFormat>
#include <QList>
#include <QSize>
#include <QStringList>

// Formats offered by the resolution menu: one per distinct resolution whose maximum frame
// rate is exactly requiredFrameRate (first listed wins), widest first, then eight null
// formats so that entries 0 to 2 always exist.
QList<QCameraFormat> offeredCameraFormats(const QList<QCameraFormat> &formats,
                                          int requiredFrameRate);

// Labels "WxH" (each number at least two digits) of the widest three distinct resolutions.
QStringList resolutionLabels(const QList<QSize> &photoResolutions);

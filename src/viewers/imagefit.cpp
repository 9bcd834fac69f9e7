/*
 * Centres a rectangle of the image's proportions on the page: 400 x 300 on an 800 x 600 page grows
 * to 800 x 600, and 1600 x 1200 shrinks to it.
 */
#include "imagefit.h"

#include <QtGlobal>

QRect fitImageRect(const QSize &pageSize, const QSize &imageSize)
{
    const int w = pageSize.width();
    const int h = pageSize.height();
    const int iw = imageSize.width();
    const int ih = imageSize.height();
    const QSize box = (iw < w || ih < h) ? QSize(qMax(w, iw), qMax(h, ih)) : QSize(w, h);
    QRect target(QPoint(0, 0), imageSize.scaled(box, Qt::KeepAspectRatio));
    target.moveCenter(QRect(QPoint(0, 0), pageSize).center());
    return target;
}

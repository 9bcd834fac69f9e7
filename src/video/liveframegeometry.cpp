/*
 * Places the live picture inside a view and turns it by mode, keeping no state; livePictureRect()
 * fits the picture into the box that liveFrameRect() gives.
 */
#include "liveframegeometry.h"

#include <QTransform>

QRect liveFrameRect(int width, int height)
{
    // Dividing first drops the remainder: 1000 x 600 gives 62 * 9 = 558 rows, starting at y = 21.
    const int h169 = (width / 16) * 9;
    if (h169 > height) {
        const int w = (height * 16) / 9;
        return QRect((width - w) / 2, 0, w, height);
    }
    return QRect(0, (height - h169) / 2, width, h169);
}

QRect livePictureRect(int width, int height, QSize picture)
{
    const QRect box = liveFrameRect(width, height);
    if (picture.isEmpty() || box.isEmpty())
        return box;
    const qint64 pw = picture.width(), ph = picture.height();
    QSize fitted;
    // Compares the aspect ratios without dividing. For 640 x 480 in a 1600 x 900 box, 576000 is
    // below 768000, so the height limits and the width becomes 1200.
    if (pw * box.height() > ph * box.width())
        fitted = QSize(box.width(), int(box.width() * ph / pw));
    else
        fitted = QSize(int(box.height() * pw / ph), box.height());
    if (box.width() - fitted.width() <= 1 && box.height() - fitted.height() <= 1)
        return box;
    return QRect(box.x() + (box.width() - fitted.width()) / 2,
                 box.y() + (box.height() - fitted.height()) / 2, fitted.width(), fitted.height());
}

QImage orientedImage(const QImage &image, int rotationMode)
{
    switch (rotationMode) {
    case 1:
        return image.transformed(QTransform().rotate(180.0), Qt::FastTransformation);
    case 2:
        return image.mirrored(false, true);
    case 3:
        return image.transformed(QTransform().rotate(180.0), Qt::FastTransformation)
            .mirrored(false, true);
    default:
        return image;
    }
}

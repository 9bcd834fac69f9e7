#include "liveframegeometry.h"

#include <QTransform>

QRect liveFrameRect(int width, int height)
{
    const int h169 = (width / 16) * 9;
    if (h169 > height) {
        const int w = (height * 16) / 9;
        return QRect((width - w) / 2, 0, w, height);
    }
    return QRect(0, (height - h169) / 2, width, h169);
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

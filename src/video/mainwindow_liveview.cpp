#include "mainwindow.h"

#include "liveframegeometry.h"
#include "tarnovexvideowidget.h"

#include <QPainter>

void MainWindow::handleVideoFrame(const QVideoFrame &videoframe)
{
    currentFrame = videoframe;
    cameraViewfinder->update();
}

bool MainWindow::renderLiveFrame(QPainter *painter)
{
    if (!currentFrame.map(QVideoFrame::ReadOnly))
        return false;
    const QRect widget = cameraViewfinder->rect();
    const QRect target = livePictureRect(widget.width(), widget.height(), currentFrame.size());
    // Converted and adjusted at the size it is drawn, in device pixels.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize shown = (QSizeF(target.size()) * ratio).toSize();
    const QImage image
        = livePicture.render(livePicture.frameImage(currentFrame, shown), rotationMode, adjustments);
    currentFrame.unmap();
    // Everything beside the picture is black, not whatever was painted there before.
    const QRegion bars = QRegion(widget).subtracted(target);
    for (const QRect &bar : bars)
        painter->fillRect(bar, Qt::black);
    painter->drawImage(QRectF(target), image, QRectF(0, 0, image.width(), image.height()));
    return true;
}

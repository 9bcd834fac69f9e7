#include "mainwindow.h"

#include "liveframegeometry.h"
#include "tarnovexvideowidget.h"

#include <QPainter>

void MainWindow::handleVideoFrame(const QVideoFrame &videoframe)
{
    currentFrame = videoframe;
    cameraViewfinder->update();
}

void MainWindow::renderLiveFrame(QPainter *painter)
{
    if (!currentFrame.map(QVideoFrame::ReadOnly))
        return;
    const QImage image
        = livePicture.render(livePicture.frameImage(currentFrame), rotationMode, adjustments);
    const QRect widget = cameraViewfinder->rect();
    const QRect target = liveFrameRect(widget.width(), widget.height());
    // The bars beside the 16:9 box: black, not whatever was painted there before.
    const QRegion bars = QRegion(widget).subtracted(target);
    for (const QRect &bar : bars)
        painter->fillRect(bar, Qt::black);
    painter->drawImage(QRectF(target), image, QRectF(0, 0, image.width(), image.height()));
    currentFrame.unmap();
}

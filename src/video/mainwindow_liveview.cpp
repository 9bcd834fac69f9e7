#include "mainwindow.h"

#include "liveframegeometry.h"
#include "tarnovexvideowidget.h"

#include <QPainter>
#include <QTransform>

void MainWindow::handleVideoFrame(const QVideoFrame &videoframe)
{
    currentFrame = videoframe;
    cameraViewfinder->update();
}

void MainWindow::renderLiveFrame(QPainter *painter)
{
    if (!currentFrame.map(QVideoFrame::ReadOnly))
        return;
    QImage image = currentFrame.toImage();
    image = orientedImage(image, rotationMode);
    const QRect target = liveFrameRect(cameraViewfinder->width(), cameraViewfinder->height());
    painter->drawImage(QRectF(target), image, QRectF(0, 0, image.width(), image.height()));
    currentFrame.unmap();
}

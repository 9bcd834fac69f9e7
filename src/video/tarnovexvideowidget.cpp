#include "tarnovexvideowidget.h"

#include "blackpage.h"

#include "mainwindow.h"

#include <QPainter>

TarnovexVideoWidget::TarnovexVideoWidget(MainWindow *mainWindow, QWidget *parent)
    : QWidget(parent)
    , mainWindow(mainWindow)
{
    prepareBlackPage(this);
    // Every paint covers the whole page (picture and black bars), so the frames behind it are
    // not painted for each camera picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TarnovexVideoWidget::~TarnovexVideoWidget() = default;

QSize TarnovexVideoWidget::sizeHint() const
{
    return QSize(640, 480);
}

void TarnovexVideoWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The page is opaque: without a picture it is black.
    if (!mainWindow || !mainWindow->renderLiveFrame(&painter))
        painter.fillRect(rect(), palette().window());
}

void TarnovexVideoWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

#include "tarnovexvideowidget.h"

#include "blackpage.h"

#include "mainwindow.h"

#include <QPainter>

TarnovexVideoWidget::TarnovexVideoWidget(MainWindow *mainWindow, QWidget *parent)
    : QWidget(parent)
    , mainWindow(mainWindow)
{
    prepareBlackPage(this);
}

TarnovexVideoWidget::~TarnovexVideoWidget() = default;

QSize TarnovexVideoWidget::sizeHint() const
{
    return QSize(640, 480);
}

void TarnovexVideoWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (mainWindow)
        mainWindow->renderLiveFrame(&painter);
}

void TarnovexVideoWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

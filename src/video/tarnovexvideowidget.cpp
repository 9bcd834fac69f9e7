#include "tarnovexvideowidget.h"

#include "mainwindow.h"

#include <QPainter>

TarnovexVideoWidget::TarnovexVideoWidget(MainWindow *mainWindow, QWidget *parent)
    : QWidget(parent)
    , mainWindow(mainWindow)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    QPalette black = palette();
    black.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::black));
    setPalette(black);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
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

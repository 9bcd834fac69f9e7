#include "tarnoveximageviewwidget.h"

#include "imagefit.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

TarnovexImageViewWidget::TarnovexImageViewWidget(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    QPalette black = palette();
    black.setBrush(QPalette::All, QPalette::Window, QBrush(Qt::black));
    setPalette(black);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
}

TarnovexImageViewWidget::~TarnovexImageViewWidget() = default;

QSize TarnovexImageViewWidget::sizeHint() const
{
    return QSize(640, 480);
}

void TarnovexImageViewWidget::setImage(const QString &pathName)
{
    if (pathName.isEmpty()) {
        image = QImage();
        return;
    }
    // The format comes from the file; an unreadable file leaves the image null (black page).
    image.load(pathName);
    fitImage();
    update();
}

void TarnovexImageViewWidget::setImage()
{
    setImage(QString());
}

void TarnovexImageViewWidget::fitImage()
{
    if (image.isNull())
        return;
    targetRect = fitImageRect(size(), image.size());
}

void TarnovexImageViewWidget::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QBrush background = palette().brush(QPalette::Window);
    if (image.isNull()) {
        painter.fillRect(event->rect(), background);
        return;
    }
    // The page paints every pixel itself (no system background): whatever the picture does not
    // cover is black. The picture lies at targetRect, which is where the bars are.
    const QRegion uncovered = event->region().subtracted(QRegion(targetRect));
    for (const QRect &r : uncovered)
        painter.fillRect(r, background);
    painter.drawImage(QRectF(targetRect), image, QRectF(image.rect()));
}

void TarnovexImageViewWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitImage();
}

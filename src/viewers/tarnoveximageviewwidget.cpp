#include "tarnoveximageviewwidget.h"

#include "blackpage.h"

#include <QPainter>

TarnovexImageViewWidget::TarnovexImageViewWidget(QWidget *parent)
    : QWidget(parent)
{
    prepareBlackPage(this);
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
    image.load(pathName);
    update();
}

void TarnovexImageViewWidget::setImage()
{
    setImage(QString());
}

void TarnovexImageViewWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (image.isNull())
        return;
    const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
    targetRect = QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                       fitted);
    painter.drawImage(targetRect, image);
}

void TarnovexImageViewWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

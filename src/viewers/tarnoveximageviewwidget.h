#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

// Page 2 of the player stack: one stored snapshot, fitted to the page.
class TarnovexImageViewWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TarnovexImageViewWidget(QWidget *parent = nullptr);
    ~TarnovexImageViewWidget() override;

    QSize sizeHint() const override;

    bool hasImage() const { return !image.isNull(); }
    QRect pictureRect() const { return targetRect; }

public slots:
    void setImage(const QString &pathName);
    void setImage();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitImage();

    QImage image; // null: nothing to show, the page is black
    QRect targetRect; // where the picture is drawn, widget coordinates
};

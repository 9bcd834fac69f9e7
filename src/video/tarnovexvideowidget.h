#pragma once

#include <QWidget>

class MainWindow;

// Page 1 of the player stack. Holds no picture: every paint asks the main window to draw
// its newest camera frame.
class TarnovexVideoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TarnovexVideoWidget(MainWindow *mainWindow, QWidget *parent = nullptr);
    ~TarnovexVideoWidget() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    MainWindow *mainWindow = nullptr; // not owned
};

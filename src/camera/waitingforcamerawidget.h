#pragma once

#include <QFrame>

class QLabel;
class QTimer;

// Page 0 of the player stack: the no-signal picture and a line of text whose grey level
// breathes between #c0c0c0 and #3e3e3e while no camera is open.
class WaitingForCameraWidget : public QFrame
{
    Q_OBJECT
public:
    explicit WaitingForCameraWidget(QWidget *parent = nullptr, Qt::WindowFlags f = {});
    ~WaitingForCameraWidget() override;

    int greyLevel() const { return grey; }
    bool isRunning() const;
    QString messageText() const;

    // The message for a grey level (two lower-case hex digits per colour channel).
    static QString messageFor(int grey);

public slots:
    void start();
    void update(); // one breathing step; hides QWidget::update for the timer on purpose
    void stop();

private:
    void showGrey();

    QLabel *signalImageLabel = nullptr;
    QLabel *messageLabel = nullptr;
    QTimer *timer = nullptr;
    int grey = 192;
    bool rising = false;
};

/*
 * Shows a picture above a line of rich text and animates the text's grey level with a timer.
 * start() resets the level and runs the timer, each tick calls update() to move the level one
 * step, and showGrey() turns it into new label text. stop() only halts the timer, leaving the last
 * shade in place.
 */
#include "waitingforcamerawidget.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString messageTemplate = QStringLiteral(
    "<div style=\"text-align: center; font-size: 22px; color: #%1%1%1;\">"
    "Please connect Tarnovex cameras.</div>");
constexpr int brightest = 192; // 0xc0
constexpr int darkest = 62;    // 0x3e
// Must divide brightest - darkest exactly, because update() turns round only on equality: 192 - 62
// = 130 is 13 steps, so a full fade down and up takes 26 ticks, 2.6 seconds.
constexpr int stepSize = 10;
constexpr int tickMs = 100;
} // namespace

WaitingForCameraWidget::WaitingForCameraWidget(QWidget *parent, Qt::WindowFlags f)
    : QFrame(parent, f)
{
    auto *layout = new QVBoxLayout(this);

    signalImageLabel = new QLabel(this);
    signalImageLabel->setObjectName(QStringLiteral("SignalImageLabel"));
    signalImageLabel->setPixmap(QPixmap(QStringLiteral(":/res/WaitingForCamera/signal.png")));

    messageLabel = new QLabel(this);
    messageLabel->setObjectName(QStringLiteral("WaitingForCameraMessage"));
    messageLabel->setStyleSheet(
        QStringLiteral("QLabel#WaitingForCameraMessage {background-color: black; }"));
    messageLabel->setTextFormat(Qt::RichText);

    layout->addStretch(8);
    layout->addWidget(signalImageLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(5);
    layout->addWidget(messageLabel, 4);
    layout->addStretch(7);

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &WaitingForCameraWidget::update);
    showGrey();
}

WaitingForCameraWidget::~WaitingForCameraWidget() = default;

QString WaitingForCameraWidget::messageFor(int grey)
{
    // arg() replaces every %1 at once, so 192 gives c0 three times, #c0c0c0; the zero padding
    // keeps a level below 16 at two digits.
    return messageTemplate.arg(grey, 2, 16, QLatin1Char('0'));
}

bool WaitingForCameraWidget::isRunning() const
{
    return timer->isActive();
}

QString WaitingForCameraWidget::messageText() const
{
    return messageLabel->text();
}

void WaitingForCameraWidget::start()
{
    grey = brightest;
    rising = false;
    showGrey();
    timer->start(tickMs);
}

void WaitingForCameraWidget::update()
{
    if (grey == brightest) {
        rising = false;
        grey = brightest - stepSize;
    } else if (grey == darkest) {
        rising = true;
        grey = darkest + stepSize;
    } else {
        grey += rising ? stepSize : -stepSize;
    }
    showGrey();
}

void WaitingForCameraWidget::stop()
{
    timer->stop();
}

void WaitingForCameraWidget::showGrey()
{
    messageLabel->setText(messageFor(grey));
}

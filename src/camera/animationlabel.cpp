/*
 * Plays preloaded pictures on a label, driven by a QTimer. loadFrames fills the list, start
 * rewinds to frame 0 and sets the tick, and each timeout runs step, which advances frameIndex and
 * displays the result through showFrame.
 */
#include "animationlabel.h"

#include <QTimer>

AnimationLabel::AnimationLabel(QWidget *parent, Qt::WindowFlags f)
    : QLabel(parent, f)
{
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &AnimationLabel::step);
}

AnimationLabel::~AnimationLabel() = default;

void AnimationLabel::loadFrames(const QString &directory, int frameCount, bool hideWhenStopped)
{
    const QString pattern = directory + QStringLiteral("/%1.png");
    frames.clear();
    // Files count from 1 and frames from 0, so 01.png is frame 0. A picture that fails to load
    // still takes its place as a null pixmap.
    for (int n = 1; n <= frameCount; ++n)
        frames.append(QPixmap(pattern.arg(n, 2, 10, QLatin1Char('0'))));
    this->hideWhenStopped = hideWhenStopped;
    if (hideWhenStopped)
        hide();
    frameIndex = 0;
    showFrame(0);
}

bool AnimationLabel::isRunning() const
{
    return timer->isActive();
}

int AnimationLabel::interval() const
{
    return timer->interval();
}

void AnimationLabel::start(int msec)
{
    frameIndex = 0;
    showFrame(0);
    if (hideWhenStopped)
        show();
    timer->start(msec);
}

// One round lasts about a second: 8 frames give 125 ms each.
void AnimationLabel::start()
{
    // Without frames there is nothing to step through; one slow tick keeps the state honest.
    start(frames.isEmpty() ? 1000 : 1000 / int(frames.size()));
}

void AnimationLabel::stop()
{
    timer->stop();
    if (hideWhenStopped)
        hide();
    frameIndex = 0;
    showFrame(0);
}

void AnimationLabel::toggle(bool toStart)
{
    if (toStart)
        start();
    else
        stop();
}

void AnimationLabel::step()
{
    if (frames.isEmpty()) {
        frameIndex = 0;
        return;
    }
    int next = frameIndex + 1;
    if (next >= frames.size())
        next = 0;
    frameIndex = next;
    // With endFrame 3, ticks from frame 0 show 1, 2, then 0. endFrame is then 0, so later ticks
    // stay on frame 0 while the timer keeps running.
    if (endFrame >= 0 && endFrame <= next) {
        frameIndex = 0;
        endFrame = 0;
        showFrame(0);
    } else {
        showFrame(next);
    }
}

void AnimationLabel::setCurrent(int frame)
{
    if (frame < 0 || frame >= frames.size())
        return;
    frameIndex = frame;
    showFrame(frame);
}

void AnimationLabel::showFrame(int index)
{
    if (index >= 0 && index < frames.size()) {
        setPixmap(frames.at(index));
        shown = index;
    } else {
        clear();
        shown = -1;
    }
}

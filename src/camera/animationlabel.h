#pragma once

#include <QLabel>
#include <QList>
#include <QPixmap>

class QTimer;

// A label that plays a numbered series of frames (dir/01.png, dir/02.png, ...).
// endFrame < 0 cycles for ever; endFrame = n >= 0 climbs towards n, then rests on frame 0.
class AnimationLabel : public QLabel
{
    Q_OBJECT
public:
    explicit AnimationLabel(QWidget *parent = nullptr, Qt::WindowFlags f = {});
    ~AnimationLabel() override;

    void loadFrames(const QString &directory, int frameCount, bool hideWhenStopped);

    int frameCount() const { return int(frames.size()); }
    bool isRunning() const;
    int interval() const;
    // The frame on display, -1 when none is.
    int shownFrame() const { return shown; }

    int frameIndex = 0;
    int endFrame = -1;

public slots:
    void start(int msec);
    void start();
    void stop();
    void toggle(bool toStart);
    void step();
    void setCurrent(int frame);

private:
    void showFrame(int index);

    QList<QPixmap> frames;
    QTimer *timer = nullptr;
    bool hideWhenStopped = false;
    int shown = -1;
};

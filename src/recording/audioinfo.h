#pragma once

#include <QAudioFormat>
#include <QIODevice>

// Measures blocks of audio samples: the positive peak of each block, normalized to 0 .. 1
// for the integer formats. Written to as a QIODevice, or asked directly with measureLevel.
class AudioInfo : public QIODevice
{
    Q_OBJECT
public:
    explicit AudioInfo(const QAudioFormat &format);
    ~AudioInfo() override;

    void start(); // opens the device write-only
    void stop();

    // The largest normalized sample of the whole frames in data (trailing bytes that do not
    // fill a frame are ignored); negative samples never raise it. 0 without a frame or for a
    // sample format of unknown size.
    qreal measureLevel(const char *data, qint64 len) const;

    qreal currentLevel() const { return level; }

signals:
    void levelChanged(double level);

protected:
    qint64 readData(char *data, qint64 maxlen) override;
    qint64 writeData(const char *data, qint64 len) override;

private:
    QAudioFormat format;
    qreal level = 0; // of the last block written
};

// The level meter frame (0 .. 5 of the six level pictures) a measured level climbs to:
// below 1/3 gives 0, then one frame per sixth, 1.0 or more gives 5. The thresholds are
// sums of the single-precision sixth, so the last one is exactly 1.0.
int levelMeterFrame(double level);

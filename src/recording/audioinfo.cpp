/*
 * Reduces each block of samples written to the device to its peak, keeps that as the current level
 * and signals it before the write returns. A separate function maps a level to a meter picture.
 */
#include "audioinfo.h"

AudioInfo::AudioInfo(const QAudioFormat &format)
    : format(format)
{
}

AudioInfo::~AudioInfo() = default;

void AudioInfo::start()
{
    open(QIODevice::WriteOnly);
}

void AudioInfo::stop()
{
    close();
}

qreal AudioInfo::measureLevel(const char *data, qint64 len) const
{
    int bytesPerSample = 0;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        bytesPerSample = 1;
        break;
    case QAudioFormat::Int16:
        bytesPerSample = 2;
        break;
    case QAudioFormat::Int32:
    case QAudioFormat::Float:
        bytesPerSample = 4;
        break;
    default:
        break;
    }
    const int channels = format.channelCount();
    // 16-bit stereo has frames of 4 bytes, so 1003 bytes hold 250 frames. An unknown format gives
    // 0 here, which must not reach the division.
    const qint64 frameSize = qint64(channels) * bytesPerSample;
    const qint64 frames = frameSize > 0 ? len / frameSize : 0;
    if (frames <= 0)
        return 0;

    float maximum = 0;
    const char *sample = data;
    for (qint64 i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            maximum = qMax(maximum, format.normalizedSampleValue(sample));
            sample += bytesPerSample;
        }
    }
    return qreal(maximum);
}

qint64 AudioInfo::readData(char *, qint64)
{
    return 0;
}

qint64 AudioInfo::writeData(const char *data, qint64 len)
{
    level = measureLevel(data, len);
    emit levelChanged(level);
    return len;
}

int levelMeterFrame(double level)
{
    const float sixth = 1.0f / 6.0f;
    float threshold = 0;
    for (int i = 0; i < 6; ++i) {
        threshold += sixth; // t0 = 1/6 ... t5 = 6/6
        // The frame before the first threshold above the level: 0.4 passes 1/6 and 2/6, stops at
        // 3/6 with i = 2 and gives 1.
        if (threshold > level)
            return qMax(i - 1, 0);
    }
    return 5;
}

#pragma once

// Where a recorded movie shows the bench's sync marks (TestBench::flashAndBeep): the white
// frames of a camera's flash and the onsets of the microphone's beeps, in the movie's own time
// (its time stamps as ffmpeg decodes them, so both tracks are on one time line).

#include <QList>
#include <QString>

namespace TestBench {

// A decoded picture: its time and its mean luma (0 to 255).
struct PictureLevel
{
    double seconds;
    int meanLuma;
};
// The times of the first pictures of white runs (mean luma at least `minLuma`) that follow a
// picture that is not white: a flash at the movie's very start is not one that can be timed.
// With `maxGapSeconds` (> 0), a run whose picture before came longer before than that is left
// out: pictures were lost just before it, its first white picture may be among them, and when
// the flash started is not known.
QList<double> flashStarts(const QList<PictureLevel> &pictures, int minLuma = 180,
                          double maxGapSeconds = 0);

// Where decoded sound begins: `firstSample` is the index in the whole decoded sound of a chunk
// whose first sample has the time `seconds`.
struct SoundChunk
{
    double seconds;
    qint64 firstSample;
};
// The sample indices where a beep starts: the first sample at least `threshold` in magnitude
// after at least `quietMs` of samples all below it (a beep cut by the start is not timed).
QList<qint64> soundOnsets(const QList<qint16> &samples, int sampleRate, int threshold,
                          int quietMs = 20);
// The time of sample `sample`, by the chunk it lies in (gaps in the time stamps move it).
double sampleSeconds(const QList<SoundChunk> &chunks, qint64 sample, int sampleRate);

// The movie's pictures with their levels, decoded by ffmpeg; empty with `error` set on failure.
QList<PictureLevel> moviePictureLevels(const QString &moviePath, QString *error = nullptr);
// The times of the movie's flashes (flashStarts on its pictures).
QList<double> movieFlashes(const QString &moviePath, QString *error = nullptr);

struct MovieSound
{
    QString error; // why there is no answer
    int sampleRate = 0;
    QList<qint16> samples; // the first sound track, mixed to mono
    QList<SoundChunk> chunks;
    double start = -1; // s, time of the first sample
    double end = -1; // s, time after the last sample
    double seconds() const { return sampleRate > 0 ? double(samples.size()) / sampleRate : 0; }
};
// The movie's sound decoded by ffmpeg, with the time stamps of what the decoder gave.
MovieSound movieSound(const QString &moviePath);
// The times of the beeps (TestBench::beep's amplitude) in the movie's sound.
QList<double> movieBeeps(const MovieSound &sound);

} // namespace TestBench

/*
 * Runs ffmpeg on a movie file and finds in what it decodes when pictures turn white and when beeps
 * begin. Pictures come from the log as pairs of time and brightness, and a flash is a step from
 * dark to white between two neighbours. Sound comes as raw samples on stdout plus a table, built
 * from the log, that ties sample indices to time stamps. A beep is found as a sample index first
 * and turned into seconds through that table, so gaps in the time stamps are kept.
 */
#include "syncmarks.h"
#include "testbench.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>

namespace TestBench {

namespace {

// ffmpeg with the given arguments; stdout and the log (stderr) of a finished, successful run.
bool runFfmpeg(const QStringList &arguments, QByteArray *out, QByteArray *log, QString *error)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
                              QStringLiteral("-nostdin")}
                     + arguments);
    // Also false when ffmpeg could not be started, so a missing program ends here too. The limit
    // is five minutes.
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitStatus() != QProcess::NormalExit
        || ffmpeg.exitCode() != 0) {
        if (error) {
            *error = QStringLiteral("ffmpeg: ")
                + QString::fromUtf8(ffmpeg.readAllStandardError().right(400)).trimmed();
        }
        return false;
    }
    *out = ffmpeg.readAllStandardOutput();
    *log = ffmpeg.readAllStandardError();
    return true;
}

} // namespace

QList<double> flashStarts(const QList<PictureLevel> &pictures, int minLuma, double maxGapSeconds)
{
    QList<double> starts;
    for (qsizetype i = 1; i < pictures.size(); ++i) {
        const bool afterAGap = maxGapSeconds > 0
            && pictures.at(i).seconds - pictures.at(i - 1).seconds > maxGapSeconds;
        // Levels 16, 16, 235, 235 with a minimum of 180 give one start, the third picture's time.
        // With a maximum gap of 0.1 s, a dark picture at 1.0 s and a white one at 1.5 s give none.
        if (pictures.at(i).meanLuma >= minLuma && pictures.at(i - 1).meanLuma < minLuma
            && !afterAGap)
            starts.append(pictures.at(i).seconds);
    }
    return starts;
}

QList<qint64> soundOnsets(const QList<qint16> &samples, int sampleRate, int threshold, int quietMs)
{
    QList<qint64> onsets;
    const qint64 quiet = qint64(sampleRate) * quietMs / 1000;
    qint64 lastLoud = -1;
    for (qint64 i = 0; i < samples.size(); ++i) {
        if (std::abs(int(samples.at(i))) < threshold)
            continue;
        // Counts the quiet samples just before this one, from index 0 when nothing was loud yet.
        // With 960 quiet samples required (20 ms at 48000 Hz) and the last loud one at 1000, a
        // loud sample at 1961 is an onset and one at 1960 is not.
        if (i - (lastLoud < 0 ? 0 : lastLoud + 1) >= quiet)
            onsets.append(i);
        lastLoud = i;
    }
    return onsets;
}

double sampleSeconds(const QList<SoundChunk> &chunks, qint64 sample, int sampleRate)
{
    if (chunks.isEmpty() || sampleRate <= 0)
        return -1;
    // Finds the first chunk that starts after the sample; the one before it holds the sample. The
    // chunks must be sorted by firstSample. An index past the end is counted on from the last
    // chunk, which movieSound uses for its end time.
    auto it = std::upper_bound(chunks.cbegin(), chunks.cend(), sample,
                               [](qint64 s, const SoundChunk &c) { return s < c.firstSample; });
    const SoundChunk &chunk = it == chunks.cbegin() ? chunks.first() : *(it - 1);
    return chunk.seconds + double(sample - chunk.firstSample) / sampleRate;
}

QList<PictureLevel> moviePictureLevels(const QString &moviePath, QString *error)
{
    // The movie's own time stamps (-copyts); showinfo logs each decoded picture's time and the
    // mean of each plane.
    QByteArray out, log;
    if (!runFfmpeg({QStringLiteral("-v"), QStringLiteral("info"), QStringLiteral("-copyts"),
                    QStringLiteral("-i"), moviePath, QStringLiteral("-map"),
                    QStringLiteral("0:v:0"), QStringLiteral("-vf"), QStringLiteral("showinfo"),
                    QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
                   &out, &log, error)) {
        return {};
    }
    // The second capture stops at the first number in the brackets, the mean of the first plane,
    // which is luma in a YUV picture.
    static const QRegularExpression line(
        QStringLiteral(R"(Parsed_showinfo.*\bpts_time:\s*(\S+).*\bmean:\[(\d+))"));
    QList<PictureLevel> pictures;
    for (const QByteArray &text : log.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(text));
        if (m.hasMatch())
            pictures.append({m.captured(1).toDouble(), m.captured(2).toInt()});
    }
    if (pictures.isEmpty() && error)
        *error = QStringLiteral("ffmpeg showed no pictures");
    return pictures;
}

QList<double> movieFlashes(const QString &moviePath, QString *error)
{
    return flashStarts(moviePictureLevels(moviePath, error));
}

MovieSound movieSound(const QString &moviePath)
{
    MovieSound sound;
    QByteArray pcm, log;
    // ashowinfo logs each decoded chunk's time, sample count and rate before the mix to mono.
    if (!runFfmpeg({QStringLiteral("-v"), QStringLiteral("info"), QStringLiteral("-copyts"),
                    QStringLiteral("-i"), moviePath, QStringLiteral("-map"),
                    QStringLiteral("0:a:0"), QStringLiteral("-af"), QStringLiteral("ashowinfo"),
                    QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-f"),
                    QStringLiteral("s16le"), QStringLiteral("-")},
                   &pcm, &log, &sound.error)) {
        return sound;
    }
    static const QRegularExpression line(QStringLiteral(
        R"(Parsed_ashowinfo.*\bpts_time:\s*(\S+).*\brate:(\d+).*\bnb_samples:(\d+))"));
    qint64 next = 0;
    for (const QByteArray &text : log.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(text));
        if (!m.hasMatch())
            continue;
        sound.sampleRate = m.captured(2).toInt();
        // The chunk gets the running total before its own samples are added: chunks of 1024
        // samples start at 0, 1024, 2048.
        sound.chunks.append({m.captured(1).toDouble(), next});
        next += m.captured(3).toLongLong();
    }
    const qsizetype count = pcm.size() / 2;
    sound.samples.resize(count);
    for (qsizetype i = 0; i < count; ++i)
        sound.samples[i] = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
    // The mix to mono keeps the number of samples per channel, so the logged sum must equal the
    // decoded count. If not, indices and time stamps would not belong together.
    if (sound.chunks.isEmpty() || sound.sampleRate <= 0 || next != count) {
        sound.error = QStringLiteral("ffmpeg's log gave %1 samples in %2 chunks, its output %3")
                          .arg(next)
                          .arg(sound.chunks.size())
                          .arg(count);
        return sound;
    }
    sound.start = sound.chunks.first().seconds;
    sound.end = sampleSeconds(sound.chunks, count, sound.sampleRate);
    return sound;
}

QList<double> movieBeeps(const MovieSound &sound)
{
    QList<double> times;
    // At full amplitude a sine passes a quarter of its peak after about 4% of a period, so the
    // onset is late by only that much.
    const QList<qint64> onsets = soundOnsets(sound.samples, sound.sampleRate, beepAmplitude / 4);
    for (const qint64 sample : onsets)
        times.append(sampleSeconds(sound.chunks, sample, sound.sampleRate));
    return times;
}

} // namespace TestBench

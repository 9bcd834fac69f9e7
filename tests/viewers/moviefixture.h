#pragma once

// A movie as the program records one: the bench camera and microphone through Qt's own
// capture session and recorder with the program's own encoder and muxer, H.264 video and
// MP3 sound in an MP4 file.
#include "recordingelements.h"
#include "testbench.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QDir>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QProcess>
#include <QStandardPaths>
#include <QVideoSink>
#include <QtTest>

namespace MovieFixture {

// ffprobe's `entries` of each of the movie's streams, a line each ("h264,video" for
// "stream=codec_name,codec_type"); empty when ffprobe fails.
inline QStringList streamLinesOf(const QString &movie, const QString &entries)
{
    QProcess probe;
    probe.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 entries, QStringLiteral("-of"), QStringLiteral("csv=p=0"), movie});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return {};
    return QString::fromUtf8(probe.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// ffprobe's view of the streams: "h264,video" and "mp3,audio" lines.
inline QStringList streamsOf(const QString &movie)
{
    return streamLinesOf(movie, QStringLiteral("stream=codec_name,codec_type"));
}

// The lengths of the movie's streams in milliseconds, as ffprobe reads them.
inline QList<qint64> streamDurationsOf(const QString &movie)
{
    QList<qint64> result;
    const QStringList lines = streamLinesOf(movie, QStringLiteral("stream=duration"));
    for (const QString &line : lines) {
        bool ok = false;
        const double seconds = line.trimmed().toDouble(&ok);
        if (ok)
            result.append(qRound64(seconds * 1000));
    }
    return result;
}

// Records at least `ms` milliseconds (as the recorder counts them) into `movie`; the camera is
// plugged for the recording and pulled out afterwards. Empty on success, otherwise what went
// wrong.
inline QString record(const QString &movie, int ms)
{
    const QString description = QStringLiteral("Tarnovex Full HD Camera");
    const QString id = TestBench::plugCamera(description);
    if (!TestBench::waitForVideoInput(description))
        return QStringLiteral("camera not listed");
    const QCameraDevice device = TestBench::videoInput(description);
    QCameraFormat chosen;
    const QList<QCameraFormat> formats = device.videoFormats();
    for (const QCameraFormat &f : formats) {
        if (f.pixelFormat() == QVideoFrameFormat::Format_Jpeg && f.resolution() == QSize(640, 480))
            chosen = f;
    }
    // Recorded as the program records: its own encoder and muxer.
    RecordingElements::registerElements();
    QString why;
    {
        QCamera camera(device);
        camera.setCameraFormat(chosen);
        QAudioInput microphone(TestBench::audioInput(TestBench::defaultMicrophoneDescription()));
        QMediaCaptureSession session;
        QVideoSink sink;
        int frames = 0;
        QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink, [&frames] { ++frames; });
        QMediaRecorder recorder;
        session.setVideoSink(&sink);
        session.setCamera(&camera);
        session.setAudioInput(&microphone);
        session.setRecorder(&recorder);
        QMediaFormat format(QMediaFormat::MPEG4);
        format.setVideoCodec(QMediaFormat::VideoCodec::H264);
        format.setAudioCodec(QMediaFormat::AudioCodec::MP3);
        recorder.setMediaFormat(format);
        recorder.setOutputLocation(QUrl::fromLocalFile(movie));
        QString error;
        QObject::connect(&recorder, &QMediaRecorder::errorOccurred, &recorder,
                         [&error](QMediaRecorder::Error, const QString &text) { error = text; });
        camera.start();
        if (!QTest::qWaitFor([&] { return frames >= 5; }, 15000))
            why = QStringLiteral("no frames from the camera");
        if (why.isEmpty()) {
            recorder.record();
            if (!QTest::qWaitFor(
                    [&] { return recorder.recorderState() == QMediaRecorder::RecordingState; },
                    20000))
                why = QStringLiteral("recorder did not start: ") + error;
        }
        if (why.isEmpty()) {
            TestBench::feedMicrophone(TestBench::sineTone(440, ms));
            if (!QTest::qWaitFor([&] { return recorder.duration() >= ms; }, ms + 30000))
                why = QStringLiteral("recorded %1 ms only").arg(recorder.duration());
            recorder.stop();
            if (!QTest::qWaitFor(
                    [&] { return recorder.recorderState() == QMediaRecorder::StoppedState; }, 30000)
                && why.isEmpty())
                why = QStringLiteral("recorder did not stop");
        }
        if (why.isEmpty() && !error.isEmpty())
            why = error;
    }
    TestBench::unplugCamera(id);
    TestBench::waitForVideoInput(description, false);
    if (!why.isEmpty())
        return why;
    const QStringList streams = streamsOf(movie);
    if (!streams.contains(QStringLiteral("h264,video"))
        || !streams.contains(QStringLiteral("mp3,audio")))
        return QStringLiteral("streams: ") + streams.join(QLatin1Char(' '));
    return {};
}

} // namespace MovieFixture

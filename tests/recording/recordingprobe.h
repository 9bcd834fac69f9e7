#pragma once

// What recording tests share: a storage root of the test's own, the window on the bench
// camera, and ffprobe's view of a movie.
#include "../window/windowprobe.h"
#include "recordinglagwatch.h"
#include "testbench.h"

#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMediaRecorder>
#include <QVideoSink>

#include <algorithm>

namespace RecordingProbe {

// The sanitizer build (unoptimised, instrumented) cannot keep a live 1080p recording at its
// rate: there the tests check what the files are, not how many frames they keep.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool slowBuild = true;
#else
constexpr bool slowBuild = false;
#endif

// Durations that must agree (recorded time, video, audio): within 0.3 s on a machine with room
// to spare; with the whole bench on two cores and other test runs beside it the picture track
// came out up to 0.35 s shorter than the sound, so 0.5 s (see the bench README).
inline bool sameDuration(double a, double b)
{
    return slowBuild || qAbs(a - b) <= 0.5;
}

// A picture track that reaches the recorded time (or the sound's), by the same measure.
// `lostByCamera`: frames the camera lost meanwhile (TestBench::lostFrames); lost at either end
// of the recording they shorten the track, which then holds what the camera delivered.
inline bool coversRecordedTime(double videoSeconds, double recordedSeconds, int lostByCamera)
{
    return slowBuild || videoSeconds + lostByCamera / 30.0 >= recordedSeconds - 0.5;
}

// A picture track as long as the recorded time (or the sound), as far as the camera delivered.
inline bool pictureTrackFits(double videoSeconds, double recordedSeconds, int lostByCamera)
{
    return sameDuration(videoSeconds, recordedSeconds)
        || (videoSeconds <= recordedSeconds
            && coversRecordedTime(videoSeconds, recordedSeconds, lostByCamera));
}

struct FrameGaps
{
    QString error; // ffprobe's complaint, or why there is no answer
    int pictures = 0; // in the picture track
    int missing = -1; // frames of the camera between the first and the last picture not there
    int longest = 0; // frames of the longest of those gaps
};

// The time stamps (s) of the movie's pictures, in order; `error` gets ffprobe's complaint.
inline QList<double> pictureTimes(const QString &path, QString *error = nullptr)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                   QStringLiteral("packet=pts_time"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), path});
    QList<double> times;
    if (!ffprobe.waitForFinished(120000) || ffprobe.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("ffprobe: ")
                + QString::fromUtf8(ffprobe.readAllStandardError()).trimmed();
        return times;
    }
    for (const QByteArray &line : ffprobe.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const double t = line.trimmed().toDouble(&ok);
        if (ok)
            times.append(t);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// The camera stamps frame n with n / 30 s and the movie keeps those time stamps, so each gap
// between two pictures of the track is a frame the camera did not deliver (it lost it:
// TestBench::lostFrames) or the program did not keep. A pause of the recording closes its gap.
// `cutTail`: the file was cut short (the program killed); its last pictures are coded out of
// order, so the cut leaves gaps among them (x264: up to 3 B pictures in a pyramid) that are
// not counted within the last 8 frames.
inline FrameGaps frameGaps(const QString &path, bool cutTail = false)
{
    FrameGaps gaps;
    QList<qint64> frames; // pts in frames of 1/30 s
    for (const double pts : pictureTimes(path, &gaps.error))
        frames.append(qRound64(pts * 30));
    if (!gaps.error.isEmpty())
        return gaps;
    gaps.pictures = int(frames.size());
    gaps.missing = 0;
    const qint64 counted = frames.isEmpty() ? 0 : frames.last() - (cutTail ? 8 : 0);
    for (qsizetype i = 1; i < frames.size() && frames.at(i) <= counted; ++i) {
        const int gap = int(qMax<qint64>(frames.at(i) - frames.at(i - 1) - 1, 0));
        gaps.missing += gap;
        gaps.longest = qMax(gaps.longest, gap);
    }
    return gaps;
}

// The picture track holds every frame the camera delivered from its first picture to its
// last: only what the camera lost meanwhile (`lostByCamera`, TestBench::lostFrames) may be
// missing. How many frames the program keeps on a small PC is bench/recording's measure.
inline bool keepsDeliveredFrames(const FrameGaps &gaps, int lostByCamera)
{
    return gaps.error.isEmpty() && gaps.pictures > 0 && (slowBuild || gaps.missing <= lostByCamera);
}

inline QString describe(const FrameGaps &gaps, int lostByCamera)
{
    return QStringLiteral("%1 pictures, %2 frames missing between them, %3 lost by the camera or "
                          "left out visibly%4")
        .arg(gaps.pictures)
        .arg(gaps.missing)
        .arg(lostByCamera)
        .arg(gaps.error.isEmpty() ? QString()
                                  : QStringLiteral(" [") + gaps.error + QLatin1Char(']'));
}

inline const QString camera = QStringLiteral("Tarnovex Full HD Camera");

// Frames a busy machine did not keep, so far: those the camera lost (every buffer full) and
// those this process left out of its recordings, counted and told to the user, because the PC
// could not keep up. A test that checks every frame allows for these; a frame lost silently
// still shows as a gap.
inline int framesMachineLost(const QString &cameraId)
{
    return TestBench::lostFrames(cameraId) + int(RecordingLagWatch::picturesLeftOut());
}

// A storage root with its Movie and Image folders, stored as the program's root.
inline QString makeStorageRoot(const QString &root)
{
    QDir().mkpath(root + QStringLiteral("/Movie"));
    QDir().mkpath(root + QStringLiteral("/Image"));
    QSettings().setValue(QStringLiteral("filePreviewPanel/storageLocation"), root);
    return root;
}

inline bool recordingState(MainWindow *w)
{
    return WindowProbe::action(w, "Record S&top")->isEnabled()
        && !WindowProbe::action(w, "Record &Start")->isEnabled()
        && WindowProbe::widget<QPushButton>(w, "VideoCaptureButton")->isChecked();
}

inline QStringList movies(const QString &root)
{
    return QDir(root + QStringLiteral("/Movie"))
        .entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name);
}

struct Stream
{
    QString codec;
    QString pixelFormat;
    double start = -1; // seconds, where the stream begins in the movie's time
    double duration = -1; // seconds
    int frames = -1; // counted by decoding (video) or packets (audio)
};

struct Movie
{
    bool readable = false;
    QString error; // ffprobe's complaint
    QString formats; // "mov,mp4,m4a,3gp,3g2,mj2"
    QString majorBrand;
    QString title, comment;
    double duration = -1;
    bool hasVideo = false, hasAudio = false;
    Stream video, audio;
};

// ffprobe reads the whole file, decoding every video frame to count it.
inline Movie probe(const QString &path)
{
    Movie m;
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                   QStringLiteral("-show_streams"), QStringLiteral("-show_format"),
                   QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(120000)) {
        m.error = QStringLiteral("ffprobe did not finish");
        return m;
    }
    m.error = QString::fromUtf8(ffprobe.readAllStandardError()).trimmed();
    const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    const QJsonObject format = root.value(QStringLiteral("format")).toObject();
    m.readable = ffprobe.exitCode() == 0 && !format.isEmpty();
    m.formats = format.value(QStringLiteral("format_name")).toString();
    m.duration = format.value(QStringLiteral("duration")).toString().toDouble();
    const QJsonObject tags = format.value(QStringLiteral("tags")).toObject();
    m.majorBrand = tags.value(QStringLiteral("major_brand")).toString();
    m.title = tags.value(QStringLiteral("title")).toString();
    m.comment = tags.value(QStringLiteral("comment")).toString();
    const QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
    for (const QJsonValue &v : streams) {
        const QJsonObject s = v.toObject();
        Stream stream;
        stream.codec = s.value(QStringLiteral("codec_name")).toString();
        stream.pixelFormat = s.value(QStringLiteral("pix_fmt")).toString();
        stream.start
            = s.value(QStringLiteral("start_time")).toString(QStringLiteral("-1")).toDouble();
        stream.duration
            = s.value(QStringLiteral("duration")).toString(QStringLiteral("-1")).toDouble();
        stream.frames
            = s.value(QStringLiteral("nb_read_frames")).toString(QStringLiteral("-1")).toInt();
        const QString type = s.value(QStringLiteral("codec_type")).toString();
        if (type == QLatin1String("video") && !m.hasVideo) {
            m.video = stream;
            m.hasVideo = true;
        } else if (type == QLatin1String("audio") && !m.hasAudio) {
            m.audio = stream;
            m.hasAudio = true;
        }
    }
    return m;
}

inline QString describe(const Movie &m)
{
    return QStringLiteral("%1 %2s video %3/%4 %5s %6 frames, audio %7 %8s%9")
        .arg(m.formats)
        .arg(m.duration)
        .arg(m.video.codec, m.video.pixelFormat)
        .arg(m.video.duration)
        .arg(m.video.frames)
        .arg(m.audio.codec)
        .arg(m.audio.duration)
        .arg(m.error.isEmpty() ? QString()
                               : QStringLiteral(" [") + m.error.left(300) + QLatin1Char(']'));
}

// H.264 4:2:0 in MP4: what ordinary players open.
inline bool playableH264(const Movie &m)
{
    return m.readable && m.formats.contains(QLatin1String("mp4")) && m.hasVideo
        && m.video.codec == QLatin1String("h264")
        && (m.video.pixelFormat == QLatin1String("yuv420p")
            || m.video.pixelFormat == QLatin1String("yuvj420p"))
        && m.video.frames > 0;
}

// Qt's own player opens the movie and shows its pictures; `durationMs` gets its length.
inline bool qtPlayerPlays(const QString &path, qint64 *durationMs = nullptr)
{
    QMediaPlayer player;
    QVideoSink sink;
    int frames = 0;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink,
                     [&frames](const QVideoFrame &f) { frames += f.isValid() ? 1 : 0; });
    player.setVideoSink(&sink);
    player.setSource(QUrl::fromLocalFile(path));
    player.play();
    const bool played = QTest::qWaitFor(
        [&] { return frames >= 10 || player.error() != QMediaPlayer::NoError; }, 20000);
    // The back end reports the length on its own, now and then after the first pictures.
    if (played && durationMs) {
        const bool known = QTest::qWaitFor([&] { return player.duration() > 0; }, 10000);
        *durationMs = known ? player.duration() : 0;
    }
    player.stop();
    return played && player.error() == QMediaPlayer::NoError;
}

// Starts a recording through the record button with the typed name; true once recording.
inline bool startRecording(MainWindow *w, const QString &name)
{
    auto *edit = WindowProbe::widget<QLineEdit>(w, "InformationFileNameEdit");
    edit->clear();
    QTest::keyClicks(edit, name);
    QTest::mouseClick(WindowProbe::widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    return QTest::qWaitFor(
        [w] {
            return w->activeRecorder()
                && w->activeRecorder()->recorderState() == QMediaRecorder::RecordingState
                && w->activeRecorder()->duration() > 0;
        },
        20000);
}

inline bool waitForRecordedMs(MainWindow *w, qint64 ms)
{
    return QTest::qWaitFor(
        [w, ms] { return w->activeRecorder() && w->activeRecorder()->duration() >= ms; },
        ms + 20000);
}

} // namespace RecordingProbe

// tarnovex-previewrate: what Qt's own camera pipeline makes of the bench's cameras. Plugs a
// virtual camera, shows it in a QVideoWidget (optionally recording it too) and prints the frame
// rate the widget's sink received and, when recording, the frames in the file. Run it on the
// bench with a display:
//
//   tools/testbench/tarnovex-bench --xvfb -- build/tools/testbench/tarnovex-previewrate
//
// Without options it goes through the bench's timings and pictures at MJPG 1920x1080 30 fps,
// with and without a recording; --format, --picture, --timing, --record and --seconds pick one.

#include "testbench.h"

#include <QApplication>
#include <QCamera>
#include <QCameraDevice>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QProcess>
#include <QTextStream>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <atomic>

namespace {

// The settings of one measurement, which becomes one row of the printed table.
struct Run
{
    TestBench::CameraFormat format;
    TestBench::Picture picture;
    bool early;
    bool record;
};

// The defaults are what a failed run reports: a rate of 0, and -1 file frames, which the table
// shows as "-".
struct Result
{
    double previewFps = 0;
    int fileFrames = -1;
    double fileSeconds = 0;
};

// Waits while keeping this thread's event loop going, which the widget, camera and recorder depend
// on. The condition is tested before the time limit, so it is checked at least once, and a slow
// event handler can stretch the wait beyond the limit.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The condition never holds, so this runs for the full time. A plain sleep would hold up the
// events that the preview needs.
void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

// Frames and duration of the file's video stream, from ffprobe.
void probe(const QString &movie, Result *result)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=nb_frames,duration"), QStringLiteral("-of"),
                   QStringLiteral("csv=p=0"), movie});
    // When ffprobe does not start or finish in time, the result keeps its -1 frames.
    if (!ffprobe.waitForFinished(30000))
        return;
    // ffprobe prints the fields in its own order, not the requested one, so the duration comes
    // first: "7.000000,210" means 7 s and 210 frames.
    const QStringList f = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().split(u',');
    result->fileSeconds = f.value(0).toDouble();
    result->fileFrames = f.value(1).toInt();
}

Result measure(const Run &run, int seconds)
{
    Result result;
    TestBench::CameraOptions options;
    options.picture = run.picture;
    options.earlyPush = run.early;
    const QString id = TestBench::plugCamera(QStringLiteral("Rate Camera"), {run.format}, options);
    if (!TestBench::waitForVideoInput(QStringLiteral("Rate Camera")))
        return result;
    const QCameraDevice device = TestBench::videoInput(QStringLiteral("Rate Camera"));

    QCamera camera(device);
    camera.setCameraFormat(device.videoFormats().value(0));
    QVideoWidget widget;
    widget.resize(960, 540);
    widget.show();
    QMediaCaptureSession session;
    QMediaRecorder recorder;
    session.setVideoOutput(&widget);
    session.setCamera(&camera);
    // Atomic because the direct connection below runs the counter in whichever thread delivers the
    // frame, while this thread reads it.
    std::atomic<int> frames {0};
    // Connected before the camera starts, so that the first frames count towards the check for a
    // running stream. Direct delivery counts a frame when it arrives, not when this thread gets
    // round to its events.
    QObject::connect(
        widget.videoSink(), &QVideoSink::videoFrameChanged, widget.videoSink(),
        [&frames](const QVideoFrame &frame) {
            if (frame.isValid())
                ++frames;
        },
        Qt::DirectConnection);
    const QString movie = QDir::homePath() + QStringLiteral("/previewrate.mp4");
    if (run.record) {
        session.setRecorder(&recorder);
        QMediaFormat format(QMediaFormat::MPEG4);
        format.setVideoCodec(QMediaFormat::VideoCodec::H264);
        recorder.setMediaFormat(format);
        recorder.setOutputLocation(QUrl::fromLocalFile(movie));
    }
    camera.start();
    // Two frames show that the stream is flowing. Otherwise the camera is unplugged and the run
    // reports a rate of 0.
    if (!waitFor([&frames] { return frames.load() >= 2; }, 20000)) {
        TestBench::unplugCamera(id);
        return result;
    }
    if (run.record) {
        recorder.record();
        waitFor([&recorder] { return recorder.recorderState() == QMediaRecorder::RecordingState; },
                10000);
    }
    pause(2000); // settle: the recording's renegotiation, the first frames' decoding
    // Frames up to this point are subtracted, and the divisor is the time that really passed,
    // since pause() can overrun: 150 frames in 5010 ms give 29.9 fps.
    const int start = frames.load();
    QElapsedTimer timer;
    timer.start();
    pause(seconds * 1000);
    result.previewFps = (frames.load() - start) * 1000.0 / timer.elapsed();
    if (run.record) {
        recorder.stop();
        // Stopping is asynchronous, and the file can only be probed properly once the recorder has
        // finished writing it.
        waitFor([&recorder] { return recorder.recorderState() == QMediaRecorder::StoppedState; },
                15000);
        // The file also covers the settling time, so with 5 s of measuring at 30 fps it holds
        // about 7 s or 210 frames, not 150. Its rate can be compared with the preview's, its frame
        // count cannot.
        probe(movie, &result);
        QFile::remove(movie);
    }
    camera.stop();
    TestBench::unplugCamera(id);
    // Every run uses the same camera name, so the old device has to be gone before the next run
    // looks one up by that name.
    TestBench::waitForVideoInput(QStringLiteral("Rate Camera"), false);
    return result;
}

bool parseFormat(const QString &text, TestBench::CameraFormat *format)
{
    // MJPG:1920x1080:30
    const QStringList parts = text.split(u':');
    const QStringList size = parts.value(1).split(u'x');
    // A missing part reads as an empty string above, so this one check catches both too few parts
    // and a malformed size.
    if (parts.size() != 3 || size.size() != 2)
        return false;
    *format = {parts[0].toLatin1(), {size[0].toInt(), size[1].toInt()}, parts[2].toInt()};
    // A rate that is not a number has become 0 and is refused here. The output has been written by
    // then, so callers must not use it after a false return.
    return format->size.isValid() && format->fpsNumerator > 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Preview frame rate of Qt's camera pipeline "
                                                    "on the bench's virtual camera"));
    parser.addHelpOption();
    const QCommandLineOption formatOption(
        QStringLiteral("format"), QStringLiteral("FOURCC:WxH:FPS (default MJPG:1920x1080:30)"),
        QStringLiteral("format"));
    const QCommandLineOption pictureOption(QStringLiteral("picture"),
                                           QStringLiteral("moving or quadrants"),
                                           QStringLiteral("picture"));
    const QCommandLineOption timingOption(QStringLiteral("timing"), QStringLiteral("v4l2 or early"),
                                          QStringLiteral("timing"));
    const QCommandLineOption recordOption(QStringLiteral("record"),
                                          QStringLiteral("record while previewing"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("measuring time (default 5)"),
                                           QStringLiteral("seconds"), QStringLiteral("5"));
    parser.addOptions({formatOption, pictureOption, timingOption, recordOption, secondsOption});
    // Handles --help and unknown options by itself, ending the program.
    parser.process(app);

    if (!TestBench::available()) {
        qWarning("run it inside tools/testbench/tarnovex-bench --xvfb");
        return 2;
    }
    TestBench::CameraFormat format {"MJPG", {1920, 1080}, 30};
    if (parser.isSet(formatOption) && !parseFormat(parser.value(formatOption), &format)) {
        qWarning("bad --format");
        return 2;
    }
    // Pictures, timings and recording each start with both values, which makes 2 * 2 * 2 = 8 runs.
    // Every option given cuts its list to one value and halves that.
    QList<TestBench::Picture> pictures {TestBench::Picture::Moving, TestBench::Picture::Quadrants};
    // Any value other than "quadrants" selects the moving picture; in the same way, any timing
    // other than "early" means v4l2.
    if (parser.isSet(pictureOption))
        pictures = {parser.value(pictureOption) == QLatin1String("quadrants")
                        ? TestBench::Picture::Quadrants
                        : TestBench::Picture::Moving};
    QList<bool> timings {false, true};
    if (parser.isSet(timingOption))
        timings = {parser.value(timingOption) == QLatin1String("early")};
    QList<bool> records {false, true};
    // There is no option for preview-only runs; leaving this one out measures both.
    if (parser.isSet(recordOption))
        records = {true};
    // Text that is not a number converts to 0 and is raised to 1, so the measuring time is never
    // empty.
    const int seconds = qMax(1, parser.value(secondsOption).toInt());

    QMediaDevices::videoInputs(); // Qt's first look before any camera (see the bench README)
    QTextStream out(stdout);
    out << "format " << format.fourcc << ' ' << format.size.width() << 'x' << format.size.height()
        << ' ' << format.fpsNumerator << " fps, " << seconds << " s each\n";
    out << "timing  picture    recording  preview fps  file frames / s\n";
    for (const bool early : timings) {
        for (const TestBench::Picture picture : pictures) {
            // Innermost, so that the rows without and with a recording of the same timing and
            // picture stand next to each other.
            for (const bool record : records) {
                const Result r = measure({format, picture, early, record}, seconds);
                // A recorded row ends like "210 / 7.0 = 30.0 fps". The duration is tested before
                // dividing, as it stays 0 when ffprobe gave none.
                out << QString::asprintf(
                    "%-7s %-10s %-10s %11.1f  %s\n", early ? "early" : "v4l2",
                    picture == TestBench::Picture::Moving ? "moving" : "quadrants",
                    record ? "yes" : "no", r.previewFps,
                    r.fileFrames < 0 ? "-"
                                     : qPrintable(QString::asprintf(
                                         "%d / %.1f = %.1f fps", r.fileFrames, r.fileSeconds,
                                         r.fileSeconds > 0 ? r.fileFrames / r.fileSeconds : 0.0)));
                // A run takes several seconds, so each row is shown as soon as it is measured.
                out.flush();
            }
        }
    }
    return 0;
}

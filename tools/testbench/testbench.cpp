/*
 * Lets a test plug virtual cameras and microphones, feed them, and learn on the CLOCK_MONOTONIC
 * time line when their output was captured. A camera is a key file in a control folder, and its
 * flashes are requested and answered through files beside it. An added microphone is a PulseAudio
 * null sink, a feeder process that plays a growing queue file into it, and a source made from the
 * sink's monitor. The feeder's log leads from a position in the queue back to a capture time,
 * which lets flashAndBeep place a beep on a camera frame. Paths come from environment variables,
 * and added microphones are kept in one table for the process. Many waits here run the Qt event
 * loop, so event handlers can run in the middle of a call.
 */
#include "testbench.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QMediaDevices>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QThread>
#include <QtEndian>
#include <QtMath>

#include <algorithm>
#include <csignal>
#include <limits>
#include <sys/types.h>

namespace TestBench {

namespace {

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

QString cameraFolder()
{
    return env("TARNOVEX_VCAM_DIR");
}

QString cameraPath(const QString &id)
{
    return cameraFolder() + QLatin1Char('/') + id + QStringLiteral(".camera");
}

// Key-file string escaping: backslash, line breaks, a leading space.
QByteArray keyFileEscaped(const QString &text)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    for (int i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        // A raw line break would end the value and start another line of the file, and a key-file
        // reader drops spaces right after the equals sign. Later spaces survive, so only the one
        // at index 0 is escaped.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == ' ' && i == 0)
            out += "\\s";
        else
            out += c;
    }
    return out;
}

// What removeMicrophone needs to undo addMicrophone. An entry gets into the table only after each
// step has worked, so its module indexes are both set.
struct Microphone
{
    QString queue;
    QString sinkModule; // PulseAudio module indexes
    QString sourceModule;
    // 0 means no feeder was started. It must not reach kill(), where 0 stands for the caller's
    // whole process group.
    qint64 feederPid = 0;
};

QHash<QString, Microphone> &addedMicrophones()
{
    static QHash<QString, Microphone> microphones;
    return microphones;
}

QString micFolder()
{
    return env("TARNOVEX_MIC_DIR");
}

QString queuePath(const QString &handle)
{
    // An empty handle means the default microphone. Handles of added microphones are looked up in
    // the table, and anything else is taken as a camera's microphone if its queue file exists. An
    // empty result means the microphone is unknown, which callers have to test.
    if (handle.isEmpty() || handle == defaultMicrophone())
        return env("TARNOVEX_MIC_QUEUE");
    const auto it = addedMicrophones().constFind(handle);
    if (it != addedMicrophones().constEnd())
        return it->queue;
    // a camera's built-in microphone: the runner keeps its queue beside the others
    const QString camera = micFolder() + QLatin1Char('/') + handle + QStringLiteral(".queue");
    return QFileInfo::exists(camera) ? camera : QString();
}

// What the feeder played when: "<source>.played" beside "<source>.queue" (see micfeed.c).
QString playedPath(const QString &queue)
{
    QString path = queue;
    // sizeof counts the terminating zero, hence the 1 taken off: six characters go, and "a.queue"
    // becomes "a.played". The path has to end in ".queue", as this is not tested.
    path.chop(qsizetype(sizeof(".queue")) - 1);
    return path + QStringLiteral(".played");
}

bool pactl(const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000)) {
        qWarning() << "TestBench: pactl did not finish:" << arguments;
        process.kill();
        // Collects the killed process before the QProcess object goes out of scope.
        process.waitForFinished();
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "TestBench: pactl failed:" << arguments << process.readAllStandardError();
        return false;
    }
    // For load-module the output is the new module's index. Without its line break it can be
    // handed back to unload-module as it is.
    if (output)
        *output = process.readAllStandardOutput().trimmed();
    return true;
}

// A property list for module arguments, the description first: the value sits in double quotes
// inside the single-quoted module argument; `more` is appended as it is.
QString pulseProperties(const QString &description, const QString &more = {})
{
    QString inner = description;
    // Backslashes come first; otherwise those added for the quotes would be doubled too. A
    // description a"b must become a\"b and not a\\"b.
    inner.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    inner.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    inner.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QStringLiteral("'device.description=\"") + inner + QStringLiteral("\"") + more
        + QLatin1Char('\'');
}

// Tests the condition before the deadline, so it is tried at least once even with a timeout of 0,
// and once more after the last sleep. Events are processed between the tries so that changes
// delivered through the event loop can arrive while the caller waits.
template<typename Done> bool waitUntil(Done done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

} // namespace

QList<CameraFormat> defaultCameraFormats()
{
    return {
        {"MJPG", {1920, 1080}, 30}, {"MJPG", {1280, 720}, 30}, {"MJPG", {640, 480}, 30},
        {"YUYV", {1280, 720}, 10},  {"YUYV", {640, 480}, 30},  {"YUYV", {640, 480}, 15},
        {"YUYV", {320, 240}, 30},   {"YUYV", {320, 240}, 15},
    };
}

// The folder must exist, but the default microphone's queue only has to be named; whether that
// file exists is not tested.
bool available()
{
    return env("TARNOVEX_BENCH") == QLatin1String("1") && QFileInfo(cameraFolder()).isDir()
        && !env("TARNOVEX_MIC_QUEUE").isEmpty();
}

QString plugCamera(const QString &description, const QList<CameraFormat> &formats,
                   const CameraOptions &options)
{
    if (!QFileInfo(cameraFolder()).isDir()) {
        qWarning() << "TestBench: no camera control folder; not inside tarnovex-bench?";
        return {};
    }
    // Ids sort in plugging order, which is the order the provider announces cameras in.
    static int counter = 0;
    QString id;
    // Gives ids such as "cam4711-0001". The zeros keep text order equal to number order up to
    // 9999. The loop skips an id whose file is still there, for example one left by an earlier
    // process with the same pid.
    do {
        id = QStringLiteral("cam%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(++counter, 4, 10, QLatin1Char('0'));
    } while (QFile::exists(cameraPath(id)));

    QByteArray text = "[Camera]\nDescription=" + keyFileEscaped(description) + "\nFormats=";
    // A YUYV format of 640x480 with the rate 15/1 is written as "YUYV 640x480 15/1;".
    for (const CameraFormat &f : formats) {
        text += f.fourcc + ' ' + QByteArray::number(f.size.width()) + 'x'
            + QByteArray::number(f.size.height()) + ' ' + QByteArray::number(f.fpsNumerator) + '/'
            + QByteArray::number(f.fpsDenominator) + ';';
    }
    text += '\n';
    text += options.picture == Picture::Quadrants ? "Picture=quadrants\n" : "Picture=moving\n";
    text += "TransferDelay=" + QByteArray::number(options.transferDelayMinMs) + '-'
        + QByteArray::number(options.transferDelayMaxMs) + '\n';
    if (options.earlyPush)
        text += "Timing=early\n";
    // An option left at its default gets no line here, so a reader of the file has to assume the
    // same value for a missing key. The same goes for the loop and the first frame's delay below.
    if (options.buffers != CameraOptions().buffers)
        text += "Buffers=" + QByteArray::number(options.buffers) + '\n';
    if (options.loopSeconds != CameraOptions().loopSeconds)
        text += "Loop=" + QByteArray::number(options.loopSeconds) + '\n';
    if (!options.microphone.isEmpty())
        text += "Microphone=" + keyFileEscaped(options.microphone) + '\n';
    if (options.firstFrameDelayMs != CameraOptions().firstFrameDelayMs)
        text += "FirstFrameDelay=" + QByteArray::number(options.firstFrameDelayMs) + '\n';

    // QSaveFile writes "<id>.camera.XXXXXX" and renames it: the provider never sees half a file.
    QSaveFile file(cameraPath(id));
    // The camera's file appears only with commit(). If a step before it fails, the temporary file
    // is dropped and no camera is plugged.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        qWarning() << "TestBench: cannot plug camera" << id << file.errorString();
        return {};
    }
    return id;
}

int lostFrames(const QString &cameraId)
{
    QFile file(cameraFolder() + QStringLiteral("/.") + cameraId + QStringLiteral(".lost"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Adds up the numbers, one a line: lines "3" and "2" give 5. Text that is not a number, such
    // as the empty piece after the last line break, counts as 0.
    int lost = 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        lost += line.trimmed().toInt();
    return lost;
}

QStringList cameraStreamStarts(const QString &cameraId)
{
    QFile file(cameraFolder() + QStringLiteral("/.") + cameraId + QStringLiteral(".streams"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList starts;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            starts << QString::fromUtf8(line.trimmed());
    }
    return starts;
}

QString cameraMicrophone(const QString &cameraId)
{
    QString source = QStringLiteral("tarnovex_cam_");
    // Turns "cam12-0001" into "tarnovex_cam_cam12_0001". The limit of 128 is needed because
    // isLetterOrNumber also accepts letters outside ASCII. The name is worked out from the id
    // alone, whether or not the camera has a microphone.
    for (const QChar c : cameraId)
        source += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('_')
            ? c
            : QLatin1Char('_');
    return source;
}

// Removing the key file is the whole unplugging. The files that lostFrames and cameraStreamStarts
// read are not removed here, so they can be looked at afterwards.
void unplugCamera(const QString &id)
{
    if (!id.isEmpty())
        QFile::remove(cameraPath(id));
}

void unplugAllCameras()
{
    const QString folder = cameraFolder();
    // Without this test an empty folder name would make QDir list the current directory. The loop
    // below removes the key files of other processes' cameras as well.
    if (folder.isEmpty())
        return;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.camera")}, QDir::Files);
    for (const QString &name : files)
        QFile::remove(folder + QLatin1Char('/') + name);
}

QString demoCameraDescription()
{
    return QStringLiteral("Tarnovex Full HD Camera");
}

QString defaultMicrophone()
{
    return QStringLiteral("tarnovex_mic");
}

QString defaultMicrophoneDescription()
{
    return QStringLiteral("Tarnovex High Definition Mic");
}

QString audioOutputDescription()
{
    return QStringLiteral("Tarnovex Bench Output");
}

// Builds the parts in the order they depend on each other: queue and log files, the sink, the
// feeder that plays into it, and last the source that programs record from. The handle returned is
// the name of that source; it is empty when a step fails.
QString addMicrophone(const QString &description)
{
    const QString feeder = env("TARNOVEX_MIC_FEEDER");
    if (!available() || feeder.isEmpty()) {
        qWarning() << "TestBench: no bench PulseAudio server; not inside tarnovex-bench?";
        return {};
    }
    static int counter = 0;
    const QString handle = QStringLiteral("tarnovex_mic_%1_%2")
                               .arg(QCoreApplication::applicationPid())
                               .arg(++counter);
    const QString sink = handle + QStringLiteral("_device");
    Microphone mic;
    mic.queue = micFolder() + QLatin1Char('/') + handle + QStringLiteral(".queue");
    const QString played = playedPath(mic.queue);
    // Both files start empty: the queue so that its frames count from 0, the log so that the start
    // mark waited for below can only come from this feeder.
    for (const QString &path : {mic.queue, played}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qWarning() << "TestBench: cannot create" << path;
            return {};
        }
    }
    const QStringList format = {
        QStringLiteral("format=s16le"), QStringLiteral("rate=%1").arg(microphoneSampleRate),
        QStringLiteral("channels=%1").arg(microphoneChannels), QStringLiteral("channel_map=mono")};

    // As the runner's plug_microphone: the null sink is the device's clock, the source comes
    // once the feeder plays into it.
    QByteArray index;
    if (!pactl(
            QStringList {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                         QStringLiteral("sink_name=") + sink}
                + format
                + QStringList {QStringLiteral("sink_properties=")
                               + pulseProperties(description + QStringLiteral(" (bench clock)"))},
            &index)) {
        return {};
    }
    mic.sinkModule = QString::fromLatin1(index);
    // From here on a failed step unloads the sink and stops the feeder. The guard captures by
    // reference, so it sees the process id that startDetached fills in later.
    auto unplug = qScopeGuard([&] {
        if (mic.feederPid > 0)
            ::kill(pid_t(mic.feederPid), SIGTERM);
        pactl({QStringLiteral("unload-module"), mic.sinkModule});
    });

    // Detached: it ends by itself when the sink is unloaded or the server stops.
    if (!QProcess::startDetached(feeder,
                                 {QStringLiteral("--sink"), sink, QStringLiteral("--queue"),
                                  mic.queue, QStringLiteral("--log"), played,
                                  QStringLiteral("--rate"), QString::number(microphoneSampleRate),
                                  QStringLiteral("--channels"),
                                  QString::number(microphoneChannels)},
                                 {}, &mic.feederPid)) {
        qWarning() << "TestBench: cannot start" << feeder;
        return {};
    }
    const auto running = [&played] {
        QFile log(played);
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("R ");
    };
    if (!waitUntil(running, 10000)) {
        qWarning() << "TestBench: the feeder of" << handle << "did not start";
        return {};
    }
    // The sink's monitor gives back what the feeder plays into the sink, and this source passes it
    // on under the handle's name and the wanted description.
    if (!pactl(QStringList {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                            QStringLiteral("source_name=") + handle,
                            QStringLiteral("master=") + sink + QStringLiteral(".monitor")}
                   + format
                   + QStringList {QStringLiteral("source_properties=")
                                  + pulseProperties(description,
                                                    QStringLiteral(" device.class=sound"))},
               &index)) {
        return {};
    }
    mic.sourceModule = QString::fromLatin1(index);
    // The table entry now takes over from the guard: the modules and the feeder stay until
    // removeMicrophone is called for this handle.
    unplug.dismiss();
    addedMicrophones().insert(handle, mic);
    return handle;
}

void removeMicrophone(const QString &handle)
{
    // The default microphone and those of cameras are not in the table, so for them this does
    // nothing.
    const auto it = addedMicrophones().find(handle);
    if (it == addedMicrophones().end())
        return;
    // Takes the parts down in reverse: the source reads from the sink's monitor, so it goes first.
    // Results are not tested, so a failed unload does not stop the rest. The entry is erased last
    // because the steps before read from it.
    pactl({QStringLiteral("unload-module"), it->sourceModule});
    pactl({QStringLiteral("unload-module"), it->sinkModule});
    if (it->feederPid > 0)
        ::kill(pid_t(it->feederPid), SIGTERM);
    QFile::remove(it->queue);
    QFile::remove(playedPath(it->queue));
    addedMicrophones().erase(it);
}

bool feedMicrophone(const QByteArray &s16leSamples, const QString &handle)
{
    const QString path = queuePath(handle);
    if (path.isEmpty()) {
        qWarning() << "TestBench: unknown microphone" << handle;
        return false;
    }
    // The feeder reads whole frames only, so a sample split over two writes is harmless.
    QFile queue(path);
    if (!queue.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    return queue.write(s16leSamples) == s16leSamples.size();
}

// The queue is only appended to, so its length is also the index that the next fed frame will get.
// Callers read it just before they feed; nothing else may feed the same microphone in between.
// With one channel, 9600 bytes are 4800 frames. An unknown microphone gives -1.
qint64 queuedFrames(const QString &handle)
{
    const QString path = queuePath(handle);
    return path.isEmpty() ? -1 : QFileInfo(path).size() / (2 * microphoneChannels);
}

// Goes from queue frame to device frame by the "Q" lines (first queue frame, count, first device
// frame), then from device frame to time by the "T" marks (device frame, ns). With "Q 4800 480
// 96000", queue frame 5000 is device frame 96200. "U" lines give the times of underflows. The
// result is -1 while the frame is not in the log or there is no mark yet.
qint64 captureTimeInLog(const QByteArray &playedLog, qint64 queueFrame)
{
    struct Mark
    {
        qint64 frame;
        qint64 ns;
    };
    QList<Mark> marks;
    QList<qint64> underflows;
    qint64 deviceFrame = -1;
    for (const QByteArray &line : playedLog.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 4 && f[0] == "Q") {
            const qint64 first = f[1].toLongLong();
            if (queueFrame >= first && queueFrame < first + f[2].toLongLong())
                deviceFrame = f[3].toLongLong() + queueFrame - first;
        } else if (f.size() == 3 && f[0] == "T") {
            marks.append({f[1].toLongLong(), f[2].toLongLong()});
        } else if (f.size() == 2 && f[0] == "U") {
            underflows.append(f[1].toLongLong());
        }
    }
    if (deviceFrame < 0 || marks.isEmpty())
        return -1;

    // Each mark tells when the device's frame 0 would have been captured; marks are within a
    // sink block of the truth, their median much closer. An underflow stops the device's
    // stream for a while: only the marks between the same underflows as the frame count.
    const auto start = [](const Mark &m) {
        // At 48000 Hz a mark for frame 48000 at 5 s puts frame 0 at 4 s.
        return m.ns - m.frame * 1000000000LL / microphoneSampleRate;
    };
    const Mark nearest
        = *std::min_element(marks.cbegin(), marks.cend(), [&](const Mark &a, const Mark &b) {
              return qAbs(a.frame - deviceFrame) < qAbs(b.frame - deviceFrame);
          });
    // A rough time from the closest mark, good enough to tell between which two underflows the
    // frame lies.
    const qint64 estimate = start(nearest) + deviceFrame * 1000000000LL / microphoneSampleRate;
    qint64 from = std::numeric_limits<qint64>::min();
    qint64 to = std::numeric_limits<qint64>::max();
    // Narrows the window to the last underflow at or before the estimate and the first one after
    // it. With underflows at 10 s and 20 s and an estimate of 14 s, the marks from 10 s up to 20 s
    // count.
    for (const qint64 u : std::as_const(underflows)) {
        if (u <= estimate)
            from = qMax(from, u);
        else
            to = qMin(to, u);
    }
    QList<qint64> starts;
    for (const Mark &m : std::as_const(marks)) {
        if (m.ns >= from && m.ns < to)
            starts.append(start(m));
    }
    // The nearest mark may itself lie beyond an underflow, which can leave the window without
    // marks; it is then used alone.
    if (starts.isEmpty())
        starts.append(start(nearest));
    // nth_element sorts only as far as needed to put the median in the middle. With an even number
    // of marks this is the upper of the two middle ones.
    std::nth_element(starts.begin(), starts.begin() + starts.size() / 2, starts.end());
    return starts.at(starts.size() / 2) + deviceFrame * 1000000000LL / microphoneSampleRate;
}

namespace {

// The feeder's log of what that microphone played so far; empty when there is none.
QByteArray playedLog(const QString &handle)
{
    const QString path = queuePath(handle);
    // For an unknown microphone the file name is empty, so open() fails and the log comes back
    // empty.
    QFile log(path.isEmpty() ? QString() : playedPath(path));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

} // namespace

qint64 sampleCaptureTime(qint64 queueFrame, const QString &handle)
{
    return captureTimeInLog(playedLog(handle), queueFrame);
}

QList<qint64> microphoneUnderflows(const QString &handle)
{
    // No underflow and no log give the same empty list.
    QList<qint64> times;
    for (const QByteArray &line : playedLog(handle).split('\n')) {
        if (line.startsWith("U "))
            times.append(line.mid(2).trimmed().toLongLong());
    }
    return times;
}

qint64 beep(int durationMs, double frequencyHz, const QString &handle)
{
    // Read before feeding: the queue's length now is the index of the tone's first frame. If the
    // log does not show that frame within ten seconds, the result is -1, though the tone has been
    // queued.
    const qint64 first = queuedFrames(handle);
    if (first < 0 || !feedMicrophone(sineTone(frequencyHz, durationMs, beepAmplitude), handle))
        return -1;
    qint64 at = -1;
    waitUntil([&] { return (at = sampleCaptureTime(first, handle)) >= 0; }, 10000);
    return at;
}

namespace {

struct FlashAnswer
{
    qint64 capturedAt = -1; // ns of CLOCK_MONOTONIC
    qint64 frameNs = 0;
};

// A flash request to the camera's elements (vcamsrc.c), and their answer.
FlashAnswer askCamera(const QString &cameraId, qint64 atNs, int frames)
{
    FlashAnswer answer;
    const QString base = cameraFolder() + QStringLiteral("/.") + cameraId;
    // Requests are numbered by the time they are made: larger than any before, in any process.
    const qint64 number = QDeadlineTimer::current().deadlineNSecs();
    QSaveFile request(base + QStringLiteral(".flash"));
    // Zero frames is a valid request, which flashAndBeep uses to learn the capture times without a
    // flash; flash itself asks for at least one.
    if (cameraId.isEmpty() || frames < 0 || !request.open(QIODevice::WriteOnly))
        return answer;
    request.write(QByteArray::number(number) + ' ' + QByteArray::number(atNs) + ' '
                  + QByteArray::number(frames) + '\n');
    if (!request.commit())
        return answer;
    // The space keeps request 12 from matching an answer to request 123.
    const QByteArray prefix = QByteArray::number(number) + ' ';
    // The request's number is also the current time on the same clock as atNs. A flash due in 3 s
    // is waited for up to 13 s, one due in the past or at -1 up to 10 s.
    const qint64 waitMs = 10000 + qMax<qint64>(0, (atNs - number) / 1000000);
    waitUntil(
        [&] {
            QFile answers(base + QStringLiteral(".flashed"));
            if (!answers.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray &line : answers.readAll().split('\n')) {
                if (line.startsWith(prefix)) {
                    const QList<QByteArray> fields = line.split(' ');
                    answer.capturedAt = fields.value(1).toLongLong();
                    answer.frameNs = fields.value(3).toLongLong();
                    return true;
                }
            }
            return false;
        },
        int(qMin<qint64>(waitMs, std::numeric_limits<int>::max())));
    return answer;
}

} // namespace

qint64 flash(const QString &cameraId, qint64 atNs, int frames)
{
    // The time returned is the one the camera answered with, which need not equal atNs.
    return frames < 1 ? -1 : askCamera(cameraId, atNs, frames).capturedAt;
}

// Works in a fixed order: ask for the camera's frame times, feed silence to learn the microphone's
// timing, choose a frame time, feed padding and beep up to it, and ask for the flash at that time.
// If a step before the flash fails, the mark is returned as it was created.
SyncMark flashAndBeep(const QString &cameraId, int beepMs, double frequencyHz,
                      const QString &microphone)
{
    SyncMark mark;
    // When the camera captures its frames: one frame's capture time and the frame duration.
    const FlashAnswer grid = askCamera(cameraId, -1, 0);
    // frameNs is a divisor further down, so an answer without it cannot be used.
    if (grid.capturedAt < 0 || grid.frameNs <= 0)
        return mark;
    // A silence first, whose capture time tells when the queue's next frames will be captured
    // (the feeder takes them some tens of ms ahead of the device).
    constexpr qint64 second = 1000000000LL;
    // 300 ms, which is 14400 frames at 48000 Hz.
    const qint64 leadFrames = microphoneSampleRate * 300 / 1000;
    const QByteArray silence(leadFrames * 2 * microphoneChannels, '\0');
    const qint64 first = queuedFrames(microphone);
    if (first < 0 || !feedMicrophone(silence, microphone))
        return mark;
    qint64 silenceAt = -1;
    if (!waitUntil([&] { return (silenceAt = sampleCaptureTime(first, microphone)) >= 0; }, 10000))
        return mark;
    // The beep starts on a frame's capture time at least 100 ms after the silence, so that the
    // camera is asked in time; more silence fills the space up to it.
    const qint64 earliest = silenceAt + leadFrames * second / microphoneSampleRate + second / 10;
    // Rounds up to a whole frame. With a known frame at 0 ms, 40 ms a frame and an earliest time
    // of 1010 ms, this gives 26 frames and a beep at 1040 ms.
    const qint64 frames = (earliest - grid.capturedAt + grid.frameNs - 1) / grid.frameNs;
    // If the known frame is already later than the earliest time, the count is held at 0 and that
    // frame is taken.
    const qint64 beepAt = grid.capturedAt + qMax<qint64>(frames, 0) * grid.frameNs;
    // Frames from the start of the silence to the beep, less the silence already fed. A beep 430
    // ms after the silence began needs 20640 - 14400 = 6240 more at 48000 Hz. The beep is at least
    // 400 ms after that start, so the result cannot be negative.
    const qint64 padFrames = (beepAt - silenceAt) * microphoneSampleRate / second - leadFrames;
    if (!feedMicrophone(QByteArray(padFrames * 2 * microphoneChannels, '\0')
                            + sineTone(frequencyHz, beepMs, beepAmplitude),
                        microphone)) {
        return mark;
    }
    // Two white frames: a machine too slow to keep every picture still keeps the mark.
    mark.flashAt = flash(cameraId, beepAt, 2);
    // The beep's own capture time, from the marks around it.
    const qint64 beepFrame = first + leadFrames + padFrames;
    waitUntil([&] { return (mark.beepAt = sampleCaptureTime(beepFrame, microphone)) >= 0; }, 10000);
    return mark;
}

QByteArray sineTone(double frequencyHz, int durationMs, int amplitude)
{
    // Widened before the multiplication so that long tones do not overflow an int.
    const qsizetype frames = qsizetype(microphoneSampleRate) * durationMs / 1000;
    QByteArray out(frames * 2 * microphoneChannels, Qt::Uninitialized);
    auto *data = reinterpret_cast<qint16 *>(out.data());
    for (qsizetype i = 0; i < frames; ++i) {
        // The phase starts at 0, so the tone begins without a jump. The amplitude must not exceed
        // 32767, or the value would not fit 16 bits.
        const auto v = qint16(
            qRound(amplitude * qSin(2 * M_PI * frequencyHz * double(i) / microphoneSampleRate)));
        for (int c = 0; c < microphoneChannels; ++c)
            data[i * microphoneChannels + c] = qToLittleEndian(v);
    }
    return out;
}

bool waitForVideoInputs(int count, int timeoutMs)
{
    // Counts each camera Qt lists, not only those plugged here, and wants exactly this number.
    return waitUntil([count] { return QMediaDevices::videoInputs().size() == count; }, timeoutMs);
}

bool waitForVideoInput(const QString &description, bool present, int timeoutMs)
{
    // True when the camera is listed and wanted, or not listed and not wanted. The audio version
    // below works the same way.
    return waitUntil([&] { return videoInput(description).isNull() != present; }, timeoutMs);
}

bool waitForAudioInput(const QString &description, bool present, int timeoutMs)
{
    return waitUntil([&] { return audioInput(description).isNull() != present; }, timeoutMs);
}

QCameraDevice videoInput(const QString &description)
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    // With two cameras of the same description the first one listed is returned; with none, a null
    // device, which waitForVideoInput relies on.
    for (const QCameraDevice &camera : cameras) {
        if (camera.description() == description)
            return camera;
    }
    return {};
}

QAudioDevice audioInput(const QString &description)
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    for (const QAudioDevice &input : inputs) {
        if (input.description() == description)
            return input;
    }
    return {};
}

QColor pictureColour(Quadrant quadrant)
{
    // The four colours differ, so a mirrored or turned picture does not pass showsPicture.
    switch (quadrant) {
    case Quadrant::TopLeft:
        return QColor(255, 0, 0);
    case Quadrant::TopRight:
        return QColor(0, 255, 0);
    case Quadrant::BottomLeft:
        return QColor(0, 0, 255);
    case Quadrant::BottomRight:
        return QColor(255, 255, 255);
    }
    return {};
}

bool showsPicture(const QImage &image, int tolerance, QString *why)
{
    if (image.isNull()) {
        if (why)
            *why = QStringLiteral("no image");
        return false;
    }
    const int w = image.width();
    const int h = image.height();
    // The middle of each quarter, far from the borders where scaling and compression mix the
    // colours. A 640x480 image is probed at (160,120), (480,120), (160,360) and (480,360).
    const struct
    {
        Quadrant quadrant;
        QPoint centre;
    } probes[] = {
        {Quadrant::TopLeft, {w / 4, h / 4}},
        {Quadrant::TopRight, {3 * w / 4, h / 4}},
        {Quadrant::BottomLeft, {w / 4, 3 * h / 4}},
        {Quadrant::BottomRight, {3 * w / 4, 3 * h / 4}},
    };
    for (const auto &probe : probes) {
        const QColor want = pictureColour(probe.quadrant);
        const QColor got = image.pixelColor(probe.centre);
        // The tolerance applies to each colour channel by itself, which leaves room for the
        // rounding of YUV conversion and JPEG. The first probe that is off ends the test and is
        // the one reported.
        if (qAbs(got.red() - want.red()) > tolerance || qAbs(got.green() - want.green()) > tolerance
            || qAbs(got.blue() - want.blue()) > tolerance) {
            if (why) {
                *why = QStringLiteral("pixel (%1,%2) is %3, expected %4")
                           .arg(probe.centre.x())
                           .arg(probe.centre.y())
                           .arg(got.name(), want.name());
            }
            return false;
        }
    }
    return true;
}

} // namespace TestBench

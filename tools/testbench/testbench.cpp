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
#include <QThread>
#include <QtEndian>
#include <QtMath>

#include <csignal>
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

struct Microphone
{
    QString fifo;
    QString queue;
    QString module; // PulseAudio module index
    qint64 feederPid = 0;
};

QHash<QString, Microphone> &addedMicrophones()
{
    static QHash<QString, Microphone> microphones;
    return microphones;
}

QString micFolder()
{
    return QFileInfo(env("TARNOVEX_MIC_FIFO")).absolutePath();
}

QString queuePath(const QString &handle)
{
    if (handle.isEmpty() || handle == defaultMicrophone())
        return env("TARNOVEX_MIC_QUEUE");
    const auto it = addedMicrophones().constFind(handle);
    if (it != addedMicrophones().constEnd())
        return it->queue;
    // a camera's built-in microphone: the runner keeps its queue beside the others
    const QString camera = micFolder() + QLatin1Char('/') + handle + QStringLiteral(".queue");
    return QFileInfo::exists(camera) ? camera : QString();
}

bool pactl(const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000)) {
        qWarning() << "TestBench: pactl did not finish:" << arguments;
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "TestBench: pactl failed:" << arguments << process.readAllStandardError();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput().trimmed();
    return true;
}

// A description for module arguments: the property list value sits in double quotes inside the
// single-quoted module argument.
QString pulseQuoted(const QString &description)
{
    QString inner = description;
    inner.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    inner.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    inner.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QStringLiteral("'device.description=\"") + inner + QStringLiteral("\"'");
}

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
    do {
        id = QStringLiteral("cam%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(++counter, 4, 10, QLatin1Char('0'));
    } while (QFile::exists(cameraPath(id)));

    QByteArray text = "[Camera]\nDescription=" + keyFileEscaped(description) + "\nFormats=";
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
    if (options.buffers != CameraOptions().buffers)
        text += "Buffers=" + QByteArray::number(options.buffers) + '\n';
    if (!options.microphone.isEmpty())
        text += "Microphone=" + keyFileEscaped(options.microphone) + '\n';

    // QSaveFile writes "<id>.camera.XXXXXX" and renames it: the provider never sees half a file.
    QSaveFile file(cameraPath(id));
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
    int lost = 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        lost += line.trimmed().toInt();
    return lost;
}

QString cameraMicrophone(const QString &cameraId)
{
    QString source = QStringLiteral("tarnovex_cam_");
    for (const QChar c : cameraId)
        source += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('_')
            ? c
            : QLatin1Char('_');
    return source;
}

void unplugCamera(const QString &id)
{
    if (!id.isEmpty())
        QFile::remove(cameraPath(id));
}

void unplugAllCameras()
{
    const QString folder = cameraFolder();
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
    Microphone mic;
    mic.fifo = micFolder() + QLatin1Char('/') + handle + QStringLiteral(".fifo");
    mic.queue = micFolder() + QLatin1Char('/') + handle + QStringLiteral(".queue");

    QByteArray index;
    if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                QStringLiteral("source_name=") + handle, QStringLiteral("file=") + mic.fifo,
                QStringLiteral("format=s16le"), QStringLiteral("rate=%1").arg(microphoneSampleRate),
                QStringLiteral("channels=%1").arg(microphoneChannels),
                QStringLiteral("source_properties=") + pulseQuoted(description)},
               &index)) {
        return {};
    }
    mic.module = QString::fromLatin1(index);

    QFile queue(mic.queue);
    if (!queue.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "TestBench: cannot create" << mic.queue;
        pactl({QStringLiteral("unload-module"), mic.module});
        return {};
    }
    queue.close();

    // Detached: it ends by itself when the source is unloaded or the server stops.
    if (!QProcess::startDetached(
            feeder,
            {QStringLiteral("--fifo"), mic.fifo, QStringLiteral("--queue"), mic.queue,
             QStringLiteral("--rate"), QString::number(microphoneSampleRate),
             QStringLiteral("--channels"), QString::number(microphoneChannels)},
            {}, &mic.feederPid)) {
        qWarning() << "TestBench: cannot start" << feeder;
        pactl({QStringLiteral("unload-module"), mic.module});
        return {};
    }
    addedMicrophones().insert(handle, mic);
    return handle;
}

void removeMicrophone(const QString &handle)
{
    const auto it = addedMicrophones().find(handle);
    if (it == addedMicrophones().end())
        return;
    pactl({QStringLiteral("unload-module"), it->module});
    if (it->feederPid > 0)
        ::kill(pid_t(it->feederPid), SIGTERM);
    QFile::remove(it->queue);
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

QByteArray sineTone(double frequencyHz, int durationMs, int amplitude)
{
    const qsizetype frames = qsizetype(microphoneSampleRate) * durationMs / 1000;
    QByteArray out(frames * 2 * microphoneChannels, Qt::Uninitialized);
    auto *data = reinterpret_cast<qint16 *>(out.data());
    for (qsizetype i = 0; i < frames; ++i) {
        const auto v = qint16(
            qRound(amplitude * qSin(2 * M_PI * frequencyHz * double(i) / microphoneSampleRate)));
        for (int c = 0; c < microphoneChannels; ++c)
            data[i * microphoneChannels + c] = qToLittleEndian(v);
    }
    return out;
}

bool waitForVideoInputs(int count, int timeoutMs)
{
    return waitUntil([count] { return QMediaDevices::videoInputs().size() == count; }, timeoutMs);
}

bool waitForVideoInput(const QString &description, bool present, int timeoutMs)
{
    return waitUntil([&] { return videoInput(description).isNull() != present; }, timeoutMs);
}

bool waitForAudioInput(const QString &description, bool present, int timeoutMs)
{
    return waitUntil([&] { return audioInput(description).isNull() != present; }, timeoutMs);
}

QCameraDevice videoInput(const QString &description)
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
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

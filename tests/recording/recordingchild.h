#pragma once

// A recording in a second run of the test program, for what must be seen from outside the
// recording process: a kill, a slow disk preloaded into it, the moment its recorder stops.
// The child is the window on the bench camera recording into a storage root; it reports on
// its standard output and stops when told so on its standard input.
#include "recordingelements.h"
#include "recordingprobe.h"

#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <time.h>
#include <unistd.h>

namespace RecordingChild {

inline qint64 monotonicNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The child's side (the test program's main runs it for "--record-child ROOT"). Lines:
// "file PATH", "recorded MS AT_NS" (the recorder's duration and when it was reported),
// "live US" (a live-view frame's camera time stamp), "stopped AT_NS" (the recorder reported
// StoppedState after "stop" came in), "part PATH" (the recording went on in a new part),
// "notice NAME PATH" (the window showed a notice of that object name while writing PATH), "idle"
// (the window ended the recording itself); the last three only for a split recording:
// TARNOVEX_TEST_SIZE_LIMIT in the environment sets the size limit of the parts (bytes).
// "dropped N": the pictures the child left out so far because it could not keep up (counted and
// told to the user), each time the count grows. TARNOVEX_TEST_ENCODE_MS: each picture takes
// that much longer to encode (a PC that cannot keep up with the camera).
inline int run(const QString &root)
{
    using namespace RecordingProbe;
    if (qEnvironmentVariableIsSet("TARNOVEX_TEST_ENCODE_MS")) {
        RecordingElements::EncoderSettings slow = RecordingElements::encoderSettings();
        slow.frameDelayMs = qEnvironmentVariableIntValue("TARNOVEX_TEST_ENCODE_MS");
        RecordingElements::setEncoderSettings(slow);
    }
    makeStorageRoot(root);
    MainWindow window;
    window.show();
    QTextStream out(stdout);
    if (qEnvironmentVariableIsSet("TARNOVEX_TEST_SIZE_LIMIT"))
        window.setSizeLimitBytesForTest(
            qEnvironmentVariable("TARNOVEX_TEST_SIZE_LIMIT").toLongLong());
    if (!WindowProbe::idle(&window)
        && !QTest::qWaitFor([&] { return WindowProbe::idle(&window); }, 20000))
        return 2;
    QObject::connect(window.activeCamera()->captureSession()->videoSink(),
                     &QVideoSink::videoFrameChanged, &window, [&out](const QVideoFrame &frame) {
                         out << "live " << frame.startTime() << Qt::endl;
                     });
    if (!startRecording(&window, QStringLiteral("child")))
        return 3;
    QMediaRecorder *recorder = window.activeRecorder();
    out << "file " << window.currentMoviePath() << Qt::endl;
    QString part = window.currentMoviePath();
    QStringList noticesSeen;
    bool idleTold = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &window, [&] {
        if (window.currentMoviePath() != part) {
            part = window.currentMoviePath();
            out << "part " << part << Qt::endl;
        }
        for (const QMessageBox *box : window.findChildren<QMessageBox *>()) {
            if (!box->objectName().isEmpty() && !noticesSeen.contains(box->objectName())) {
                noticesSeen << box->objectName();
                out << "notice " << box->objectName() << ' ' << window.currentMoviePath()
                    << Qt::endl;
            }
        }
        if (!idleTold && !recordingState(&window)) {
            idleTold = true;
            out << "idle" << Qt::endl;
        }
    });
    if (qEnvironmentVariableIsSet("TARNOVEX_TEST_SIZE_LIMIT"))
        look.start(50); // a split recording: its parts, notices and end are reported
    quint64 droppedTold = 0;
    QTimer dropped;
    QObject::connect(&dropped, &QTimer::timeout, &window, [&] {
        const quint64 now = RecordingLagWatch::picturesLeftOut();
        if (now != droppedTold) {
            droppedTold = now;
            out << "dropped " << now << Qt::endl;
        }
    });
    dropped.start(20);
    out << "recorded " << recorder->duration() << ' ' << monotonicNs() << Qt::endl;
    QObject::connect(recorder, &QMediaRecorder::durationChanged, &window, [&out](qint64 ms) {
        out << "recorded " << ms << ' ' << monotonicNs() << Qt::endl;
    });
    bool stopping = false;
    QObject::connect(recorder, &QMediaRecorder::recorderStateChanged, &window,
                     [&](QMediaRecorder::RecorderState state) {
                         if (stopping && state == QMediaRecorder::StoppedState)
                             out << "stopped " << monotonicNs() << Qt::endl;
                     });
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        char line[64] = {};
        if (::read(0, line, sizeof line - 1) <= 0 || qstrncmp(line, "stop", 4) == 0) {
            input.setEnabled(false);
            stopping = true;
            QTest::mouseClick(WindowProbe::widget<QPushButton>(&window, "VideoCaptureButton"),
                              Qt::LeftButton);
        }
    });
    return QCoreApplication::exec();
}

// The test's side.
class Process
{
public:
    Process() { process.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
    ~Process()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    // `prefix`: a program the child runs under (taskset), or empty.
    bool start(const QString &root, const QProcessEnvironment &environment,
               const QStringList &prefix = {})
    {
        process.setProcessEnvironment(environment);
        QStringList args = prefix;
        args << QCoreApplication::applicationFilePath() << QStringLiteral("--record-child") << root;
        process.start(args.takeFirst(), args);
        return process.waitForStarted();
    }

    // Reads what the child said until `done` holds (true) or the child ends or `ms` pass.
    bool waitFor(const std::function<bool()> &done, int ms)
    {
        return QTest::qWaitFor(
                   [&] {
                       read();
                       return done() || process.state() == QProcess::NotRunning;
                   },
                   ms)
            && done();
    }

    void read()
    {
        pending += process.readAllStandardOutput();
        for (qsizetype nl = pending.indexOf('\n'); nl >= 0; nl = pending.indexOf('\n')) {
            const QList<QByteArray> words = pending.left(nl).trimmed().split(' ');
            pending.remove(0, nl + 1);
            const QByteArray key = words.value(0);
            if (key == "file") {
                path = QString::fromLocal8Bit(words.mid(1).join(' '));
            } else if (key == "recorded" && words.size() == 3) {
                recordedMs = words.at(1).toLongLong();
                recordedAtNs = words.at(2).toLongLong();
            } else if (key == "live" && words.size() == 2) {
                liveStampsUs.append(words.at(1).toLongLong());
            } else if (key == "stopped" && words.size() == 2) {
                stoppedAtNs = words.at(1).toLongLong();
            } else if (key == "part") {
                parts << QString::fromLocal8Bit(words.mid(1).join(' '));
            } else if (key == "notice" && words.size() >= 2) {
                notices << QString::fromLocal8Bit(words.mid(1).join(' '));
            } else if (key == "idle") {
                idle = true;
            } else if (key == "dropped" && words.size() == 2) {
                dropped = words.at(1).toInt();
            }
        }
    }

    void stop() { process.write("stop\n"); }

    // Kills the child at once; what it had recorded then (ms), counted on from its last report.
    double kill()
    {
        read();
        ::kill(pid_t(process.processId()), SIGKILL);
        const qint64 killedAt = monotonicNs();
        process.waitForFinished(10000);
        return recordedMs + (killedAt - recordedAtNs) / 1e6;
    }

    QProcess process;
    QString path;
    qint64 recordedMs = 0;
    qint64 recordedAtNs = 0;
    qint64 stoppedAtNs = 0;
    QList<qint64> liveStampsUs;
    QStringList parts; // the parts after the first (`path` is the first)
    QStringList notices; // "NAME PATH": the part written when it came
    bool idle = false; // the window ended the recording
    int dropped = 0; // pictures the child left out visibly (it could not keep up)

private:
    QByteArray pending;
};

// The longest stretch of camera time (s) between two live-view frames after `fromUs`.
inline double longestLiveGap(const QList<qint64> &stampsUs, qint64 fromUs)
{
    qint64 longest = 0;
    for (qsizetype i = 1; i < stampsUs.size(); ++i) {
        if (stampsUs.at(i - 1) >= fromUs)
            longest = qMax(longest, stampsUs.at(i) - stampsUs.at(i - 1));
    }
    return longest / 1e6;
}

} // namespace RecordingChild

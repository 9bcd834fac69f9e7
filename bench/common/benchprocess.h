#pragma once

// Shared by the window benchmarks: the process's CPU time and resident memory, and waiting
// with the event loop idle.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>

#include <functional>

namespace BenchProcess {

// CPU seconds (user and system) of this process (RUSAGE_SELF) or of its ended children.
inline double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resident memory of this process (pid 0) or another, in MiB; -1 when it cannot be read.
inline double residentMiB(qint64 pid = 0)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid)
                     : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Runs the event loop for `ms`, or until `done` holds (looked at every 20 ms): idle between
// events, as the program's own loop is (a loop of processEvents calls spins, and its CPU would
// count as the program's).
inline void runEvents(qint64 ms, const std::function<bool()> &done = {})
{
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done && done())
            loop.quit();
    });
    look.start(20);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace BenchProcess

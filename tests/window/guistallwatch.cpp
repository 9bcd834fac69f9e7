#include "guistallwatch.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QTimer>

#include <glib.h>
#include <time.h>

namespace GuiStallWatch {
namespace {

struct Clocks
{
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
    qint64 runQueueNs = 0; // waiting for a CPU
};

qint64 nsOf(clockid_t clock)
{
    timespec ts {};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Field 2 of schedstat: the time this thread has waited on a run queue.
qint64 runQueueWaitNs()
{
    char buffer[128] = {};
    FILE *file = fopen("/proc/thread-self/schedstat", "r");
    if (!file)
        return -1;
    const size_t n = fread(buffer, 1, sizeof buffer - 1, file);
    fclose(file);
    buffer[n] = 0;
    unsigned long long run = 0, wait = 0;
    if (sscanf(buffer, "%llu %llu", &run, &wait) != 2)
        return -1;
    return qint64(wait);
}

Clocks now()
{
    return {nsOf(CLOCK_MONOTONIC), nsOf(CLOCK_THREAD_CPUTIME_ID), runQueueWaitNs()};
}

QMutex warningsLock;
QStringList warnings; // under warningsLock
QtMessageHandler previousHandler = nullptr;

bool watching = false;
qint64 startNs = 0;
Clocks stretchStart; // the end of the last poll
QString currentNote;
QList<Stall> stretches; // every stretch that was blocked at all
GPollFunc previousPoll = nullptr;

void endStretch()
{
    const Clocks end = now();
    Stall stall;
    stall.atMs = (stretchStart.wallNs - startNs) / 1000000;
    const qint64 wall = end.wallNs - stretchStart.wallNs;
    const qint64 cpu = end.cpuNs - stretchStart.cpuNs;
    const qint64 queued = end.runQueueNs - stretchStart.runQueueNs;
    stall.blockedMs = (wall - cpu - queued) / 1000000;
    stall.cpuMs = cpu / 1000000;
    stall.note = currentNote;
    if (stall.blockedMs > 0 || stall.cpuMs > 0)
        stretches.append(stall);
}

gint watchedPoll(GPollFD *fds, guint count, gint timeout)
{
    if (watching)
        endStretch();
    const gint result = previousPoll(fds, count, timeout);
    if (watching)
        stretchStart = now();
    return result;
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("main thread blocked"))) {
        QMutexLocker locker(&warningsLock);
        warnings << message;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

QString unsupportedReason()
{
    if (runQueueWaitNs() < 0)
        return QStringLiteral(
            "the kernel gives no /proc/thread-self/schedstat (no CONFIG_SCHED_INFO)");
    return {};
}

void start()
{
    if (!previousPoll) {
        previousPoll = g_main_context_get_poll_func(g_main_context_default());
        g_main_context_set_poll_func(g_main_context_default(), watchedPoll);
        previousHandler = qInstallMessageHandler(messageHandler);
    }
    {
        QMutexLocker locker(&warningsLock);
        warnings.clear();
    }
    stretches.clear();
    currentNote.clear();
    stretchStart = now();
    startNs = stretchStart.wallNs;
    watching = true;
}

void stop()
{
    if (watching)
        endStretch();
    watching = false;
}

void mark(const QString &note)
{
    currentNote = note;
}

Stall longest()
{
    Stall worst;
    for (const Stall &s : std::as_const(stretches)) {
        if (s.blockedMs > worst.blockedMs)
            worst = s;
    }
    return worst;
}

QList<Stall> stallsOver(qint64 ms)
{
    QList<Stall> over;
    for (const Stall &s : std::as_const(stretches)) {
        if (s.blockedMs > ms)
            over << s;
    }
    return over;
}

QStringList blockedSurfaceWarnings()
{
    QMutexLocker locker(&warningsLock);
    return warnings;
}

QString report(qint64 ms)
{
    QStringList lines;
    for (const Stall &s : stallsOver(ms)) {
        lines << QStringLiteral("blocked %1 ms (cpu %2 ms) at %3 ms during %4")
                     .arg(s.blockedMs)
                     .arg(s.cpuMs)
                     .arg(s.atMs)
                     .arg(s.note);
    }
    lines << blockedSurfaceWarnings();
    return lines.join(QLatin1Char('\n'));
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    tick.start(5);
    loop.exec();
    return done();
}

} // namespace GuiStallWatch

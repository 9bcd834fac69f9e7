/*
 * Measures how long the GUI thread is blocked between two polls of GLib's default main context.
 * start() puts watchedPoll() in place of the context's poll function; it closes the running
 * stretch before each poll and opens the next one after it, and stop() closes the last. Meanwhile
 * a sampler thread notes the system calls the GUI thread sleeps in. Stretches and the current note
 * have no lock, so start(), mark(), stop() and the queries belong on the GUI thread; the sampler
 * shares only atomics and the samples under their mutex.
 */
#include "guistallwatch.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QTimer>

#include <QThread>

#include <atomic>
#include <glib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace GuiStallWatch {
namespace {

// One reading of the calling thread's clocks. Only the difference between two readings taken on
// the same thread means anything.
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
    // thread-self is whichever thread calls, so the GUI thread has to take its own readings. -1
    // means the figure is not available, which unsupportedReason() reports.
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

// Qt calls the message handler on the thread that logs, which need not be the GUI thread.
QMutex warningsLock;
QStringList warnings; // under warningsLock
QtMessageHandler previousHandler = nullptr;

bool watching = false;
qint64 startNs = 0;
Clocks stretchStart; // the end of the last poll
QString currentNote;
QList<Stall> stretches; // every stretch that was blocked at all
// Null until the first start(), which uses it to tell whether the hooks are installed.
GPollFunc previousPoll = nullptr;

// What the GUI thread waits in while a stretch runs: a sampler thread reads the system call it
// is in (/proc/self/task/<tid>/syscall: its number while it sleeps in one), for the report.
std::atomic<bool> inStretch {false};
std::atomic<int> guiThreadId {0};
std::atomic<qint64> stretchStartNs {0}; // CLOCK_MONOTONIC
std::atomic<int> stretchNumber {0};
QMutex samplesLock;
QHash<QString, int> stretchSamples; // "syscall N" -> samples, of the current stretch
QHash<QString, int> longestSamples;
// Below zero, so that even a first stretch blocked for 0 ms takes the place.
qint64 longestBlocked = -1;

class Sampler : public QThread
{
public:
    std::atomic<bool> stopping {false};

protected:
    void run() override
    {
        // TARNOVEX_STALL_DUMP (guistallwatch.h)
        const qint64 dumpMs = qEnvironmentVariableIntValue("TARNOVEX_STALL_DUMP");
        int dumped = -1;
        while (!stopping) {
            usleep(1000);
            if (!inStretch)
                continue;
            // Remembering the stretch number limits the dump to one per stretch, however long it
            // goes on.
            if (dumpMs > 0 && dumped != stretchNumber
                && nsOf(CLOCK_MONOTONIC) - stretchStartNs > dumpMs * 1000000) {
                dumped = stretchNumber;
                const QByteArray file = qEnvironmentVariableIsSet("TARNOVEX_STALL_DUMP_FILE")
                    ? qgetenv("TARNOVEX_STALL_DUMP_FILE")
                    : QByteArray("stall-dump.txt");
                const QByteArray command = "gdb /proc/" + QByteArray::number(getpid()) + "/exe -p "
                    + QByteArray::number(getpid()) + " -batch -ex 'thread apply all bt' >> " + file
                    + " 2>&1";
                if (system(command.constData()) != 0)
                    qWarning("stall dump failed: %s", command.constData());
            }
            char path[64];
            snprintf(path, sizeof path, "/proc/self/task/%d/syscall", guiThreadId.load());
            FILE *file = fopen(path, "r");
            if (!file)
                continue;
            char line[256] = {};
            const bool read = fgets(line, sizeof line, file) != nullptr;
            fclose(file);
            // A thread that is not asleep reads "running". Otherwise the line starts with the
            // call's number, and atoi() stops at the space after it: "202 0x7f..." becomes
            // "syscall 202".
            if (!read || strncmp(line, "running", 7) == 0)
                continue;
            const QString call = QStringLiteral("syscall %1").arg(atoi(line));
            QMutexLocker locker(&samplesLock);
            ++stretchSamples[call];
        }
    }
};
Sampler *sampler = nullptr;

// Blocked time is what remains of the wall time: 50 ms with 12 ms on the CPU and 8 ms queued for
// one gives 30 ms blocked.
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
    QMutexLocker locker(&samplesLock);
    // Strictly greater, as in longest(), so on a tie both keep the earlier stretch and the samples
    // belong to the stall it returns.
    if (stall.blockedMs > longestBlocked) {
        longestBlocked = stall.blockedMs;
        longestSamples = stretchSamples;
    }
    stretchSamples.clear();
}

// The wait inside previousPoll() falls between two stretches, so idle time is not counted.
gint watchedPoll(GPollFD *fds, guint count, gint timeout)
{
    if (watching)
        endStretch();
    inStretch = false;
    const gint result = previousPoll(fds, count, timeout);
    if (watching) {
        stretchStart = now();
        // The start time and number are set before inStretch, so the sampler does not measure a
        // new stretch from the old start.
        stretchStartNs = stretchStart.wallNs;
        ++stretchNumber;
        inStretch = true;
    }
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
    // Installed once and left in place. A second installation would save watchedPoll() as
    // previousPoll, and it would then call itself without end.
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
    {
        QMutexLocker locker(&samplesLock);
        stretchSamples.clear();
        longestSamples.clear();
        longestBlocked = -1;
    }
    guiThreadId = int(::syscall(SYS_gettid));
    // The sampler outlives stop() and serves later runs; while inStretch is false it only sleeps
    // and checks.
    if (!sampler) {
        sampler = new Sampler;
        sampler->start();
    }
    // Read after the set-up above, so that work is not part of the first stretch.
    stretchStart = now();
    startNs = stretchStart.wallNs;
    stretchStartNs = startNs;
    ++stretchNumber;
    watching = true;
    inStretch = true;
}

void stop()
{
    if (watching)
        endStretch();
    watching = false;
    inStretch = false;
}

QString longestWaitedIn()
{
    QMutexLocker locker(&samplesLock);
    QStringList calls;
    // The sampler takes about one sample per millisecond, so the count stands for milliseconds.
    // The order of the calls is that of the hash, not of their length.
    for (auto it = longestSamples.cbegin(); it != longestSamples.cend(); ++it)
        calls << QStringLiteral("%1 (%2 ms)").arg(it.key()).arg(it.value());
    return calls.join(QStringLiteral(", "));
}

// The note is read when a stretch ends, so it also names the stretch in which mark() is called.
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

// The 5 ms timer wakes the poll even when no other event comes, so `done` and the deadline are
// still checked. `done` runs on the GUI thread within a stretch, so a condition that blocks is
// itself measured.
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
    // Asked once more, so a condition that came true just at the deadline still counts.
    return done();
}

} // namespace GuiStallWatch

/*
 * Lowers the priority of threads that appeared after a snapshot. The caller takes threadIds first,
 * lets the threads be made, then hands the list to lowerThreadsMadeSince on a thread that bears
 * the same name as they do.
 */
#include "encoderthreads.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace EncoderThreads {

namespace {

QByteArray threadName(int threadId)
{
    QFile comm(threadId ? QStringLiteral("/proc/self/task/%1/comm").arg(threadId)
                        : QStringLiteral("/proc/thread-self/comm"));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

} // namespace

QList<int> threadIds()
{
    QList<int> ids;
    const QStringList entries
        = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const int id = entry.toInt(&ok);
        if (ok)
            ids << id;
    }
    // The binary search in lowerThreadsMadeSince needs numeric order; the folder lists names as
    // text, 10 before 9.
    std::sort(ids.begin(), ids.end());
    return ids;
}

int niceOf(int threadId)
{
#ifdef Q_OS_LINUX
    // A nice value of -1 is also what getpriority returns on failure, so only errno tells them
    // apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(threadId));
    return errno ? 0 : nice;
#else
    Q_UNUSED(threadId);
    return 0;
#endif
}

int lowerThreadsMadeSince(const QList<int> &before, int steps)
{
#ifdef Q_OS_LINUX
    const QByteArray name = threadName(0);
    // Capped at 19, the highest nice value: 17 with 5 steps gives 19.
    const int nice = std::min(19, niceOf(0) + steps);
    int lowered = 0;
    for (int id : threadIds()) {
        // A new Linux thread starts with its creator's name, so the name picks out those this
        // thread made that were not renamed.
        if (std::binary_search(before.begin(), before.end(), id) || threadName(id) != name)
            continue;
        // On Linux a thread's nice value is its own (setpriority with a thread id).
        if (niceOf(id) < nice && setpriority(PRIO_PROCESS, id_t(id), nice) == 0)
            ++lowered;
    }
    return lowered;
#else
    Q_UNUSED(before);
    Q_UNUSED(steps);
    return 0;
#endif
}

} // namespace EncoderThreads

/*
 * Outside Windows, syncs a growing file to the disk from a detached worker thread, while callers
 * only touch counters under a mutex. Each note of data raises `written`; the worker copies that
 * number, syncs without the lock and then sets `synced` to the copy. syncNow raises the number
 * itself and waits for `synced` to reach it. The state is shared by the FileSyncer and its thread,
 * so it lives until both have let go. Data that must be on the disk needs a successful syncNow
 * before the FileSyncer is destroyed.
 */
#include "filesyncer.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QWaitCondition>

#include <thread>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

struct FileSyncer::State
{
    QString path;
    int periodMs = 1000;
    mutable QMutex mutex;
    // Serves the worker and the waiters in syncNow alike, hence wakeAll.
    QWaitCondition changed;
    quint64 written = 0; // generations of data noted
    quint64 synced = 0; // the generation the last finished sync covered
    bool requested = false;
    bool stopping = false;
    bool syncing = false;
    bool failed = false;
    QElapsedTimer clock; // started at construction
    qint64 syncStartedMs = 0; // on `clock`
    qint64 lastSyncMs = -1; // on `clock`, -1 = none yet

    void run();
};

namespace {

#ifndef Q_OS_WIN
int syncFile(int fd)
{
    int result;
    do {
        result = ::fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

// The folder's entry of a new file is on the disk only once the folder is synced.
void syncFolderOf(const QString &path)
{
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
#endif

} // namespace

void FileSyncer::State::run()
{
#ifndef Q_OS_WIN
    pthread_setname_np(pthread_self(), "tarnovex-sync");
    int fd = -1;
    bool folderSynced = false;
    QMutexLocker lock(&mutex);
    while (!stopping) {
        const bool dirty = written > synced;
        const qint64 now = clock.elapsed();
        // The first sync is due at once. With a period of 1000, a last sync that ended at 5000 and
        // the clock at 5300, the worker waits 700 ms.
        const qint64 due = lastSyncMs < 0 ? 0 : lastSyncMs + periodMs;
        if (!dirty) {
            changed.wait(&mutex);
            continue;
        }
        if (!requested && now < due) {
            changed.wait(&mutex, QDeadlineTimer(due - now));
            continue;
        }
        // Data noted during the sync may not be covered: begun at 7 with `written` at 9 by the
        // end, `synced` becomes 7 and another round follows.
        const quint64 generation = written;
        // Cleared before the lock is released, so a request made during the sync counts for the
        // next round.
        requested = false;
        syncing = true;
        syncStartedMs = now;
        // Holding the lock here would make noteWritten, pendingMs and the destructor wait for the
        // disk.
        lock.unlock();
        if (fd < 0)
            fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && syncFile(fd) == 0;
        if (ok && !folderSynced) {
            syncFolderOf(path);
            folderSynced = true;
        }
        lock.relock();
        syncing = false;
        // Set after a failure too, so the next try waits a period unless one is requested.
        lastSyncMs = clock.elapsed();
        if (ok)
            synced = generation;
        else if (!failed) {
            failed = true;
            qWarning() << "Recording: the disk did not take" << path;
        }
        changed.wakeAll();
    }
    lock.unlock();
    if (fd >= 0)
        ::close(fd);
#endif
}

FileSyncer::FileSyncer(const QString &path, int periodMs)
    : state(std::make_shared<State>())
{
    state->path = path;
    state->periodMs = periodMs;
    state->clock.start();
    // Detached: a sync on a disk that hangs must hold up nobody, not even the one who ends it.
    std::thread([s = state] { s->run(); }).detach();
}

FileSyncer::~FileSyncer()
{
    QMutexLocker lock(&state->mutex);
    state->stopping = true;
    state->changed.wakeAll();
}

QString FileSyncer::path() const
{
    return state->path;
}

void FileSyncer::noteWritten()
{
    QMutexLocker lock(&state->mutex);
    ++state->written;
    // Only the first note after a complete sync wakes the worker; it finds later ones when it next
    // looks.
    if (state->written == state->synced + 1)
        state->changed.wakeAll();
}

bool FileSyncer::syncNow(int timeoutMs)
{
    QMutexLocker lock(&state->mutex);
    // A new generation even when nothing was noted, so the sync waited for begins after this call.
    const quint64 target = ++state->written;
    state->requested = true;
    state->changed.wakeAll();
    QDeadlineTimer deadline(timeoutMs);
    while (state->synced < target && !state->failed) {
        if (!state->changed.wait(&state->mutex, deadline))
            break;
    }
    return state->synced >= target;
}

qint64 FileSyncer::pendingMs() const
{
    QMutexLocker lock(&state->mutex);
    return state->syncing ? state->clock.elapsed() - state->syncStartedMs : 0;
}

bool FileSyncer::failed() const
{
    QMutexLocker lock(&state->mutex);
    return state->failed;
}

/*
 * Runs timed tasks one after another on a single thread. Callers insert tasks into a queue sorted
 * by due time; the thread takes out a batch of due ones, runs them without holding the mutex, then
 * puts repeating ones back and releases the others. Methods ending in Locked expect the caller to
 * hold the mutex. A task taken out for running is not in the queue, so makeDue() and trigger()
 * have no effect on it until it is put back, although its name stays registered.
 */
#include "tarnovextaskscheduler.h"

#include "tarnovexscheduledtask.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutexLocker>

namespace {
// Bounds a single sleep so that an idle thread keeps returning to its posted events.
constexpr int maxSleepMs = 100;
}

TarnovexTaskScheduler *TarnovexTaskScheduler::instance()
{
    static TarnovexTaskScheduler *const scheduler = new TarnovexTaskScheduler;
    return scheduler;
}

TarnovexTaskScheduler::TarnovexTaskScheduler()
    : QThread(nullptr)
{
}

TarnovexTaskScheduler::~TarnovexTaskScheduler()
{
    // A QThread must not be destroyed while it runs, so the thread is stopped and joined first;
    // run() empties the queue on its way out.
    if (isRunning()) {
        requestStop();
        wait();
    }
    // Tasks queued on a scheduler that never ran: nothing else can reach them.
    QMutexLocker locker(&queueMutex);
    qDeleteAll(queue);
    queue.clear();
    tasksByName.clear();
}

void TarnovexTaskScheduler::addTask(TarnovexScheduledTask *task, const QString &name)
{
    if (!task)
        return;
    int position;
    {
        // Queue and register in one step, so that a one-shot task cannot run and be
        // released before its name is entered.
        QMutexLocker locker(&queueMutex);
        position = insertLocked(task);
        if (!name.isEmpty())
            tasksByName.insert(name, task);
    }
    // Only a new head can shorten the current sleep; a task further back is due no earlier than
    // the head.
    if (position == 0)
        wakeUp.wakeOne();
}

int TarnovexTaskScheduler::schedule(TarnovexScheduledTask *task)
{
    if (!task)
        return -1;
    // No wake-up is sent: run() calls this on the scheduler thread itself, and a task queued from
    // elsewhere is noticed after the current bounded sleep.
    QMutexLocker locker(&queueMutex);
    return insertLocked(task);
}

TarnovexScheduledTask *TarnovexTaskScheduler::taskNamed(const QString &name)
{
    QMutexLocker locker(&queueMutex);
    return taskNamedLocked(name);
}

bool TarnovexTaskScheduler::makeDue(TarnovexScheduledTask *task)
{
    QMutexLocker locker(&queueMutex);
    return makeDueLocked(task);
}

void TarnovexTaskScheduler::trigger(const QString &name)
{
    if (stopRequested.loadRelaxed())
        return;
    bool madeDue;
    {
        // Look up and move in one step: the task cannot be released in between.
        QMutexLocker locker(&queueMutex);
        TarnovexScheduledTask *task = taskNamedLocked(name);
        madeDue = task && makeDueLocked(task);
    }
    if (madeDue)
        wakeUp.wakeOne();
}

void TarnovexTaskScheduler::requestStop()
{
    // Set under the mutex so that the wake-up cannot fall between the thread's check and its wait.
    QMutexLocker locker(&queueMutex);
    stopRequested.storeRelaxed(1);
    wakeUp.wakeAll();
}

int TarnovexTaskScheduler::insertLocked(TarnovexScheduledTask *task)
{
    // Deferred deletion is carried out by the thread an object lives in, hence the move. Qt
    // requires it to be made from the task's current thread and the task to have no parent.
    if (task->thread() != this)
        task->moveToThread(this);
    int position = 0;
    // The scan passes equal times: against 10:00, 10:05 and 10:10, a new 10:05 task gets position
    // 2.
    while (position < queue.size() && !(queue.at(position)->nextRun > task->nextRun))
        ++position;
    queue.insert(position, task);
    return position;
}

TarnovexScheduledTask *TarnovexTaskScheduler::taskNamedLocked(const QString &name) const
{
    return qobject_cast<TarnovexScheduledTask *>(tasksByName.value(name, nullptr));
}

bool TarnovexTaskScheduler::makeDueLocked(TarnovexScheduledTask *task)
{
    const int index = queue.indexOf(task);
    if (index < 0)
        return false;
    queue.removeAt(index);
    // For a repeating task this time also becomes the base from which its later runs are counted.
    task->nextRun = QDateTime::currentDateTime();
    queue.prepend(task);
    return true;
}

void TarnovexTaskScheduler::releaseLocked(TarnovexScheduledTask *task)
{
    // Searches by value because one task may be registered under several names, and none may keep
    // pointing at a deleted object.
    for (auto it = tasksByName.begin(); it != tasksByName.end();) {
        if (it.value() == task)
            it = tasksByName.erase(it);
        else
            ++it;
    }
    task->deleteLater();
}

void TarnovexTaskScheduler::processThreadEvents()
{
    QCoreApplication::processEvents();
    // This thread runs no event loop, and processEvents() alone never carries out a
    // deleteLater() posted outside one: without this, released tasks would pile up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QList<TarnovexScheduledTask *> TarnovexTaskScheduler::takeDueTasks()
{
    for (;;) {
        processThreadEvents();
        QMutexLocker locker(&queueMutex);
        // An empty list is returned only on a stop request, which is how run() knows that it must
        // end.
        if (stopRequested.loadRelaxed())
            return {};
        if (queue.isEmpty()) {
            if (!wakeUp.wait(&queueMutex, maxSleepMs))
                continue;
            if (stopRequested.loadRelaxed())
                return {};
            if (queue.isEmpty())
                continue;
        } else {
            const QDateTime now = QDateTime::currentDateTime();
            const QDateTime headTime = queue.first()->nextRun;
            if (headTime > now) {
                // A head due in 3000 ms gives a sleep of 100 ms, one due in 40 ms a sleep of 40
                // ms; the clock is then read afresh.
                const qint64 untilHead = now.msecsTo(headTime);
                wakeUp.wait(
                    &queueMutex,
                    static_cast<unsigned long>(qBound<qint64>(1, untilHead, qint64(maxSleepMs))));
                continue;
            }
        }
        QList<TarnovexScheduledTask *> due;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        while (!queue.isEmpty() && now >= queue.first()->nextRun.toMSecsSinceEpoch())
            due.append(queue.takeFirst());
        if (!due.isEmpty())
            return due;
    }
}

void TarnovexTaskScheduler::run()
{
    bool stopping = false;
    while (!stopping) {
        const QList<TarnovexScheduledTask *> due = takeDueTasks();
        if (due.isEmpty())
            break;
        for (int i = 0; i < due.size(); ++i) {
            TarnovexScheduledTask *task = due.at(i);
            task->run();
            task->completedRuns.fetchAndAddOrdered(1);
            if (task->interval > 0) {
                // Keep the phase of the first run; missed periods are skipped, not made up.
                const QDateTime now = QDateTime::currentDateTime();
                if (task->nextRun <= now) {
                    // With an interval of 5 s, a due time of 10:00:00 and a clock at 10:00:12,
                    // missed is 2 and the next run falls at 10:00:15.
                    const qint64 periodMs = qint64(task->interval) * 1000;
                    const qint64 missed = task->nextRun.msecsTo(now) / periodMs;
                    task->nextRun = task->nextRun.addSecs((missed + 1) * task->interval);
                }
                // The clock may have moved on since it was read above, so the new time is checked
                // against it again.
                while (task->nextRun <= QDateTime::currentDateTime())
                    task->nextRun = task->nextRun.addSecs(task->interval);
                schedule(task);
            } else {
                QMutexLocker locker(&queueMutex);
                releaseLocked(task);
            }
            if (stopRequested.loadRelaxed()) {
                // The rest of this batch is released without running.
                QMutexLocker locker(&queueMutex);
                for (int j = i + 1; j < due.size(); ++j)
                    releaseLocked(due.at(j));
                stopping = true;
                break;
            }
            processThreadEvents();
        }
    }

    {
        // A repeating task put back just before the stop is still queued and is released here with
        // the rest.
        QMutexLocker locker(&queueMutex);
        while (!queue.isEmpty())
            releaseLocked(queue.takeFirst());
    }
    // Carries out the deletions just posted while the thread that owns the tasks is still running.
    processThreadEvents();
}

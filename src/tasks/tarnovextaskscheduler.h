#pragma once

#include <QAtomicInt>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

class TarnovexScheduledTask;

// The one long-lived thread that runs the periodic tasks. Tasks wait in one queue ordered by
// their next run time; the thread sleeps at most 100 ms at a time and runs the due ones in order.
// A task handed to the scheduler belongs to it and is released with deleteLater().
class TarnovexTaskScheduler : public QThread
{
    Q_OBJECT
public:
    // The process-wide scheduler: created (not started) on the first call, never destroyed.
    static TarnovexTaskScheduler *instance();

    // Queues the task and, if the name is not empty, registers it under that name.
    void addTask(TarnovexScheduledTask *task, const QString &name);
    // Queues the task by its nextRun, after the tasks due at the same time; returns its position.
    int schedule(TarnovexScheduledTask *task);
    // The live task registered under the name, or null.
    TarnovexScheduledTask *taskNamed(const QString &name);
    // Moves a queued task to the head of the queue, due now; false if it is not queued.
    bool makeDue(TarnovexScheduledTask *task);
    // Runs the task registered under the name as soon as possible.
    void trigger(const QString &name);
    // Ends the thread; every task still queued is released.
    void requestStop();

protected:
    // Only instance() makes the process-wide object; a subclass may make a private one.
    TarnovexTaskScheduler();
    ~TarnovexTaskScheduler() override;

    void run() override;

private:
    QList<TarnovexScheduledTask *> takeDueTasks();
    int insertLocked(TarnovexScheduledTask *task);
    TarnovexScheduledTask *taskNamedLocked(const QString &name) const;
    bool makeDueLocked(TarnovexScheduledTask *task);
    void releaseLocked(TarnovexScheduledTask *task);
    static void processThreadEvents();

    QAtomicInt stopRequested; // 0 normally, 1 once requestStop() was called
    QWaitCondition wakeUp;
    QMutex queueMutex; // guards queue and tasksByName
    QList<TarnovexScheduledTask *> queue; // ordered by nextRun, equal times in insertion order
    QHash<QString, QObject *> tasksByName; // owns nothing; entries of released tasks are removed
};

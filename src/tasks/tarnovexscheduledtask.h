#pragma once

#include <QAtomicInt>
#include <QDateTime>
#include <QObject>
#include <QString>

// A piece of periodic work run by TarnovexTaskScheduler on its thread.
// Once queued, the task belongs to the scheduler and lives in the scheduler thread.
class TarnovexScheduledTask : public QObject
{
    Q_OBJECT
public:
    TarnovexScheduledTask(int interval, const QDateTime &firstRun, QObject *parent = nullptr);
    ~TarnovexScheduledTask() override = 0;

    // The key the task is registered under; the base has none (an empty string).
    virtual const QString &name() const;
    // The task body, run on the scheduler thread.
    virtual void run() = 0;

    int interval; // seconds between runs; 0 (or less) = run once
    QDateTime nextRun; // local time at which the task is next due
    QAtomicInt completedRuns; // bodies run so far, counted by the scheduler after each run
};

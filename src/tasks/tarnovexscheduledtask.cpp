/*
 * Stores the timing data that the scheduler reads and advances.
 */
#include "tarnovexscheduledtask.h"

TarnovexScheduledTask::TarnovexScheduledTask(int interval, const QDateTime &firstRun,
                                             QObject *parent)
    : QObject(parent)
    , interval(interval)
    , nextRun(firstRun)
{
}

TarnovexScheduledTask::~TarnovexScheduledTask() = default;

const QString &TarnovexScheduledTask::name() const
{
    // Static because the caller receives a reference that must outlive the call.
    static const QString noName;
    return noName;
}

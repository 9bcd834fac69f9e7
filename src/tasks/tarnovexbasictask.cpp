#include "tarnovexbasictask.h"

#include <QThread>
#include <QTimer>

namespace {
constexpr int finishDelayMs = 100;
}

TarnovexBasicTask::TarnovexBasicTask(int timeoutMs, QObject *parent)
    : QObject(parent)
    , timeoutMs(timeoutMs)
{
}

TarnovexBasicTask::~TarnovexBasicTask() = default;

QThread *TarnovexBasicTask::startInThread(TarnovexBasicTask *task)
{
    auto *thread = new QThread(nullptr);
    connect(thread, &QThread::started, task, &TarnovexBasicTask::start, Qt::QueuedConnection);
    // Direct: the thread ends with its task even while the thread's owner (the main thread)
    // is not handling events, so that waiting for it never waits for nothing.
    connect(task, &TarnovexBasicTask::finished, thread, &QThread::quit, Qt::DirectConnection);
    connect(task, &TarnovexBasicTask::finished, task, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    task->moveToThread(thread);
    thread->start(QThread::InheritPriority);
    return thread;
}

void TarnovexBasicTask::timeout()
{
    emit failed();
}

void TarnovexBasicTask::abort()
{
    aborted.storeRelaxed(1);
}

void TarnovexBasicTask::start()
{
    if (timeoutMs != 0)
        QTimer::singleShot(timeoutMs, this, &TarnovexBasicTask::timeout);
    emit started();
    run();
    QTimer::singleShot(finishDelayMs, this, &TarnovexBasicTask::finish);
}

void TarnovexBasicTask::finish()
{
    emit finished();
}

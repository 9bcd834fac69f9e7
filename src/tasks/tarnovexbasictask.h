#pragma once

#include <QAtomicInt>
#include <QObject>

class QThread;

// A piece of one-shot work in a thread of its own that lives exactly as long as the task.
// Started with startInThread(), the task and its thread delete themselves after finished().
class TarnovexBasicTask : public QObject
{
    Q_OBJECT
public:
    explicit TarnovexBasicTask(int timeoutMs, QObject *parent = nullptr);
    ~TarnovexBasicTask() override = 0;

    // Creates a thread, moves the task into it and starts it; returns the new thread.
    static QThread *startInThread(TarnovexBasicTask *task);

    // The task body, run in the task's thread; it should return soon after aborted is set.
    virtual void run() = 0;

signals:
    void started();
    void failed();
    void finished();

public slots:
    // Called when the time-out elapses; the default emits failed().
    virtual void timeout();
    // Asks the body to stop; the default sets aborted. May be called from any thread.
    virtual void abort();

protected:
    QAtomicInt aborted; // 0 normally, 1 after abort(); polled by the body
    int timeoutMs; // time-out in milliseconds, 0 = none

private slots:
    void start();
    void finish();
};

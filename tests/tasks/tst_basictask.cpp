#include "tarnovexbasictask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

constexpr qint64 finishDelayMs = 100;
// finished() must come before a timer of this length armed in the task's thread when the
// body ends: both wait in the same thread's timer list, so a busy machine delays them alike.
constexpr int finishReferenceMs = 800;

// Times in ms on one clock, written from the task's thread, read by the test.
class Timeline
{
public:
    Timeline() { clock.start(); }
    void mark(const QString &event)
    {
        QMutexLocker locker(&mutex);
        events.append({event, clock.elapsed()});
    }
    qint64 at(const QString &event) const
    {
        QMutexLocker locker(&mutex);
        for (const auto &entry : events) {
            if (entry.first == event)
                return entry.second;
        }
        return -1;
    }
    int count(const QString &event) const
    {
        QMutexLocker locker(&mutex);
        int n = 0;
        for (const auto &entry : events)
            n += entry.first == event ? 1 : 0;
        return n;
    }
    QStringList order() const
    {
        QMutexLocker locker(&mutex);
        QStringList names;
        for (const auto &entry : events)
            names.append(entry.first);
        return names;
    }

private:
    QElapsedTimer clock;
    mutable QMutex mutex;
    QList<QPair<QString, qint64>> events;
};

class ProbeTask : public TarnovexBasicTask
{
public:
    enum Body { Sleep, PollEvents, WaitForAbort };

    ProbeTask(int timeoutMs, Body body, int bodyMs, Timeline *timeline, std::atomic<int> *deleted,
              bool armReference = false)
        : TarnovexBasicTask(timeoutMs)
        , body(body)
        , bodyMs(bodyMs)
        , armReference(armReference)
        , timeline(timeline)
        , deleted(deleted)
    {
        // Task as context: the lambdas run in the task's thread, as the signals are emitted.
        connect(this, &TarnovexBasicTask::started, this,
                [this] { this->timeline->mark("started"); });
        connect(this, &TarnovexBasicTask::failed, this, [this] { this->timeline->mark("failed"); });
        connect(this, &TarnovexBasicTask::finished, this,
                [this] { this->timeline->mark("finished"); });
    }
    ~ProbeTask() override { ++*deleted; }

    void run() override
    {
        bodyThread = QThread::currentThread();
        timeline->mark("body start");
        QElapsedTimer elapsed;
        elapsed.start();
        switch (body) {
        case Sleep:
            QThread::msleep(static_cast<unsigned long>(bodyMs));
            break;
        case PollEvents:
            // Like a file watcher: short sleeps with the thread's events processed between.
            while (elapsed.elapsed() < bodyMs) {
                QThread::msleep(10);
                QCoreApplication::processEvents();
            }
            break;
        case WaitForAbort:
            while (!aborted && elapsed.elapsed() < bodyMs)
                QThread::msleep(10);
            if (aborted)
                timeline->mark("abort seen");
            break;
        }
        timeline->mark("body end");
        if (armReference) {
            auto *reference = new QTimer(this); // goes with the task
            reference->setSingleShot(true);
            reference->setTimerType(Qt::PreciseTimer);
            connect(reference, &QTimer::timeout, this,
                    [this] { this->timeline->mark("reference"); });
            reference->start(finishReferenceMs);
        }
    }

    std::atomic<QThread *> bodyThread {nullptr};

private:
    const Body body;
    const int bodyMs;
    const bool armReference;
    Timeline *timeline;
    std::atomic<int> *deleted;
};

// The events in order, "reference" left out where it came after finished() (the thread may
// still run its loop for a moment after finished()).
QStringList orderBeforeReference(const Timeline &timeline)
{
    QStringList order = timeline.order();
    const qsizetype reference = order.indexOf(QStringLiteral("reference"));
    if (reference > order.indexOf(QStringLiteral("finished")))
        order.removeAt(reference);
    return order;
}

} // namespace

class TestBasicTask : public QObject
{
    Q_OBJECT
private slots:
    void runsInOwnThreadAndCleansUp();
    void abortIsSeenByTheBody();
    void timeout_data();
    void timeout();
};

void TestBasicTask::runsInOwnThreadAndCleansUp()
{
    Timeline timeline;
    std::atomic<int> deleted {0};
    auto *task = new ProbeTask(0, ProbeTask::Sleep, 200, &timeline, &deleted, true);
    QThread *thread = TarnovexBasicTask::startInThread(task);
    QVERIFY(thread);
    QVERIFY(thread != QThread::currentThread());
    QPointer<QThread> threadGuard(thread); // the thread object lives in this thread
    QCOMPARE(thread->parent(), nullptr);

    QTRY_COMPARE_WITH_TIMEOUT(deleted.load(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(threadGuard.isNull(), 20000);

    // finished() about 100 ms after the body: never sooner, and before the reference timer.
    QCOMPARE(orderBeforeReference(timeline),
             (QStringList {"started", "body start", "body end", "finished"}));
    const qint64 afterBody = timeline.at("finished") - timeline.at("body end");
    QVERIFY2(afterBody >= finishDelayMs - 5,
             qPrintable(QStringLiteral("finished() %1 ms after the body").arg(afterBody)));
}

void TestBasicTask::abortIsSeenByTheBody()
{
    Timeline timeline;
    std::atomic<int> deleted {0};
    // The body would wait a minute; only the abort ends it sooner ("abort seen").
    auto *task = new ProbeTask(0, ProbeTask::WaitForAbort, 60000, &timeline, &deleted, true);
    QPointer<QThread> thread = TarnovexBasicTask::startInThread(task);
    QTRY_COMPARE_WITH_TIMEOUT(timeline.count("body start"), 1, 20000);
    QVERIFY(task->bodyThread.load() == thread.data());

    // Called directly from this thread while the body runs in the task's thread.
    task->abort();
    QTRY_COMPARE_WITH_TIMEOUT(timeline.count("abort seen"), 1, 20000);

    QTRY_COMPARE_WITH_TIMEOUT(deleted.load(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 20000);
    QCOMPARE(orderBeforeReference(timeline),
             (QStringList {"started", "body start", "abort seen", "body end", "finished"}));
    const qint64 afterBody = timeline.at("finished") - timeline.at("body end");
    QVERIFY(afterBody >= finishDelayMs - 5);
    QCOMPARE(timeline.count("failed"), 0);
}

void TestBasicTask::timeout_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("bodyMs");
    QTest::addColumn<bool>("expectFailed");

    QTest::newRow("time-out while the body runs") << 150 << 800 << true;
    QTest::newRow("no time-out armed") << 0 << 500 << false;
    // Well after the task has gone (about 200 ms), even when its thread is held up a while.
    QTest::newRow("time-out after the task has gone") << 5000 << 100 << false;
}

void TestBasicTask::timeout()
{
    QFETCH(int, timeoutMs);
    QFETCH(int, bodyMs);
    QFETCH(bool, expectFailed);

    Timeline timeline;
    std::atomic<int> deleted {0};
    auto *task = new ProbeTask(timeoutMs, ProbeTask::PollEvents, bodyMs, &timeline, &deleted);
    QPointer<QThread> thread = TarnovexBasicTask::startInThread(task);
    QTRY_COMPARE_WITH_TIMEOUT(deleted.load(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 20000);
    if (timeoutMs > 0)
        QTest::qWait(timeoutMs + 200); // a stray time-out would show up here

    QCOMPARE(timeline.count("failed"), expectFailed ? 1 : 0);
    QCOMPARE(timeline.count("finished"), 1);
    const qint64 bodyTime = timeline.at("body end") - timeline.at("body start");
    QVERIFY2(bodyTime >= bodyMs, "the body was cut short");
    if (expectFailed) {
        // failed() comes while the body still runs, not before the time-out; the body and
        // finished() go on as usual.
        const qint64 failedAt = timeline.at("failed") - timeline.at("started");
        QVERIFY2(failedAt >= timeoutMs - 5, qPrintable(QString::number(failedAt)));
        QCOMPARE(timeline.order(),
                 (QStringList {"started", "body start", "failed", "body end", "finished"}));
    }
}

QTEST_GUILESS_MAIN(TestBasicTask)
#include "tst_basictask.moc"

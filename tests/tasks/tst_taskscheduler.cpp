#include "tarnovexscheduledtask.h"
#include "tarnovextaskscheduler.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// Slack for a loaded two-core machine: the scheduler sleeps at most 100 ms at a time.
constexpr qint64 lateToleranceMs = 700;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// What the tasks did, written from the scheduler thread and read by the test.
class RunLog
{
public:
    struct Run
    {
        QString label;
        qint64 startMs;
        qint64 endMs;
    };

    void add(const Run &run)
    {
        QMutexLocker locker(&mutex);
        runs.append(run);
    }
    QList<Run> all() const
    {
        QMutexLocker locker(&mutex);
        return runs;
    }
    QList<Run> of(const QString &label) const
    {
        QList<Run> result;
        const QList<Run> copy = all();
        for (const Run &run : copy) {
            if (run.label == label)
                result.append(run);
        }
        return result;
    }
    int count(const QString &label) const { return of(label).size(); }
    QStringList order() const
    {
        QStringList labels;
        const QList<Run> copy = all();
        for (const Run &run : copy)
            labels.append(run.label);
        return labels;
    }

private:
    mutable QMutex mutex;
    QList<Run> runs;
};

class ProbeTask : public TarnovexScheduledTask
{
public:
    ProbeTask(const QString &label, int interval, const QDateTime &firstRun, RunLog *log,
              std::atomic<int> *released)
        : TarnovexScheduledTask(interval, firstRun)
        , label(label)
        , log(log)
        , released(released)
    {
    }
    ~ProbeTask() override
    {
        if (released)
            ++*released;
    }

    const QString &name() const override { return label; }

    void run() override
    {
        const qint64 start = nowMs();
        if (!bodyDurationsMs.isEmpty())
            QThread::msleep(static_cast<unsigned long>(bodyDurationsMs.takeFirst()));
        if (body)
            body();
        log->add({label, start, nowMs()});
    }

    QList<int> bodyDurationsMs; // one entry per run, then instant runs
    std::function<void()> body; // runs on the scheduler thread

private:
    const QString label;
    RunLog *log;
    std::atomic<int> *released;
};

// A private scheduler per test, so that every case starts from an empty queue.
class TestScheduler : public TarnovexTaskScheduler
{
public:
    TestScheduler() = default;
    ~TestScheduler() override = default;
};

} // namespace

class TestTaskScheduler : public QObject
{
    Q_OBJECT
private slots:
    void oneShotTaskRunsOnceAndIsReleased();
    void periodicTaskKeepsPhase_data();
    void periodicTaskKeepsPhase();
    void equalTimesRunInQueueOrder();
    void registrationAndTrigger();
    void lookupNeverReachesReleasedTask();
    void taskBodyMayQueueTasks();
    void taskLivesInSchedulerThread();
    void requestStopEndsThreadAndReleasesQueued_data();
    void requestStopEndsThreadAndReleasesQueued();
    void stopSeenInsideBatchReleasesTheRest();
    void instanceIsOneObject();
};

void TestTaskScheduler::oneShotTaskRunsOnceAndIsReleased()
{
    RunLog log;
    std::atomic<int> released {0};
    TestScheduler scheduler;
    scheduler.addTask(new ProbeTask("once", 0, QDateTime::currentDateTime(), &log, &released),
                      "once");
    scheduler.start(QThread::InheritPriority);

    QTRY_COMPARE_WITH_TIMEOUT(log.count("once"), 1, 5000);
    // Released while the scheduler goes on running, not only when its thread ends.
    QTRY_COMPARE_WITH_TIMEOUT(released.load(), 1, 5000);
    QVERIFY(scheduler.isRunning());
    QTest::qWait(500);
    QCOMPARE(log.count("once"), 1);
}

void TestTaskScheduler::periodicTaskKeepsPhase_data()
{
    QTest::addColumn<int>("interval"); // seconds
    QTest::addColumn<int>("firstRunOffsetMs"); // first run relative to now
    QTest::addColumn<QList<int>>("bodyDurationsMs");
    QTest::addColumn<QList<int>>("expectedStartsMs"); // relative to the first run time

    QTest::newRow("first run now") << 1 << 0 << QList<int> {} << QList<int> {0, 1000, 2000, 3000};
    QTest::newRow("first run in the past")
        << 1 << -1200 << QList<int> {} << QList<int> {1200, 2000, 3000, 4000};
    // A 3-second task whose first run takes 7 s: the periods at 3 s and 6 s are skipped,
    // the next run is at 9 s, then 12 s, with no burst of late runs.
    QTest::newRow("slow run of 7 s every 3 s")
        << 3 << 0 << QList<int> {7000} << QList<int> {0, 9000, 12000};
    QTest::newRow("slow second run")
        << 1 << 0 << QList<int> {0, 1500} << QList<int> {0, 1000, 3000, 4000};
}

void TestTaskScheduler::periodicTaskKeepsPhase()
{
    QFETCH(int, interval);
    QFETCH(int, firstRunOffsetMs);
    QFETCH(QList<int>, bodyDurationsMs);
    QFETCH(QList<int>, expectedStartsMs);

    RunLog log;
    TestScheduler scheduler;
    const QDateTime firstRun = QDateTime::currentDateTime().addMSecs(firstRunOffsetMs);
    auto *task = new ProbeTask("periodic", interval, firstRun, &log, nullptr);
    task->bodyDurationsMs = bodyDurationsMs;
    scheduler.addTask(task, task->name());
    scheduler.start(QThread::InheritPriority);

    const int expectedRuns = expectedStartsMs.size();
    QTRY_COMPARE_WITH_TIMEOUT(log.count("periodic"), expectedRuns, expectedStartsMs.last() + 5000);
    // Between the expected runs nothing else ran, and the next one is not early.
    QTest::qWait(interval * 1000 / 2);
    scheduler.requestStop();
    QVERIFY(scheduler.wait(5000));
    const QList<RunLog::Run> runs = log.of("periodic");
    QCOMPARE(runs.size(), expectedRuns);

    const qint64 first = firstRun.toMSecsSinceEpoch();
    for (int i = 0; i < expectedRuns; ++i) {
        const qint64 offset = runs.at(i).startMs - first;
        QVERIFY2(offset >= expectedStartsMs.at(i)
                     && offset <= expectedStartsMs.at(i) + lateToleranceMs,
                 qPrintable(QStringLiteral("run %1 started %2 ms after the first run time, "
                                           "expected %3 ms")
                                .arg(i)
                                .arg(offset)
                                .arg(expectedStartsMs.at(i))));
    }
}

void TestTaskScheduler::equalTimesRunInQueueOrder()
{
    RunLog log;
    TestScheduler scheduler;
    const QDateTime due = QDateTime::currentDateTime().addMSecs(300);
    const QDateTime earlier = due.addMSecs(-100);
    const QDateTime later = due.addMSecs(100);

    // Positions: an equal time goes after the tasks of that time, an earlier one before them.
    QCOMPARE(scheduler.schedule(new ProbeTask("A", 0, due, &log, nullptr)), 0);
    QCOMPARE(scheduler.schedule(new ProbeTask("Late", 0, later, &log, nullptr)), 1);
    QCOMPARE(scheduler.schedule(new ProbeTask("B", 0, due, &log, nullptr)), 1);
    QCOMPARE(scheduler.schedule(new ProbeTask("C", 0, due, &log, nullptr)), 2);
    QCOMPARE(scheduler.schedule(new ProbeTask("Early", 0, earlier, &log, nullptr)), 0);
    scheduler.start(QThread::InheritPriority);

    QTRY_COMPARE_WITH_TIMEOUT(log.all().size(), 5, 5000);
    QCOMPARE(log.order(), (QStringList {"Early", "A", "B", "C", "Late"}));
}

void TestTaskScheduler::registrationAndTrigger()
{
    RunLog log;
    TestScheduler scheduler;
    const QDateTime inAnHour = QDateTime::currentDateTime().addSecs(3600);
    auto *hourly = new ProbeTask("hourly", 3600, inAnHour, &log, nullptr);
    auto *anonymous = new ProbeTask("anonymous", 3600, inAnHour, &log, nullptr);
    scheduler.addTask(hourly, "hourly");
    scheduler.addTask(anonymous, QString());

    QCOMPARE(scheduler.taskNamed("hourly"), hourly);
    QCOMPARE(scheduler.taskNamed(QString()), nullptr);
    QCOMPARE(scheduler.taskNamed("anonymous"), nullptr);
    scheduler.start(QThread::InheritPriority);

    scheduler.trigger("no such task");
    scheduler.trigger(QString());
    QTest::qWait(500);
    QCOMPARE(log.all().size(), 0);

    const qint64 triggeredAt = nowMs();
    scheduler.trigger("hourly");
    QTRY_COMPARE_WITH_TIMEOUT(log.count("hourly"), 1, 5000);
    QVERIFY(log.of("hourly").first().startMs - triggeredAt <= lateToleranceMs);
    QCOMPARE(log.count("anonymous"), 0);

    QCOMPARE(scheduler.taskNamed("hourly"), hourly);
}

void TestTaskScheduler::lookupNeverReachesReleasedTask()
{
    RunLog log;
    std::atomic<int> released {0};
    TestScheduler scheduler;
    auto *once
        = new ProbeTask("once", 0, QDateTime::currentDateTime().addMSecs(200), &log, &released);
    auto *periodic
        = new ProbeTask("periodic", 60, QDateTime::currentDateTime().addSecs(60), &log, &released);
    scheduler.addTask(once, "once");
    scheduler.addTask(periodic, "periodic");
    QCOMPARE(scheduler.taskNamed("once"), once);
    scheduler.start(QThread::InheritPriority);

    QTRY_COMPARE_WITH_TIMEOUT(log.count("once"), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(released.load(), 1, 5000);
    QCOMPARE(scheduler.taskNamed("once"), nullptr);
    scheduler.trigger("once"); // must not touch the released task
    QCOMPARE(scheduler.taskNamed("periodic"), periodic);

    scheduler.requestStop();
    QVERIFY(scheduler.wait(5000));
    QCOMPARE(released.load(), 2);
    QCOMPARE(scheduler.taskNamed("periodic"), nullptr);
}

void TestTaskScheduler::taskBodyMayQueueTasks()
{
    RunLog log;
    TestScheduler scheduler;
    auto *parent = new ProbeTask("parent", 0, QDateTime::currentDateTime(), &log, nullptr);
    TestScheduler *schedulerPtr = &scheduler;
    parent->body = [schedulerPtr, &log] {
        // The queue lock is not held while a body runs.
        schedulerPtr->addTask(
            new ProbeTask("child", 0, QDateTime::currentDateTime(), &log, nullptr), "child");
    };
    scheduler.addTask(parent, "parent");
    scheduler.start(QThread::InheritPriority);
    QTRY_COMPARE_WITH_TIMEOUT(log.count("child"), 1, 5000);
    QCOMPARE(log.order(), (QStringList {"parent", "child"}));
}

void TestTaskScheduler::taskLivesInSchedulerThread()
{
    RunLog log;
    std::atomic<QThread *> bodyThread {nullptr};
    std::atomic<QThread *> postedThread {nullptr};
    TestScheduler scheduler;
    auto *task = new ProbeTask("periodic", 1, QDateTime::currentDateTime(), &log, nullptr);
    task->body = [task, &bodyThread, &postedThread] {
        bodyThread = QThread::currentThread();
        // Events for the task are delivered by the scheduler's own event processing.
        QMetaObject::invokeMethod(
            task, [&postedThread] { postedThread = QThread::currentThread(); },
            Qt::QueuedConnection);
    };
    scheduler.addTask(task, task->name());
    QCOMPARE(task->thread(), &scheduler);
    scheduler.start(QThread::InheritPriority);

    QTRY_VERIFY_WITH_TIMEOUT(postedThread.load() != nullptr, 5000);
    QCOMPARE(bodyThread.load(), &scheduler);
    QCOMPARE(postedThread.load(), &scheduler);
}

void TestTaskScheduler::requestStopEndsThreadAndReleasesQueued_data()
{
    QTest::addColumn<int>("queuedTasks");
    QTest::addColumn<int>("delayBeforeStopMs");
    QTest::newRow("empty queue, stop at once") << 0 << 0;
    QTest::newRow("empty queue, stop while idle") << 0 << 300;
    QTest::newRow("tasks due later, stop at once") << 3 << 0;
    QTest::newRow("tasks due later, stop while waiting") << 3 << 300;
}

void TestTaskScheduler::requestStopEndsThreadAndReleasesQueued()
{
    QFETCH(int, queuedTasks);
    QFETCH(int, delayBeforeStopMs);

    // Several rounds, so that a stop request falling between the thread's check and its
    // wait would show as a thread that does not end.
    for (int round = 0; round < 10; ++round) {
        RunLog log;
        std::atomic<int> released {0};
        TestScheduler scheduler;
        for (int i = 0; i < queuedTasks; ++i) {
            const QString label = QStringLiteral("task%1").arg(i);
            scheduler.addTask(
                new ProbeTask(label, 3, QDateTime::currentDateTime().addSecs(60), &log, &released),
                label);
        }
        scheduler.start(QThread::InheritPriority);
        if (delayBeforeStopMs > 0)
            QTest::qWait(delayBeforeStopMs);
        scheduler.requestStop();
        QVERIFY2(scheduler.wait(3000), "the scheduler thread did not end");
        QCOMPARE(released.load(), queuedTasks);
        QCOMPARE(log.all().size(), 0);
        for (int i = 0; i < queuedTasks; ++i)
            QCOMPARE(scheduler.taskNamed(QStringLiteral("task%1").arg(i)), nullptr);
        scheduler.trigger("task0"); // does nothing once stopped
    }
}

void TestTaskScheduler::stopSeenInsideBatchReleasesTheRest()
{
    RunLog log;
    std::atomic<int> released {0};
    TestScheduler scheduler;
    const QDateTime due = QDateTime::currentDateTime().addMSecs(200);
    auto *stopper = new ProbeTask("stopper", 3, due, &log, &released);
    TestScheduler *schedulerPtr = &scheduler;
    stopper->body = [schedulerPtr] {
        schedulerPtr->requestStop();
    };
    scheduler.addTask(stopper, "stopper");
    scheduler.addTask(new ProbeTask("sameTime", 3, due, &log, &released), "sameTime");
    scheduler.start(QThread::InheritPriority);

    QVERIFY(scheduler.wait(5000));
    QCOMPARE(log.order(), QStringList {"stopper"});
    QCOMPARE(released.load(), 2);
}

void TestTaskScheduler::instanceIsOneObject()
{
    TarnovexTaskScheduler *seen[4] = {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&seen, i] { seen[i] = TarnovexTaskScheduler::instance(); });
    for (std::thread &thread : threads)
        thread.join();
    TarnovexTaskScheduler *scheduler = TarnovexTaskScheduler::instance();
    QVERIFY(scheduler);
    for (TarnovexTaskScheduler *other : seen)
        QCOMPARE(other, scheduler);
    QCOMPARE(scheduler->parent(), nullptr);
    QVERIFY(!scheduler->isRunning());
}

QTEST_GUILESS_MAIN(TestTaskScheduler)
#include "tst_taskscheduler.moc"

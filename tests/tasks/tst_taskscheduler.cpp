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

// Between the end of a body (as the log has it) and the scheduler's reading of the clock for
// the next run the thread does nothing else; this much of a hold-up right there is allowed.
constexpr qint64 rescheduleSlackMs = 700;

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
        qint64 scheduledMs; // the task's nextRun when it ran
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
        const qint64 scheduled = nextRun.toMSecsSinceEpoch();
        if (!bodyDurationsMs.isEmpty())
            QThread::msleep(static_cast<unsigned long>(bodyDurationsMs.takeFirst()));
        if (body)
            body();
        log->add({label, start, nowMs(), scheduled});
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

    QTRY_COMPARE_WITH_TIMEOUT(log.count("once"), 1, 20000);
    // Released while the scheduler goes on running, not only when its thread ends.
    QTRY_COMPARE_WITH_TIMEOUT(released.load(), 1, 20000);
    QVERIFY(scheduler.isRunning());
    QTest::qWait(500);
    QCOMPARE(log.count("once"), 1);
}

void TestTaskScheduler::periodicTaskKeepsPhase_data()
{
    QTest::addColumn<int>("interval"); // seconds
    QTest::addColumn<int>("firstRunOffsetMs"); // first run relative to now
    QTest::addColumn<QList<int>>("bodyDurationsMs");
    QTest::addColumn<int>("runs"); // runs to watch

    // The start times below (ms after the first run time) are those of a machine that keeps up;
    // where the scheduler thread is held up longer, later runs move to later periods by the
    // same rule, which is what the test checks.
    // 0, 1000, 2000, 3000
    QTest::newRow("first run now") << 1 << 0 << QList<int> {} << 4;
    // 1200, 2000, 3000, 4000
    QTest::newRow("first run in the past") << 1 << -1200 << QList<int> {} << 4;
    // A 3-second task whose first run takes 7 s: the periods at 3 s and 6 s are skipped,
    // the next run is at 9 s, then 12 s, with no burst of late runs: 0, 9000, 12000.
    QTest::newRow("slow run of 7 s every 3 s") << 3 << 0 << QList<int> {7000} << 3;
    // 0, 1000, 3000, 4000
    QTest::newRow("slow second run") << 1 << 0 << QList<int> {0, 1500} << 4;
}

void TestTaskScheduler::periodicTaskKeepsPhase()
{
    QFETCH(int, interval);
    QFETCH(int, firstRunOffsetMs);
    QFETCH(QList<int>, bodyDurationsMs);
    QFETCH(int, runs);

    RunLog log;
    TestScheduler scheduler;
    const QDateTime firstRun = QDateTime::currentDateTime().addMSecs(firstRunOffsetMs);
    auto *task = new ProbeTask("periodic", interval, firstRun, &log, nullptr);
    task->bodyDurationsMs = bodyDurationsMs;
    scheduler.addTask(task, task->name());
    scheduler.start(QThread::InheritPriority);

    const qint64 periodMs = qint64(interval) * 1000;
    QTRY_VERIFY_WITH_TIMEOUT(log.count("periodic") >= runs, (runs + 3) * periodMs + 30000);
    scheduler.requestStop();
    QVERIFY(scheduler.wait(20000));
    const QList<RunLog::Run> done = log.of("periodic");
    QVERIFY(done.size() >= runs);

    // The first run at its time (at once when that is past); every later one at the first
    // period boundary after the previous run ended: the phase is kept, a missed period is
    // skipped rather than made up, and no run starts early.
    const qint64 first = firstRun.toMSecsSinceEpoch();
    QCOMPARE(done.first().scheduledMs, first);
    for (int i = 0; i < done.size(); ++i) {
        const RunLog::Run &run = done.at(i);
        const QString what = QStringLiteral("run %1 due %2 ms after the first run time, started "
                                            "%3 ms after it")
                                 .arg(i)
                                 .arg(run.scheduledMs - first)
                                 .arg(run.startMs - first);
        QVERIFY2(run.startMs >= run.scheduledMs, qPrintable(what));
        if (i == 0)
            continue;
        const qint64 previousEnd = done.at(i - 1).endMs;
        QVERIFY2((run.scheduledMs - first) % periodMs == 0, qPrintable(what));
        QVERIFY2(run.scheduledMs > previousEnd, qPrintable(what));
        QVERIFY2(run.scheduledMs - periodMs <= previousEnd + rescheduleSlackMs,
                 qPrintable(what
                            + QStringLiteral(", the previous one ended %1 ms after it")
                                  .arg(previousEnd - first)));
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

    QTRY_COMPARE_WITH_TIMEOUT(log.all().size(), 5, 20000);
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

    // Made due at the moment of the trigger, not in an hour.
    const qint64 triggeredAt = nowMs();
    scheduler.trigger("hourly");
    const qint64 returnedAt = nowMs();
    QTRY_COMPARE_WITH_TIMEOUT(log.count("hourly"), 1, 20000);
    const RunLog::Run run = log.of("hourly").first();
    QVERIFY(run.scheduledMs >= triggeredAt && run.scheduledMs <= returnedAt);
    QVERIFY(run.startMs >= run.scheduledMs);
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

    QTRY_COMPARE_WITH_TIMEOUT(log.count("once"), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(released.load(), 1, 20000);
    QCOMPARE(scheduler.taskNamed("once"), nullptr);
    scheduler.trigger("once"); // must not touch the released task
    QCOMPARE(scheduler.taskNamed("periodic"), periodic);

    scheduler.requestStop();
    QVERIFY(scheduler.wait(20000));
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
    QTRY_COMPARE_WITH_TIMEOUT(log.count("child"), 1, 20000);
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

    QTRY_VERIFY_WITH_TIMEOUT(postedThread.load() != nullptr, 20000);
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
        QVERIFY2(scheduler.wait(20000), "the scheduler thread did not end");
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

    QVERIFY(scheduler.wait(20000));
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

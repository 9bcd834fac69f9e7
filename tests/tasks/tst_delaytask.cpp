#include "tarnovexdelaytask.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <atomic>
#include <vector>

namespace {
constexpr qint64 delayMs = 1000;
// Measured in the delay's own thread, from its start to its signal: only a pause of the wrong
// length (two seconds) or a thread kept from running for most of a second exceeds it.
constexpr qint64 toleranceMs = 900;
} // namespace

class TestDelayTask : public QObject
{
    Q_OBJECT
private slots:
    void signalsOnceAfterOneSecond_data();
    void signalsOnceAfterOneSecond();
};

void TestDelayTask::signalsOnceAfterOneSecond_data()
{
    QTest::addColumn<int>("tasks");
    QTest::newRow("one delay") << 1;
    QTest::newRow("two in a row") << 2;
}

void TestDelayTask::signalsOnceAfterOneSecond()
{
    QFETCH(int, tasks);

    struct Seen
    {
        QList<int> values;
        bool inReceiverThread = true;
        std::atomic<qint64> startedMs {-1}; // both written in the delay's thread
        std::atomic<qint64> emittedMs {-1};
    };
    std::vector<Seen> seen(static_cast<size_t>(tasks));
    QList<QPointer<TarnovexDelayTask>> delays;
    QElapsedTimer clock;
    clock.start();

    for (int i = 0; i < tasks; ++i) {
        auto *delay = new TarnovexDelayTask(nullptr);
        // As the file split wires it: queued to a receiver in this thread, deleted when done.
        connect(
            delay, &TarnovexDelayTask::delay_surgical, this,
            [&seen, i](int value) {
                seen[i].values.append(value);
                seen[i].inReceiverThread = seen[i].inReceiverThread
                    && QThread::currentThread() == QCoreApplication::instance()->thread();
            },
            Qt::QueuedConnection);
        // The pause itself, timed where it happens.
        connect(
            delay, &QThread::started, this,
            [&seen, &clock, i] { seen[i].startedMs = clock.elapsed(); }, Qt::DirectConnection);
        connect(
            delay, &TarnovexDelayTask::delay_surgical, this,
            [&seen, &clock, i] { seen[i].emittedMs = clock.elapsed(); }, Qt::DirectConnection);
        connect(delay, &QThread::finished, delay, &QObject::deleteLater);
        delays.append(delay);
        delay->start(QThread::InheritPriority);
    }

    for (int i = 0; i < tasks; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(delays.at(i).isNull(), 20000);
        QCOMPARE(seen.at(i).values, QList<int> {0});
    }
    QTest::qWait(300); // nothing more arrives
    for (int i = 0; i < tasks; ++i) {
        QCOMPARE(seen.at(i).values, QList<int> {0});
        QVERIFY(seen.at(i).inReceiverThread);
        QVERIFY(seen.at(i).startedMs >= 0);
        const qint64 after = seen.at(i).emittedMs - seen.at(i).startedMs;
        QVERIFY2(after >= delayMs - 5 && after <= delayMs + toleranceMs,
                 qPrintable(QStringLiteral("delay_surgical %1 ms after start").arg(after)));
    }
}

QTEST_GUILESS_MAIN(TestDelayTask)
#include "tst_delaytask.moc"

#include "tarnovexdelaytask.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

namespace {
constexpr qint64 delayMs = 1000;
constexpr qint64 toleranceMs = 1000; // a loaded two-core machine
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
        QList<qint64> atMs;
        bool inReceiverThread = true;
    };
    QList<Seen> seen(tasks);
    QList<QPointer<TarnovexDelayTask>> delays;
    QList<qint64> startedAt;
    QElapsedTimer clock;
    clock.start();

    for (int i = 0; i < tasks; ++i) {
        auto *delay = new TarnovexDelayTask(nullptr);
        // As the file split wires it: queued to a receiver in this thread, deleted when done.
        connect(
            delay, &TarnovexDelayTask::delay_surgical, this,
            [&seen, &clock, i](int value) {
                seen[i].values.append(value);
                seen[i].atMs.append(clock.elapsed());
                seen[i].inReceiverThread = seen[i].inReceiverThread
                    && QThread::currentThread() == QCoreApplication::instance()->thread();
            },
            Qt::QueuedConnection);
        connect(delay, &QThread::finished, delay, &QObject::deleteLater);
        delays.append(delay);
        startedAt.append(clock.elapsed());
        delay->start(QThread::InheritPriority);
    }

    for (int i = 0; i < tasks; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(delays.at(i).isNull(), 10000);
        QCOMPARE(seen.at(i).values, QList<int> {0});
    }
    QTest::qWait(300); // nothing more arrives
    for (int i = 0; i < tasks; ++i) {
        QCOMPARE(seen.at(i).values, QList<int> {0});
        QVERIFY(seen.at(i).inReceiverThread);
        const qint64 after = seen.at(i).atMs.first() - startedAt.at(i);
        QVERIFY2(after >= delayMs - 5 && after <= delayMs + toleranceMs,
                 qPrintable(QStringLiteral("delay_surgical %1 ms after start").arg(after)));
    }
}

QTEST_GUILESS_MAIN(TestDelayTask)
#include "tst_delaytask.moc"

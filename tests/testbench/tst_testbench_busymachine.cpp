// The busy machine: hogs that spin on exactly the CPUs this process is narrowed to, that every
// thread of this process (those made later too) shares with them, and that are gone with it.

#include "busymachine.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTextStream>

#include <thread>

using TestBench::BusyMachine;

namespace {

// utime + stime of a process, in clock ticks; -1 when it is gone (or a zombie).
qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (close < 0 || fields.size() < 13 || fields.at(0) == "Z")
        return -1;
    // After the name: state(0) ... utime(11) stime(12)
    return fields.at(11).toLongLong() + fields.at(12).toLongLong();
}

QList<int> threadCpus()
{
    return BusyMachine::allowedCpus(0);
}

} // namespace

class TestBusyMachine : public QObject
{
    Q_OBJECT

private slots:
    void hogsShareTheProgramsCpus_data();
    void hogsShareTheProgramsCpus();
    void hogsEndWithTheProcess();
};

void TestBusyMachine::hogsShareTheProgramsCpus_data()
{
    QTest::addColumn<int>("cores");
    QTest::addColumn<int>("hogsPerCore");
    QTest::newRow("two cores, two hogs each") << 2 << 2;
    QTest::newRow("one core, three hogs") << 1 << 3;
    QTest::newRow("every core, one hog each") << 0 << 1;
    QTest::newRow("two cores, pinned only") << 2 << 0;
}

void TestBusyMachine::hogsShareTheProgramsCpus()
{
    QFETCH(int, cores);
    QFETCH(int, hogsPerCore);
    const QList<int> before = threadCpus();
    if (before.isEmpty())
        QSKIP("no CPU affinity in this kernel or container");
    if (cores > 0 && before.size() < cores)
        QSKIP(qPrintable(QStringLiteral("this process may use %1 CPUs").arg(before.size())));
    QList<qint64> pids;
    {
        BusyMachine busy(cores, hogsPerCore);
        if (!busy.running())
            QSKIP(qPrintable(QStringLiteral("no busy machine here: ") + busy.whyNot()));
        const QList<int> cpus = busy.cpus();
        QCOMPARE(cpus.size(), cores > 0 ? qsizetype(cores) : before.size());
        for (int cpu : cpus)
            QVERIFY(before.contains(cpu));
        pids = busy.hogPids();
        QCOMPARE(pids.size(), cpus.size() * hogsPerCore);
        // This thread, a thread made before (the test's main thread is one of several), a
        // thread made now, and every hog: the same CPUs.
        QCOMPARE(threadCpus(), cpus);
        QList<int> inThread;
        std::thread([&inThread] { inThread = threadCpus(); }).join();
        QCOMPARE(inThread, cpus);
        for (qint64 pid : std::as_const(pids))
            QCOMPARE(BusyMachine::allowedCpus(pid), cpus);
        // They spin: each takes CPU time while this thread waits for it.
        for (qint64 pid : std::as_const(pids)) {
            const qint64 start = cpuTicks(pid);
            QVERIFY(start >= 0);
            QTRY_VERIFY_WITH_TIMEOUT(cpuTicks(pid) > start, 30000);
        }
    }
    // Gone, and this process has its CPUs back.
    for (qint64 pid : std::as_const(pids))
        QCOMPARE(cpuTicks(pid), qint64(-1));
    QCOMPARE(threadCpus(), before);
}

void TestBusyMachine::hogsEndWithTheProcess()
{
    // A test that dies (a crash, a time-out's SIGKILL) leaves no spinning process behind.
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-busy-machine")});
    QVERIFY(holder.waitForStarted(20000));
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.state() != QProcess::Running, 30000);
    const QByteArray line = holder.readLine().trimmed();
    if (line.startsWith("skip ")) {
        holder.kill();
        holder.waitForFinished(20000);
        QSKIP(line.constData());
    }
    QList<qint64> pids;
    for (const QByteArray &word : line.split(' ')) {
        if (word.toLongLong() > 0)
            pids << word.toLongLong();
    }
    QCOMPARE(pids.size(), 2);
    for (qint64 pid : std::as_const(pids))
        QVERIFY(cpuTicks(pid) >= 0);
    holder.kill(); // SIGKILL: nothing of the holder runs any more
    QVERIFY(holder.waitForFinished(20000));
    for (qint64 pid : std::as_const(pids))
        QTRY_COMPARE_WITH_TIMEOUT(cpuTicks(pid), qint64(-1), 20000);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--hold-busy-machine") == 0) {
        BusyMachine busy(1, 2);
        QTextStream out(stdout);
        if (!busy.running()) {
            out << "skip no busy machine here: " << busy.whyNot() << Qt::endl;
        } else {
            for (qint64 pid : busy.hogPids())
                out << pid << ' ';
            out << Qt::endl;
        }
        return app.exec(); // until killed
    }
    TestBusyMachine test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_testbench_busymachine.moc"

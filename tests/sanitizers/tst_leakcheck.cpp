// The exit-time leak check of the sanitizer build must survive the processes it checks.
//
// LeakSanitizer reads each live thread's dynamic thread-local blocks. With glibc 2.34 and
// later those come from malloc, and for a block that begins 16 bytes past a page boundary
// LeakSanitizer takes the allocator's chunk header before it for glibc's old TLS header and
// reads the range it makes up from it: the check itself dies ("Tracer caught signal 11",
// "LeakSanitizer has encountered a fatal error") and the test process fails after its tests
// passed. setup.sh turns that interception off (intercept_tls_get_addr=0); the blocks still
// count as roots, being allocations of the dynamic linker.
#include <QProcess>
#include <QTest>

class TestLeakCheck : public QObject
{
    Q_OBJECT
private slots:
    void survivesThreadLocalBlocks();
    void findsLeakBehindThreadLocalBlocks();
};

namespace {
struct Run
{
    int exitCode = -1;
    QString errors;
};

Run runChild(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral(THREADLOCAL_EXIT), arguments);
    Run run;
    if (!child.waitForFinished(90000)) {
        child.kill();
        child.waitForFinished();
        run.errors = QStringLiteral("did not finish");
        return run;
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.errors = QString::fromLocal8Bit(child.readAllStandardError());
    return run;
}
} // namespace

// 256 threads: blocks at that offset come in every run (16 threads did in 3 of 3).
void TestLeakCheck::survivesThreadLocalBlocks()
{
    const Run run = runChild({QStringLiteral(THREADLOCAL_MODULE), QStringLiteral("256")},
                             QProcessEnvironment::systemEnvironment());
    QVERIFY2(!run.errors.contains(QLatin1String("LeakSanitizer has encountered a fatal error")),
             qPrintable(run.errors.left(2000)));
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors.left(2000)));
}

// The setting must not blind the check: a block no longer held anywhere is still reported.
void TestLeakCheck::findsLeakBehindThreadLocalBlocks()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNOVEX_THREADLOCAL_DROP"), QStringLiteral("1"));
    const Run run
        = runChild({QStringLiteral(THREADLOCAL_MODULE), QStringLiteral("256")}, environment);
    QVERIFY2(run.errors.contains(QLatin1String("Direct leak of 25600 byte(s) in 256 object(s)")),
             qPrintable(run.errors.left(2000)));
}

QTEST_GUILESS_MAIN(TestLeakCheck)
#include "tst_leakcheck.moc"

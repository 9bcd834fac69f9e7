/*
 * Runs the probe program as real processes that share a key, since one process cannot play two
 * instances. The cases judge a probe by its printed lines and its exit code: the first line tells
 * whether it became primary, and a serving probe prints the message it received as its second.
 * init gives each case a fresh key and cleanup ends whatever the case started.
 */
#include "tarnovexsingleapplication.h"

#include <QtTest>

#include <unistd.h>

// Each case uses its own key so that cases never see each other's instance.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondInstanceWakesFirst();
    void aloneNobodyAnswers();
    void crashedInstanceIsTakenOver();
    void channelIsPrivateToUser();

private:
    QProcess *startProbe(const QString &mode);
    static QByteArray firstLine(QProcess *p);

    QString key;
    QList<QProcess *> probes;
};

void TestSingleInstance::init()
{
    key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Also runs after a failed check, so a probe that is still serving does not outlive its case.
void TestSingleInstance::cleanup()
{
    for (QProcess *p : probes) {
        p->kill();
        p->waitForFinished(5000);
        delete p;
    }
    probes.clear();
}

QProcess *TestSingleInstance::startProbe(const QString &mode)
{
    auto *p = new QProcess;
    probes << p;
    // The probe's errors go to the test's own output, while its standard output stays readable for
    // firstLine.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral(PROBE_EXECUTABLE), {key, mode});
    return p;
}

// Returns the next unread line, so a second call on the same probe gives its second line. Waits up
// to 20 s in steps of 100 ms for a complete line.
QByteArray TestSingleInstance::firstLine(QProcess *p)
{
    QDeadlineTimer deadline(20000);
    while (!p->canReadLine() && !deadline.hasExpired())
        p->waitForReadyRead(100);
    return p->readLine().trimmed();
}

void TestSingleInstance::secondInstanceWakesFirst()
{
    QProcess *first = startProbe(QStringLiteral("serve"));
    // The probe prints this once it holds the instance, so waiting for it ensures that the second
    // one really comes second.
    QCOMPARE(firstLine(first), QByteArray("primary"));

    QProcess *second = startProbe(QStringLiteral("send"));
    QVERIFY(second->waitForFinished(20000));
    QCOMPARE(firstLine(second), QByteArray("secondary"));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    QVERIFY(first->waitForFinished(20000));
    QCOMPARE(firstLine(first), QByteArray("got:Wake up!"));
    QCOMPARE(first->exitCode(), 0);
}

void TestSingleInstance::aloneNobodyAnswers()
{
    QProcess *alone = startProbe(QStringLiteral("send"));
    QVERIFY(alone->waitForFinished(20000));
    QCOMPARE(firstLine(alone), QByteArray("primary"));
    // The probe's code for a message that nobody received.
    QCOMPARE(alone->exitCode(), 3);
}

void TestSingleInstance::crashedInstanceIsTakenOver()
{
    QProcess *crashed = startProbe(QStringLiteral("crash"));
    QVERIFY(crashed->waitForFinished(20000));
    QCOMPARE(firstLine(crashed), QByteArray("primary"));
    // abort ends the process by a signal, so no destructor gets to tidy up.
    QCOMPARE(crashed->exitStatus(), QProcess::CrashExit);
    // It left its lock and its socket behind.
    QVERIFY(QFileInfo::exists(TarnovexSingleApplication::lockFilePath(key)));
    QVERIFY(QFileInfo::exists(TarnovexSingleApplication::serverName(key)));

    QProcess *next = startProbe(QStringLiteral("serve"));
    // The leftovers must not make the new process secondary, and the message sent below shows that
    // its channel works as well.
    QCOMPARE(firstLine(next), QByteArray("primary"));
    QProcess *waker = startProbe(QStringLiteral("send"));
    QVERIFY(waker->waitForFinished(20000));
    QCOMPARE(waker->exitCode(), 0);
    QVERIFY(next->waitForFinished(20000));
    QCOMPARE(firstLine(next), QByteArray("got:Wake up!"));
}

void TestSingleInstance::channelIsPrivateToUser()
{
    QProcess *first = startProbe(QStringLiteral("serve"));
    QCOMPARE(firstLine(first), QByteArray("primary"));
    const QFileInfo socket(TarnovexSingleApplication::serverName(key));
    QVERIFY(socket.exists());
    const QFileInfo folder(socket.path());
    QCOMPARE(folder.ownerId(), uint(getuid()));
    // Any single group or other bit fails the checks: a folder with mode 0700 passes, one with
    // 0750 does not.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QVERIFY2(!(folder.permissions() & others), qPrintable(folder.path()));
    QVERIFY(!(socket.permissions() & others));
}

// A core application without a GUI is enough for QProcess, so no display is needed.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"

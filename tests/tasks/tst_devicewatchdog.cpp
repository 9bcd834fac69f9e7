/*
 * Checks which camera changes a watchdog run reports, and in what order, using cameras that the
 * test bench plugs and unplugs. A case changes the cameras, waits until the platform's list shows
 * the change, lets the watchdog run and compares the signals gathered in a SignalLog. The wait
 * comes before the run because a run reports only what differs from the run before it. Where a
 * case calls run() itself, the log is filled by the time the call returns; the last case leaves
 * the runs to a scheduler thread and has to wait for queued signals.
 */
#include "cameraselection.h"
#include "tarnovexdevicewatchdogtask.h"
#include "tarnovextaskscheduler.h"
#include "testbench.h"

#include <QMediaDevices>
#include <QMetaType>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>

namespace {

// The signals of one watchdog, in the order they arrived.
class SignalLog : public QObject
{
public:
    struct Entry
    {
        QString signal; // "dropped" or "connected"
        QList<QCameraDevice> devices;
        // The thread the receiving lambda ran in, not the one that emitted the signal.
        bool inGuiThread;
    };

    // With the log as context object the connection type is chosen at each emission: direct when
    // run() is called in the log's own thread, queued when the scheduler thread emits. The entries
    // are therefore touched in the log's thread alone and need no mutex.
    explicit SignalLog(TarnovexDeviceWatchDogTask *watchDog)
    {
        connect(watchDog, &TarnovexDeviceWatchDogTask::dropped, this,
                [this](const QList<QCameraDevice> &devices) { add("dropped", devices); });
        connect(watchDog, &TarnovexDeviceWatchDogTask::connected, this,
                [this](const QList<QCameraDevice> &devices) { add("connected", devices); });
    }

    QList<Entry> entries;

private:
    void add(const QString &signal, const QList<QCameraDevice> &devices)
    {
        entries.append(
            {signal, devices, QThread::currentThread() == QCoreApplication::instance()->thread()});
    }
};

QStringList descriptions(const QList<QCameraDevice> &devices)
{
    QStringList result;
    for (const QCameraDevice &device : devices)
        result.append(device.description());
    return result;
}

// The accepted inputs as the platform lists them.
QList<QCameraDevice> acceptedInputs()
{
    QList<QCameraDevice> result;
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (const QCameraDevice &input : inputs) {
        // Filtering keeps the platform's order, so the result can be compared with a signal's
        // device list element by element.
        if (isAcceptedCamera(input, watchDogAcceptedCameraNames()))
            result.append(input);
    }
    return result;
}

// The public constructor and destructor let a case keep its own scheduler on the stack instead of
// using the shared instance().
class TestScheduler : public TarnovexTaskScheduler
{
public:
    TestScheduler() = default;
    ~TestScheduler() override = default;
};

} // namespace

class TestDeviceWatchDog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void identity();
    void acceptedRule_data();
    void acceptedRule();
    void twoNewCamerasInOneSignal();
    void droppedComesBeforeConnected();
    void noAcceptedCameraAtStart();
    void emptyListDropsEveryKnownCamera();
    void runsOnTheScheduler();

private:
    QString plug(const QString &description);
    void unplug(const QString &id, const QString &description);
};

void TestDeviceWatchDog::initTestCase()
{
    // A skip in initTestCase() skips all the test functions, not just this one.
    if (!TestBench::available())
        QSKIP("needs the test bench (tarnovex-bench)");
}

// Runs before each test function and each data row, so a case may end, or fail, with cameras still
// plugged in.
void TestDeviceWatchDog::init()
{
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0));
}

// Returns the bench's id for the camera, or an empty string when plugging failed or the camera did
// not appear in the platform's list. Callers check for the empty string, as QVERIFY cannot be used
// in a function that returns a value.
QString TestDeviceWatchDog::plug(const QString &description)
{
    const QString id = TestBench::plugCamera(description);
    if (id.isEmpty() || !TestBench::waitForVideoInput(description))
        return {};
    return id;
}

void TestDeviceWatchDog::unplug(const QString &id, const QString &description)
{
    TestBench::unplugCamera(id);
    // A failure here returns from this helper only; the test is marked as failed, but the caller
    // goes on.
    QVERIFY(TestBench::waitForVideoInput(description, false));
}

void TestDeviceWatchDog::identity()
{
    TarnovexDeviceWatchDogTask watchDog(3, QDateTime::currentDateTime());
    QCOMPARE(watchDog.name(), QStringLiteral("DeviceWatchDogTask"));
    // Compares addresses, not text: both instances have to return a reference to the same string.
    QCOMPARE(&watchDog.name(), &TarnovexDeviceWatchDogTask(3, QDateTime()).name());
    QCOMPARE(watchDog.objectName(), QStringLiteral("DeviceWatchDogTask"));
    QCOMPARE(watchDog.interval, 3);
    // Connections made by signature with the older camera list name resolve to the same type.
    QCOMPARE(QMetaType::fromName("QList<QCameraInfo>"),
             QMetaType::fromType<QList<QCameraDevice>>());
}

void TestDeviceWatchDog::acceptedRule_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("accepted name") << "Tarnovex QHD Camera" << true;
    QTest::newRow("another accepted name") << "Kelvane HD Web Camera" << true;
    // The accepted name is the first 28 characters, "Tarnovex High Definition Mic"; the 9
    // characters after it do not matter for a name of that length.
    QTest::newRow("28-character name with more after it")
        << "Tarnovex High Definition Mic Camera 2" << true;
    QTest::newRow("28-character name with (2)") << "USB Widesight Digital Camera (2)" << true;
    // The name before the suffix has 23 characters, and at that length the whole description has
    // to match, so " (2)" rules it out.
    QTest::newRow("short name with (2)") << "Tarnovex Full HD Camera (2)" << false;
    QTest::newRow("letter case differs") << "tarnovex qhd camera" << false;
    QTest::newRow("28-character name in capitals") << "TARNOVEX HIGH DEFINITION MIC" << false;
    QTest::newRow("unrelated camera") << "Integrated Webcam" << false;
}

void TestDeviceWatchDog::acceptedRule()
{
    QFETCH(QString, description);
    QFETCH(bool, accepted);

    TarnovexDeviceWatchDogTask watchDog(3, QDateTime::currentDateTime());
    SignalLog log(&watchDog);
    const QString id = plug(description);
    QVERIFY(!id.isEmpty());

    // Nothing is known before the first run, so an accepted camera already plugged in counts as
    // new.
    watchDog.run();
    if (accepted) {
        QCOMPARE(log.entries.size(), 1);
        QCOMPARE(log.entries.at(0).signal, QStringLiteral("connected"));
        QCOMPARE(descriptions(log.entries.at(0).devices), QStringList {description});
    } else {
        // A rejected camera gives no signal at all, not one with an empty list.
        QCOMPARE(log.entries.size(), 0);
    }

    unplug(id, description);
    log.entries.clear();
    watchDog.run();
    if (accepted) {
        QCOMPARE(log.entries.size(), 1);
        QCOMPARE(log.entries.at(0).signal, QStringLiteral("dropped"));
        // The camera is no longer listed by now, so its description has to come from what the
        // earlier run kept.
        QCOMPARE(descriptions(log.entries.at(0).devices), QStringList {description});
    } else {
        QCOMPARE(log.entries.size(), 0);
    }
}

void TestDeviceWatchDog::twoNewCamerasInOneSignal()
{
    TarnovexDeviceWatchDogTask watchDog(3, QDateTime::currentDateTime());
    SignalLog log(&watchDog);
    watchDog.run();
    QCOMPARE(log.entries.size(), 0);

    QVERIFY(!plug("Tarnovex QHD Camera").isEmpty());
    QVERIFY(!plug("Integrated Webcam").isEmpty());
    QVERIFY(!plug("Kelvane HD Web Camera").isEmpty());
    const QList<QCameraDevice> expected = acceptedInputs();
    // Three cameras are plugged in, but "Integrated Webcam" is not accepted.
    QCOMPARE(expected.size(), 2);

    watchDog.run();
    QCOMPARE(log.entries.size(), 1);
    QCOMPARE(log.entries.at(0).signal, QStringLiteral("connected"));
    QCOMPARE(log.entries.at(0).devices, expected); // in the platform's order

    log.entries.clear();
    watchDog.run(); // nothing changed
    QCOMPARE(log.entries.size(), 0);
}

void TestDeviceWatchDog::droppedComesBeforeConnected()
{
    TarnovexDeviceWatchDogTask watchDog(3, QDateTime::currentDateTime());
    SignalLog log(&watchDog);
    const QString first = plug("Tarnovex QHD Camera");
    QVERIFY(!first.isEmpty());
    watchDog.run();
    QCOMPARE(log.entries.size(), 1);
    const QList<QCameraDevice> firstDevice = log.entries.at(0).devices;

    // Between two runs one camera goes and another comes.
    TestBench::unplugCamera(first);
    QVERIFY(!plug("Tarnovex Full HD Camera").isEmpty());
    // Both changes have to be in the list before the run; otherwise it could see just one of them
    // and send a single signal.
    QVERIFY(TestBench::waitForVideoInput("Tarnovex QHD Camera", false));
    log.entries.clear();
    watchDog.run();

    QCOMPARE(log.entries.size(), 2);
    QCOMPARE(log.entries.at(0).signal, QStringLiteral("dropped"));
    QCOMPARE(log.entries.at(0).devices, firstDevice);
    QCOMPARE(log.entries.at(1).signal, QStringLiteral("connected"));
    QCOMPARE(descriptions(log.entries.at(1).devices), QStringList {"Tarnovex Full HD Camera"});
}

void TestDeviceWatchDog::noAcceptedCameraAtStart()
{
    QVERIFY(!plug("Integrated Webcam").isEmpty());
    QVERIFY(!plug("Tarnovex QHD Camera (2)").isEmpty());
    TarnovexDeviceWatchDogTask watchDog(3, QDateTime::currentDateTime());
    SignalLog log(&watchDog);
    watchDog.run();
    // The second run compares with what the first one remembered, and a rejected camera must not
    // show up there either.
    watchDog.run();
    QCOMPARE(log.entries.size(), 0);
}

void TestDeviceWatchDog::emptyListDropsEveryKnownCamera()
{
    TarnovexDeviceWatchDogTask watchDog(3, QDateTime::currentDateTime());
    SignalLog log(&watchDog);
    QVERIFY(!plug("Tarnovex QHD Camera").isEmpty());
    QVERIFY(!plug("USB Widesight Digital Camera").isEmpty());
    watchDog.run();
    QCOMPARE(log.entries.size(), 1);
    const QList<QCameraDevice> known = log.entries.at(0).devices;
    QCOMPARE(known.size(), 2);

    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0));
    log.entries.clear();
    watchDog.run();
    QCOMPARE(log.entries.size(), 1);
    QCOMPARE(log.entries.at(0).signal, QStringLiteral("dropped"));
    // One signal carries both cameras, in the order in which they were reported as connected.
    QCOMPARE(log.entries.at(0).devices, known);
}

void TestDeviceWatchDog::runsOnTheScheduler()
{
    // As the main window sets it up: every 3 s from now, signals queued to the GUI thread.
    QVERIFY(!plug("Tarnovex QHD Camera").isEmpty());
    const QDateTime start = QDateTime::currentDateTime();
    // Once added, the task is released by the scheduler when its thread stops, so the pointer must
    // not be used after requestStop().
    auto *watchDog = new TarnovexDeviceWatchDogTask(3, start);
    SignalLog log(watchDog);
    // The time each reporting run was due, noted in the scheduler thread as it signals.
    QMutex dueMutex;
    // Declared before the scheduler, like the mutex, so that both outlive it: the lambda below
    // holds references to them.
    QList<QDateTime> due;
    const auto noteDue = [watchDog, &dueMutex, &due] {
        QMutexLocker locker(&dueMutex);
        due.append(watchDog->nextRun);
    };
    // The direct connection makes noteDue run inside the emitting run, while nextRun still holds
    // the time that run was due. A queued call could read it after it had moved on to the next
    // period.
    connect(watchDog, &TarnovexDeviceWatchDogTask::dropped, watchDog, noteDue,
            Qt::DirectConnection);
    connect(watchDog, &TarnovexDeviceWatchDogTask::connected, watchDog, noteDue,
            Qt::DirectConnection);
    TestScheduler scheduler;
    scheduler.addTask(watchDog, watchDog->name());
    scheduler.start(QThread::InheritPriority);

    // The first run is due at once and reports the camera present at start.
    QTRY_COMPARE_WITH_TIMEOUT(log.entries.size(), 1, 20000);
    QCOMPARE(log.entries.at(0).signal, QStringLiteral("connected"));
    QCOMPARE(descriptions(log.entries.at(0).devices), QStringList {"Tarnovex QHD Camera"});
    QVERIFY(log.entries.at(0).inGuiThread);

    // One camera goes and another comes, both at once for the virtual camera's next look.
    TestBench::unplugAllCameras();
    TestBench::plugCamera("Tarnovex Full HD Camera");
    QVERIFY(TestBench::waitForVideoInput("Tarnovex Full HD Camera"));
    QVERIFY(TestBench::waitForVideoInput("Tarnovex QHD Camera", false));

    // A later run (the next one, when the changes were in the list by then) reports both
    // changes, dropped first.
    QTRY_VERIFY_WITH_TIMEOUT(log.entries.size() >= 3, 30000);
    // One entry from the first run and one for each of the two changes; runs that find nothing new
    // add none.
    QCOMPARE(log.entries.size(), 3);
    QCOMPARE(log.entries.at(1).signal, QStringLiteral("dropped"));
    QCOMPARE(descriptions(log.entries.at(1).devices), QStringList {"Tarnovex QHD Camera"});
    QCOMPARE(log.entries.at(2).signal, QStringLiteral("connected"));
    QCOMPARE(descriptions(log.entries.at(2).devices), QStringList {"Tarnovex Full HD Camera"});
    QVERIFY(log.entries.at(1).inGuiThread && log.entries.at(2).inGuiThread);
    scheduler.requestStop();
    QVERIFY(scheduler.wait(20000));

    // The first report came from the run due at once, the later ones from runs on the 3-second
    // grid after it.
    QMutexLocker locker(&dueMutex);
    // There is one due time per signal, not per run: when one run reports both changes its time
    // appears twice, as in 0, 3000 and 3000 ms after the start.
    QCOMPARE(due.size(), 3);
    QCOMPARE(due.at(0), start);
    for (int i = 1; i < 3; ++i) {
        const qint64 sinceFirstRun = start.msecsTo(due.at(i));
        // The lower bound is needed because 0 also divides evenly by 3000: a change reported by
        // the first run would otherwise pass. A run due at 6000 ms is as good as one at 3000 ms.
        QVERIFY2(sinceFirstRun >= 3000 && sinceFirstRun % 3000 == 0,
                 qPrintable(QStringLiteral("report %1 from the run due %2 ms after the first")
                                .arg(i)
                                .arg(sinceFirstRun)));
    }
}

QTEST_MAIN(TestDeviceWatchDog)
#include "tst_devicewatchdog.moc"

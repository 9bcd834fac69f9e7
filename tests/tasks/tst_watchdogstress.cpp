#include "cameraselection.h"
#include "tarnovexdevicewatchdogtask.h"
#include "tarnovextaskscheduler.h"
#include "testbench.h"

#include <QMediaDevices>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

// Cameras plugged and pulled out as fast as the virtual camera follows, while the watchdog runs
// on the scheduler thread many times a second. Built with a sanitizer this shows whether the
// watchdog's reads of the device list race with the GUI thread's updates; in any build the
// reports must tell a consistent story.

namespace {

class TestScheduler : public TarnovexTaskScheduler
{
public:
    TestScheduler() = default;
    ~TestScheduler() override = default;
};

// Replays the watchdog's reports in the GUI thread and notes every report that does not fit
// the cameras known so far.
class Replay : public QObject
{
public:
    explicit Replay(TarnovexDeviceWatchDogTask *watchDog)
    {
        connect(watchDog, &TarnovexDeviceWatchDogTask::dropped, this,
                [this](const QList<QCameraDevice> &devices) {
                    ++droppedSignals;
                    if (devices.isEmpty())
                        faults.append(QStringLiteral("empty dropped"));
                    for (const QCameraDevice &device : devices) {
                        if (!known.removeOne(device))
                            faults.append("dropped unknown " + device.description());
                    }
                });
        connect(watchDog, &TarnovexDeviceWatchDogTask::connected, this,
                [this](const QList<QCameraDevice> &devices) {
                    ++connectedSignals;
                    if (devices.isEmpty())
                        faults.append(QStringLiteral("empty connected"));
                    for (const QCameraDevice &device : devices) {
                        if (known.contains(device))
                            faults.append("connected twice " + device.description());
                        if (!isAcceptedCamera(device, watchDogAcceptedCameraNames()))
                            faults.append("connected unaccepted " + device.description());
                        known.append(device);
                    }
                });
    }

    QStringList knownDescriptions() const
    {
        QStringList result;
        for (const QCameraDevice &device : known)
            result.append(device.description());
        result.sort();
        return result;
    }

    QList<QCameraDevice> known;
    QStringList faults;
    int droppedSignals = 0;
    int connectedSignals = 0;
};

int cycleCount()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("TARNOVEX_STRESS_CYCLES", &ok);
    return ok && fromEnvironment > 0 ? fromEnvironment : 300;
}

} // namespace

class TestWatchDogStress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void plugAndUnplugWhileRunning();
};

void TestWatchDogStress::initTestCase()
{
    if (!TestBench::available())
        QSKIP("needs the test bench (tarnovex-bench)");
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0));
}

void TestWatchDogStress::plugAndUnplugWhileRunning()
{
    const QStringList slotNames {"Tarnovex QHD Camera", "Kelvane HD Web Camera",
                                 "Tarnovex High Definition Mic 2", "Integrated Webcam",
                                 "USB Widesight Digital Camera"};
    const int cycles = cycleCount();

    auto *watchDog = new TarnovexDeviceWatchDogTask(1, QDateTime::currentDateTime());
    Replay replay(watchDog);
    TestScheduler scheduler;
    scheduler.addTask(watchDog, watchDog->name());
    scheduler.start(QThread::InheritPriority);

    // Runs the watchdog again and again, besides its own period.
    std::atomic<bool> stopTriggering {false};
    std::thread triggering([&scheduler, &stopTriggering] {
        while (!stopTriggering) {
            scheduler.trigger(QStringLiteral("DeviceWatchDogTask"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Also when a check below fails and returns early.
    const auto joinTriggering = qScopeGuard([&stopTriggering, &triggering] {
        stopTriggering = true;
        if (triggering.joinable())
            triggering.join();
    });

    // The accepted cameras plugged now, as the watchdog should come to know them.
    QList<QString> plugged(slotNames.size());
    const auto acceptedPlugged = [&slotNames, &plugged] {
        QStringList result;
        for (int slot = 0; slot < slotNames.size(); ++slot) {
            if (!plugged.at(slot).isEmpty()
                && isAcceptedCameraDescription(slotNames.at(slot), watchDogAcceptedCameraNames()))
                result.append(slotNames.at(slot));
        }
        result.sort();
        return result;
    };
    // From time to time the churn stops until the watchdog has caught up with it; between two
    // such points where cameras came (or went) it must have reported at least once.
    QStringList atCheckpoint;
    int checkpointsWithNew = 0;
    int checkpointsWithGone = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const int slot = cycle % slotNames.size();
        if (plugged.at(slot).isEmpty()) {
            plugged[slot] = TestBench::plugCamera(slotNames.at(slot));
            QVERIFY(!plugged.at(slot).isEmpty());
        } else {
            TestBench::unplugCamera(plugged.at(slot));
            plugged[slot].clear();
        }
        if (cycle % 14 == 13) {
            const QStringList now = acceptedPlugged();
            QTRY_COMPARE_WITH_TIMEOUT(replay.knownDescriptions(), now, 30000);
            checkpointsWithNew += std::any_of(now.cbegin(), now.cend(), [&](const QString &d) {
                return !atCheckpoint.contains(d);
            });
            checkpointsWithGone += std::any_of(atCheckpoint.cbegin(), atCheckpoint.cend(),
                                               [&](const QString &d) { return !now.contains(d); });
            atCheckpoint = now;
        } else {
            // The GUI thread takes in the device monitor's reports meanwhile.
            QTest::qWait(cycle % 7 == 0 ? 150 : 30);
        }
    }

    // Everything out: the watchdog ends with nothing known.
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0));
    QTRY_VERIFY_WITH_TIMEOUT(replay.known.isEmpty(), 30000);

    // Two accepted cameras in: exactly those are known.
    TestBench::plugCamera("Tarnovex Full HD Camera");
    TestBench::plugCamera("Tarnovex QHD Camera");
    QVERIFY(TestBench::waitForVideoInputs(2));
    QTRY_COMPARE_WITH_TIMEOUT(replay.knownDescriptions(),
                              (QStringList {"Tarnovex Full HD Camera", "Tarnovex QHD Camera"}),
                              30000);

    stopTriggering = true;
    triggering.join();
    scheduler.requestStop();
    QVERIFY(scheduler.wait(20000));

    qDebug() << "cycles" << cycles << "connected signals" << replay.connectedSignals
             << "dropped signals" << replay.droppedSignals << "checkpoints with new cameras"
             << checkpointsWithNew << "with cameras gone" << checkpointsWithGone;
    QVERIFY2(replay.faults.isEmpty(), qPrintable(replay.faults.join(QStringLiteral("; "))));
    // The churn was seen, not slept through: the final plug-in (two cameras after none) and the
    // pull-out before it come on top of the checkpoints.
    QVERIFY(checkpointsWithNew > 0 && checkpointsWithGone > 0);
    QVERIFY(replay.connectedSignals >= checkpointsWithNew + 1);
    QVERIFY(replay.droppedSignals >= checkpointsWithGone);
}

QTEST_MAIN(TestWatchDogStress)
#include "tst_watchdogstress.moc"

/*
 * Turns a polled camera list into change reports: each run hands the shared snapshot and the
 * remembered cameras to updateAcceptedCameras() and emits a signal only for a non-empty result,
 * losses before arrivals.
 */
#include "tarnovexdevicewatchdogtask.h"

#include "cameraselection.h"
#include "tarnovexvideoinputsnapshot.h"

#include <QMetaType>

namespace {
const QString watchDogName = QStringLiteral("DeviceWatchDogTask");

// The static initialiser registers the alias on the first call only, however many tasks are built.
void registerCameraListAlias()
{
    // The older name of the camera list type, so that connections made by signature resolve.
    static const int aliased = qRegisterMetaType<QList<QCameraDevice>>("QList<QCameraInfo>");
    Q_UNUSED(aliased);
}
} // namespace

TarnovexDeviceWatchDogTask::TarnovexDeviceWatchDogTask(int interval, const QDateTime &firstRun,
                                                       QObject *parent)
    : TarnovexScheduledTask(interval, firstRun, parent)
    , acceptedNames(watchDogAcceptedCameraNames())
{
    setObjectName(watchDogName);
    registerCameraListAlias();
    // Creates the snapshot in the constructing thread, since run() executes on the scheduler
    // thread.
    TarnovexVideoInputSnapshot::instance();
}

const QString &TarnovexDeviceWatchDogTask::name() const
{
    return watchDogName;
}

void TarnovexDeviceWatchDogTask::run()
{
    const AcceptedCameraChanges changes = updateAcceptedCameras(
        knownDevices, TarnovexVideoInputSnapshot::instance()->videoInputs(), acceptedNames);
    if (!changes.gone.isEmpty())
        emit dropped(changes.gone);
    if (!changes.appeared.isEmpty())
        emit connected(changes.appeared);
}

#include "tarnovexdevicewatchdogtask.h"

#include "cameraselection.h"
#include "tarnovexvideoinputsnapshot.h"

#include <QMetaType>

namespace {
const QString watchDogName = QStringLiteral("DeviceWatchDogTask");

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
    TarnovexVideoInputSnapshot::instance();
}

const QString &TarnovexDeviceWatchDogTask::name() const
{
    return watchDogName;
}

void TarnovexDeviceWatchDogTask::run()
{
    QList<QCameraDevice> gone = knownDevices;
    QList<QCameraDevice> appeared;

    const QList<QCameraDevice> inputs = TarnovexVideoInputSnapshot::instance()->videoInputs();
    for (const QCameraDevice &input : inputs) {
        if (!isAcceptedCamera(input, acceptedNames))
            continue;
        const int stillThere = gone.indexOf(input);
        if (stillThere >= 0) {
            gone.removeAt(stillThere);
            continue;
        }
        appeared.append(input);
        knownDevices.append(input);
    }
    for (const QCameraDevice &device : std::as_const(gone))
        knownDevices.removeOne(device);

    if (!gone.isEmpty())
        emit dropped(gone);
    if (!appeared.isEmpty())
        emit connected(appeared);
}

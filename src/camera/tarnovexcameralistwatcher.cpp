#include "tarnovexcameralistwatcher.h"

#include "cameraselection.h"

#include <QMediaDevices>

TarnovexCameraListWatcher::TarnovexCameraListWatcher(const QStringList &acceptedNames,
                                                     QObject *parent)
    : QObject(parent)
    , mediaDevices(new QMediaDevices(this))
    , acceptedNames(acceptedNames)
{
    updateAcceptedCameras(knownDevices, QMediaDevices::videoInputs(), acceptedNames);
    // Queued: the window opens or tears down cameras from the report, which must not run
    // inside the back end's own update of its device list.
    connect(mediaDevices, &QMediaDevices::videoInputsChanged, this,
            &TarnovexCameraListWatcher::look, Qt::QueuedConnection);
}

void TarnovexCameraListWatcher::look()
{
    const AcceptedCameraChanges changes
        = updateAcceptedCameras(knownDevices, QMediaDevices::videoInputs(), acceptedNames);
    // As the watchdog reports: the cameras that went before those that came.
    if (!changes.gone.isEmpty())
        emit dropped(changes.gone);
    if (!changes.appeared.isEmpty())
        emit connected(changes.appeared);
}

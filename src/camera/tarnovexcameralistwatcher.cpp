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
    connect(mediaDevices, &QMediaDevices::videoInputsChanged, this,
            &TarnovexCameraListWatcher::look);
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

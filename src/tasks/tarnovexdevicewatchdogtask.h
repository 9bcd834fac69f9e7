#pragma once

#include "tarnovexscheduledtask.h"

#include <QCameraDevice>
#include <QList>
#include <QStringList>

// Every few seconds on the scheduler thread: compares the accepted cameras present with those
// of the previous run and reports the ones that went (dropped) and came (connected).
class TarnovexDeviceWatchDogTask : public TarnovexScheduledTask
{
    Q_OBJECT
public:
    // Construct in the GUI thread: it starts the copy of the video input list it reads.
    TarnovexDeviceWatchDogTask(int interval, const QDateTime &firstRun, QObject *parent = nullptr);

    const QString &name() const override; // "DeviceWatchDogTask"
    void run() override;

signals:
    void dropped(QList<QCameraDevice> devices);
    void connected(QList<QCameraDevice> devices);

private:
    QStringList acceptedNames; // accepted camera descriptions
    QList<QCameraDevice> knownDevices; // accepted cameras seen at the previous run
};

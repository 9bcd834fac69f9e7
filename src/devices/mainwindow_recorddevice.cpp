#include "mainwindow.h"

#include "tarnovexrecorddevicedialog.h"

#include <QAction>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPushButton>

void MainWindow::connectRecordDeviceDialog()
{
    connect(recordDeviceAction, &QAction::triggered, this, &MainWindow::videoSettings);
}

void MainWindow::videoSettings()
{
    if (!mediaRecorder)
        return;
    if (!recordDeviceDialog) {
        QStringList cameras;
        for (const QCameraDevice &device : std::as_const(availableCameras))
            cameras.append(device.description());
        QStringList microphones;
        const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
        for (const QAudioDevice &device : inputs)
            microphones.append(device.description());
        recordDeviceDialog = new TarnovexRecordDeviceDialog(
            recordDeviceEntries(currentCameraDevice.description(), cameras),
            recordDeviceEntries(audioInputDevice.description(), microphones), this);
        connect(recordDeviceDialog->applyButton(), &QPushButton::clicked, this,
                &MainWindow::updateCurrentMediaDevice);
        connect(recordDeviceDialog->defaultButton(), &QPushButton::clicked, this,
                &MainWindow::videoDefaultSet);
    }
    recordDeviceDialog->showFixed();
}

void MainWindow::updateCurrentMediaDevice()
{
    if (!station.allows(StationState::Action::RecordDevice))
        return; // a recording runs or a stored file is shown: the camera is left alone
    const QString chosen = recordDeviceDialog->audioDeviceText();
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    const bool present = std::any_of(inputs.cbegin(), inputs.cend(), [&](const QAudioDevice &d) {
        return d.description() == chosen;
    });
    if (present) {
        // Tear the chain down as if every known camera were lost, then build it again on the
        // same devices. The cameras stay attached, so the watchdog will not report them again:
        // keep them known, or pulling the camera in use later would go unnoticed.
        const QList<QCameraDevice> inUse = availableCameras;
        cameraDropped(inUse);
        rebuildCaptureSession();
        availableCameras = inUse;
    }
    recordDeviceDialog->hide();
}

void MainWindow::videoDefaultSet()
{
    recordDeviceDialog->selectFirstEntries();
    recordDeviceDialog->hide();
}

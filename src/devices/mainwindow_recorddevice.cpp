#include "mainwindow.h"

#include "cameraselection.h"
#include "tarnovexrecorddevicedialog.h"

#include <QAction>
#include <QAudioDevice>
#include <QComboBox>
#include <QMediaDevices>
#include <QPushButton>

#include <algorithm>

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
    // A recording runs (or finishes) or a stored file is shown: the camera is left alone. With
    // no camera present the choice still applies: it falls back as after a pull.
    if (!station.devicesMayChange())
        return;
    const QString chosen = recordDeviceDialog->audioDeviceText();
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    const auto microphone
        = std::find_if(inputs.cbegin(), inputs.cend(),
                       [&](const QAudioDevice &d) { return d.description() == chosen; });
    if (microphone != inputs.cend()) {
        const QString cameraText
            = recordDeviceDialog->comboBox(TarnovexRecordDeviceDialog::VideoDevicesRow)
                  ->currentText();
        const RecordDeviceCameras cameras = recordDeviceCameras(
            availableCameras, QMediaDevices::videoInputs(), currentCameraDevice, cameraText);
        // Tear the chain down as if every known camera were lost, then build it again on the
        // chosen camera. The cameras still attached stay known (the device list will not
        // report them again, and pulling one later must be noticed); those gone are not, so
        // plugging them in again sets them up as after any pull.
        const QList<QCameraDevice> known = availableCameras;
        cameraDropped(known);
        availableCameras = cameras.present;
        if (audioInputDevice.description() != chosen)
            audioInputDevice = *microphone; // the chosen one, when it is another
        if (!cameras.chosen.isNull()) {
            sessionCameraDevice = cameras.chosen;
            rebuildCaptureSession();
        } else if (!availableCameras.isEmpty()) {
            setCamera(availableCameras.first()); // the chosen one is gone: as after its pull
        }
    }
    recordDeviceDialog->hide();
}

void MainWindow::videoDefaultSet()
{
    recordDeviceDialog->selectFirstEntries();
    recordDeviceDialog->hide();
}

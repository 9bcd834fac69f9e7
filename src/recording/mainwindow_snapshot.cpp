/*
 * Takes snapshots into files and keeps the snapshot button in step with the camera and the
 * station. A request notes its path in pendingSnapshots under the capture id, and imageSaved or
 * captureError removes it again. The button goes off with each request and comes back through the
 * signals, provided the station allows a snapshot.
 */
#include "mainwindow.h"

#include "recordingpaths.h"
#include "tarnovexsettings.h"

#include <QDebug>
#include <QFile>
#include <QImageCapture>
#include <QPushButton>
#include <QSettings>

// The image capture's signals, made at every session set-up.
void MainWindow::connectImageCapture()
{
    connect(imageCapture, &QImageCapture::readyForCaptureChanged, this,
            &MainWindow::readyForCapture);
    connect(imageCapture, &QImageCapture::imageCaptured, this, &MainWindow::capturedImage);
    connect(imageCapture, &QImageCapture::imageSaved, this, &MainWindow::imageSaved);
    connect(imageCapture, &QImageCapture::errorOccurred, this, &MainWindow::captureError);
}

void MainWindow::captureStillImage()
{
    if (!imageCapture) {
        qWarning() << "QCameraImageCapture is not ready!";
        return;
    }
    const QString root
        = QSettings().value(TarnovexSettings::storageLocationKey, QString()).toString();
    const QString wanted = RecordingPaths::imagePath(root, QDateTime::currentDateTime());
    // A snapshot of the same second still being saved has not made its file yet.
    const QString path = RecordingPaths::freePath(wanted, [this](const QString &candidate) {
        // Looks up by value: key() gives -1 when no pending snapshot has this path. That cannot be
        // mistaken for a real entry, since id -1 is never inserted.
        return QFile::exists(candidate) || pendingSnapshots.key(candidate, -1) != -1;
    });
    // Returns -1 when the request fails; such a path is not noted, so it does not block the name
    // for the next try.
    const int id = imageCapture->captureToFile(path);
    if (id != -1)
        pendingSnapshots.insert(id, path);
    imageCaptureButton->setEnabled(false);
}

void MainWindow::readyForCapture(bool ready)
{
    imageCaptureButton->setEnabled(ready && station.allows(StationState::Action::Snapshot));
}

void MainWindow::capturedImage(int, const QImage &) { }

void MainWindow::imageSaved(int id, const QString &)
{
    // From here the saved file itself keeps the name taken, through the exists check in
    // captureStillImage.
    pendingSnapshots.remove(id);
    imageCaptureButton->setEnabled(station.allows(StationState::Action::Snapshot));
}

void MainWindow::captureError(int id, QImageCapture::Error error, const QString &errorString)
{
    qWarning() << "Snapshot failed:" << error << errorString;
    pendingSnapshots.remove(id);
    imageCaptureButton->setEnabled(station.allows(StationState::Action::Snapshot));
}

#pragma once

#include <QCameraDevice>
#include <QList>
#include <QObject>
#include <QStringList>

class QMediaDevices;

// Reports accepted cameras plugged in or pulled out as soon as the multimedia layer's device
// list changes, in the GUI thread, with the same comparison as the device watchdog (which stays
// as the periodic fallback: the window ignores a camera reported a second time).
class TarnovexCameraListWatcher : public QObject
{
    Q_OBJECT
public:
    // Starts from the accepted cameras listed now.
    explicit TarnovexCameraListWatcher(const QStringList &acceptedNames, QObject *parent = nullptr);

signals:
    void dropped(const QList<QCameraDevice> &devices);
    void connected(const QList<QCameraDevice> &devices);

private:
    void look();

    QMediaDevices *mediaDevices = nullptr;
    QStringList acceptedNames;
    QList<QCameraDevice> knownDevices; // accepted cameras at the previous look
};

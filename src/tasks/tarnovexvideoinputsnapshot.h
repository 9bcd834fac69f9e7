#pragma once

#include <QCameraDevice>
#include <QList>
#include <QMutex>
#include <QObject>

class QMediaDevices;

// A copy of QMediaDevices::videoInputs() that any thread may read.
//
// Qt's GStreamer back end keeps its device list in a plain container that the GUI thread changes
// when the device monitor reports a camera added or removed; reading it from another thread
// races with those changes. This copy is taken in the GUI thread, at creation and at every
// videoInputsChanged (emitted right after the back end changed its list), and handed out under
// a mutex, so a reader sees the list exactly as the GUI thread last saw it.
class TarnovexVideoInputSnapshot : public QObject
{
    Q_OBJECT
public:
    // The process-wide copy. The first call must come from the GUI thread, before any other
    // thread reads it; the object is never destroyed.
    static TarnovexVideoInputSnapshot *instance();

    // Safe from any thread.
    QList<QCameraDevice> videoInputs() const;

private:
    TarnovexVideoInputSnapshot();
    void refresh();

    QMediaDevices *mediaDevices = nullptr;
    mutable QMutex mutex; // guards inputs
    QList<QCameraDevice> inputs;
};

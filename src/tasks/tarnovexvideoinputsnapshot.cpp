/*
 * Construction connects refresh() to the change signal and then calls it directly, so instance()
 * returns with the list already filled.
 */
#include "tarnovexvideoinputsnapshot.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMediaDevices>
#include <QMutexLocker>
#include <QThread>

TarnovexVideoInputSnapshot *TarnovexVideoInputSnapshot::instance()
{
    static TarnovexVideoInputSnapshot *const snapshot = new TarnovexVideoInputSnapshot;
    return snapshot;
}

TarnovexVideoInputSnapshot::TarnovexVideoInputSnapshot()
    : QObject(nullptr)
{
    const QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        qWarning() << "TarnovexVideoInputSnapshot: created outside the GUI thread";
    mediaDevices = new QMediaDevices(this);
    connect(mediaDevices, &QMediaDevices::videoInputsChanged, this,
            &TarnovexVideoInputSnapshot::refresh);
    refresh();
}

QList<QCameraDevice> TarnovexVideoInputSnapshot::videoInputs() const
{
    QMutexLocker locker(&mutex);
    // The copy is made before the locker is destroyed; QList shares its data implicitly, so the
    // lock is held only briefly.
    return inputs;
}

void TarnovexVideoInputSnapshot::refresh()
{
    // The query comes before the lock, so readers wait for the assignment only, not for the back
    // end.
    const QList<QCameraDevice> current = QMediaDevices::videoInputs();
    QMutexLocker locker(&mutex);
    inputs = current;
}

#include "tarnovexretiredsession.h"

#include "openrecordings.h"

#include <QAudioInput>
#include <QCamera>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaRecorder>
#include <QUrl>
#include <QVideoSink>

namespace {
int waiting = 0;
}

void TarnovexRetiredSession::retire(const Parts &parts, int boundMs)
{
    if (parts.recorder && parts.recorder->recorderState() != QMediaRecorder::StoppedState) {
        new TarnovexRetiredSession(parts, boundMs);
        return;
    }
    TarnovexRetiredSession immediate(parts, 0);
}

TarnovexRetiredSession::TarnovexRetiredSession(const Parts &retired, int boundMs)
    : parts(retired)
{
    if (!boundMs)
        return; // deleted by the caller at once
    ++waiting;
    counted = true;
    // A paused recording is finished as well: stop() ends the file.
    if (parts.recorder->recorderState() != QMediaRecorder::StoppedState)
        parts.recorder->stop();
    connect(parts.recorder, &QMediaRecorder::recorderStateChanged, this,
            [this](QMediaRecorder::RecorderState state) {
                if (state == QMediaRecorder::StoppedState)
                    finish();
            });
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, this, [this] {
        qWarning() << "recorder did not finish its file in time:"
                   << parts.recorder->actualLocation().toLocalFile();
        finish();
    });
    bound.start(boundMs);
    // It may have stopped in stop() already.
    if (parts.recorder->recorderState() == QMediaRecorder::StoppedState)
        QMetaObject::invokeMethod(this, &TarnovexRetiredSession::finish, Qt::QueuedConnection);
}

void TarnovexRetiredSession::finish()
{
    if (finished)
        return;
    finished = true;
    if (counted)
        --waiting;
    bound.stop();
    emit done();
    deleteLater();
}

TarnovexRetiredSession::~TarnovexRetiredSession()
{
    if (counted && !finished)
        --waiting;
    // The recorder and the still camera first, then the camera, the sound, the session.
    delete parts.recorder;
    delete parts.imageCapture;
    if (parts.camera)
        parts.camera->setActive(false);
    delete parts.camera;
    delete parts.audioInput;
    delete parts.session;
    delete parts.sink;
}

int TarnovexRetiredSession::pending()
{
    return waiting;
}

bool TarnovexRetiredSession::waitForAll(int timeoutMs)
{
    // Sleeping in the event loop's wait between events (the recorders finish on threads of
    // their own and need the CPU), not an event loop of its own: one that quits ends that.
    const QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.start(10);
    while (waiting > 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A pulled camera's file may still be ended in the background.
    const bool filesEnded = RecordingElements::waitForBackgroundFinishes(
        int(qMax<qint64>(deadline.remainingTime(), 0)));
    return waiting == 0 && filesEnded;
}

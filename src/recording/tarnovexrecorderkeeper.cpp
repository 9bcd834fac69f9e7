/*
 * Lets a recorder outlive its user until its file is complete, either by handing it to a
 * self-deleting keeper or by blocking in a nested event loop. Both ways call stop() first and then
 * read the state again, because a recorder that is already stopped has no further state change to
 * wait for. In the handed-over case a state signal and a timer compete, and whichever comes first
 * leads to a single deferred deletion.
 */
#include "tarnovexrecorderkeeper.h"

#include <QDebug>
#include <QEventLoop>
#include <QMediaRecorder>
#include <QTimer>

namespace {
// Lowered only in the destructor, so a keeper still counts between release() and its deferred
// deletion.
int kept = 0;
}

TarnovexRecorderKeeper::TarnovexRecorderKeeper(QMediaRecorder *recorder,
                                               const QList<QObject *> &companions)
    : recorder(recorder)
{
    for (QObject *o : companions)
        this->companions.append(o);
    ++kept;
}

TarnovexRecorderKeeper::~TarnovexRecorderKeeper()
{
    --kept;
}

void TarnovexRecorderKeeper::keep(QMediaRecorder *recorder, const QList<QObject *> &companions,
                                  int boundMs)
{
    if (!recorder) {
        // Ownership was taken even without a recorder, so the companions are deleted here at once.
        for (QObject *o : companions)
            delete o;
        return;
    }
    if (recorder->recorderState() != QMediaRecorder::StoppedState)
        recorder->stop();
    auto *keeper = new TarnovexRecorderKeeper(recorder, companions);
    if (recorder->recorderState() == QMediaRecorder::StoppedState) {
        keeper->release();
        return;
    }
    connect(recorder, &QMediaRecorder::recorderStateChanged, keeper,
            [keeper](QMediaRecorder::RecorderState state) {
                if (state == QMediaRecorder::StoppedState)
                    keeper->release();
            });
    QTimer::singleShot(boundMs, keeper, [keeper] {
        qWarning() << "Recording: the recorder did not stop in time; released anyway";
        keeper->release();
    });
}

bool TarnovexRecorderKeeper::waitUntilStopped(QMediaRecorder *recorder, int boundMs)
{
    if (!recorder)
        return true;
    if (recorder->recorderState() != QMediaRecorder::StoppedState)
        recorder->stop();
    if (recorder->recorderState() == QMediaRecorder::StoppedState)
        return true;
    // The loop is the receiver of both the signal and the timer, so neither can reach it once it
    // has left the stack.
    QEventLoop loop;
    connect(recorder, &QMediaRecorder::recorderStateChanged, &loop,
            [&loop](QMediaRecorder::RecorderState state) {
                if (state == QMediaRecorder::StoppedState)
                    loop.quit();
            });
    QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
    loop.exec();
    const bool stopped = recorder->recorderState() == QMediaRecorder::StoppedState;
    if (!stopped)
        qWarning() << "Recording: the recorder did not stop in time";
    return stopped;
}

int TarnovexRecorderKeeper::keptCount()
{
    return kept;
}

void TarnovexRecorderKeeper::release()
{
    // The stop signal and the time-out can both arrive before the deferred deletion runs; the flag
    // keeps the second from scheduling another delete of the same recorder.
    if (released)
        return;
    released = true;
    // Not from inside the recorder's own signal.
    QTimer::singleShot(0, this, [this] {
        delete recorder;
        // A companion destroyed elsewhere in the meantime reads as null here, and deleting null
        // does nothing.
        for (const QPointer<QObject> &o : std::as_const(companions))
            delete o.data();
        deleteLater();
    });
}

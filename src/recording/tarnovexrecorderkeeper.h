#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QMediaRecorder;

// The back end finishes a movie file after stop() asynchronously; a recorder deleted before
// it reports the stopped state leaves a file without its index. The keeper holds such a
// recorder, and whatever it still needs (its capture session), until it has stopped or a
// bound has passed, and deletes them then.
class TarnovexRecorderKeeper : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultBoundMs = 10000;

    // Stops the recorder if it still records and deletes it (then the companions, in order)
    // once it has stopped, at the latest after boundMs. Takes ownership of all of them.
    static void keep(QMediaRecorder *recorder, const QList<QObject *> &companions = {},
                     int boundMs = defaultBoundMs);

    // Stops the recorder if needed and runs a local event loop until it reports the stopped
    // state, at most boundMs. True when it stopped in time.
    static bool waitUntilStopped(QMediaRecorder *recorder, int boundMs = defaultBoundMs);

    // Recorders kept at the moment (for tests).
    static int keptCount();

private:
    TarnovexRecorderKeeper(QMediaRecorder *recorder, const QList<QObject *> &companions);
    ~TarnovexRecorderKeeper() override;
    void release();

    QMediaRecorder *recorder;
    QList<QPointer<QObject>> companions;
    bool released = false;
};

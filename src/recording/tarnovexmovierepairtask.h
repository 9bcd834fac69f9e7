#pragma once

#include "movierepairscan.h"
#include "tarnovexbasictask.h"

#include <QStringList>

#include <memory>

// Repairs the movies of the Movie folder that a crash left unfinished, off the GUI thread, at
// start (movierepairscan.h). Started with TarnovexBasicTask::startInThread.
class TarnovexMovieRepairTask : public TarnovexBasicTask
{
    Q_OBJECT
public:
    explicit TarnovexMovieRepairTask(const QString &movieFolder,
                                     const MovieRepairScan::Options &options = {});

    // Set to stop the task from any thread, also once the task has deleted itself: a repair
    // under way stops and the movie stays as it was.
    std::shared_ptr<QAtomicInt> stopFlag() const { return stop; }

    void run() override;

signals:
    // Once, when every movie has been looked at: the movies made whole (paths), and those that
    // could not be ("name.mp4 (reason)").
    void done(const QStringList &repaired, const QStringList &failed);

private:
    QString folder;
    MovieRepairScan::Options options;
    std::shared_ptr<QAtomicInt> stop = std::make_shared<QAtomicInt>(0);
};

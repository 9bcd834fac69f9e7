/*
 * Runs one folder repair from start to end and sorts its outcomes into two lists for a single
 * signal. Stopping works through the `cancelled` callback in the options, which the constructor
 * replaces with one that joins all the ways to stop.
 */
#include "tarnovexmovierepairtask.h"

#include <QDebug>
#include <QFileInfo>

TarnovexMovieRepairTask::TarnovexMovieRepairTask(const QString &movieFolder,
                                                 const MovieRepairScan::Options &options)
    : TarnovexBasicTask(0)
    , folder(movieFolder)
    , options(options)
{
    const auto flag = stop;
    // The caller's callback is copied before it is replaced; otherwise the new one would call
    // itself.
    const auto cancelled = this->options.repair.cancelled;
    // The task's own abort() and the shared flag both stop a repair.
    this->options.repair.cancelled = [this, flag, cancelled] {
        // Uses the task's own `aborted`, so this callback must not outlive the task.
        return aborted.loadRelaxed() || flag->loadRelaxed() || (cancelled && cancelled());
    };
}

void TarnovexMovieRepairTask::run()
{
    QStringList repaired;
    QStringList failed;
    const QList<MovieRepair::Outcome> outcomes = MovieRepairScan::repairFolder(folder, options);
    for (const MovieRepair::Outcome &outcome : outcomes) {
        if (outcome.result == MovieRepair::Outcome::Repaired) {
            qDebug().noquote() << "Movie repaired:" << outcome.path << outcome.reason << "from"
                               << outcome.secondsBefore << "s to" << outcome.secondsAfter << "s,"
                               << outcome.bytesCut << "bytes of a cut-off fragment left out";
            repaired.append(outcome.path);
        } else {
            // Whatever is not Repaired counts as failed.
            qWarning().noquote() << "Movie not repaired:" << outcome.path << outcome.reason;
            failed.append(
                QStringLiteral("%1 (%2)").arg(QFileInfo(outcome.path).fileName(), outcome.reason));
        }
    }
    // Sent even when both lists are empty.
    emit done(repaired, failed);
}

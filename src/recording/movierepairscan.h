#pragma once

#include "movierepair.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <functional>

// Finds the movies of a folder that a crash may have left unfinished and repairs them
// (movierepair.h). Runs at start, before any recording; a movie written to lately, or open in
// this process, is still being recorded (by a recording of this program or, on a shared
// folder, of another) and is left alone.
namespace MovieRepairScan {

struct Options
{
    int quietSeconds = 30; // a movie written to within this is left alone
    QDateTime now; // invalid: the current time
    MovieRepair::Options repair;
};

// The movies (*.mp4) of `folder`, by name, that nobody writes: not modified within the quiet
// time, not open in this process.
QStringList quietMovies(const QString &folder, const Options &options);

// Removes the copies of repairs that were cut short (the program stopped while it repaired).
void removeLeftCopies(const QString &folder, const Options &options);

// Repairs the quiet movies of `folder` that need it; one outcome for each movie repaired or
// not repairable, none for those left alone.
QList<MovieRepair::Outcome> repairFolder(const QString &folder, const Options &options);

} // namespace MovieRepairScan

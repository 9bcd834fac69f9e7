/*
 * Finds movies in a folder that were left unfinished and repairs them one after another.
 * repairFolder() first clears away old repair copies, then takes the movies that are neither
 * recently changed nor open in this process, and sends those that inspect as Unfinished to
 * MovieRepair::repair(). Cancelling is checked between movies here and within a copy by repair()
 * itself.
 */
#include "movierepairscan.h"

#include <QDir>
#include <QFileInfo>

namespace MovieRepairScan {

namespace {

bool cancelled(const Options &options)
{
    return options.repair.cancelled && options.repair.cancelled();
}

bool quiet(const QFileInfo &file, const Options &options)
{
    // With quietSeconds at 60, a file changed 45 seconds ago is not quiet. A time in the future
    // gives a negative age, which keeps the file out as well.
    const QDateTime now = options.now.isValid() ? options.now : QDateTime::currentDateTime();
    return file.lastModified().secsTo(now) >= options.quietSeconds;
}

// The files this process holds open, by their canonical paths.
QStringList openHere()
{
    QStringList paths;
#ifdef Q_OS_LINUX
    // Each entry is a link to what the descriptor has open. Pipes and sockets are listed too but
    // match no movie's path. On other systems the list stays empty and only the quiet time counts.
    const QFileInfoList fds
        = QDir(QStringLiteral("/proc/self/fd"))
              .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &fd : fds) {
        const QString target = fd.symLinkTarget();
        if (!target.isEmpty())
            paths.append(target);
    }
#endif
    return paths;
}

} // namespace

QStringList quietMovies(const QString &folder, const Options &options)
{
    QStringList movies;
    const QStringList open = openHere();
    const QFileInfoList files = QDir(folder).entryInfoList(
        {QStringLiteral("*.mp4"), QStringLiteral("*.MP4")}, QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        if (quiet(file, options) && !open.contains(file.canonicalFilePath()))
            movies.append(file.absoluteFilePath());
    }
    return movies;
}

void removeLeftCopies(const QString &folder, const Options &options)
{
    // The copies' names start with a dot, so they are listed only with QDir::Hidden.
    const QFileInfoList copies
        = QDir(folder).entryInfoList({QStringLiteral(".*.repair")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &copy : copies) {
        // A copy changed lately may belong to a repair still running.
        if (quiet(copy, options))
            QFile::remove(copy.absoluteFilePath());
    }
}

QList<MovieRepair::Outcome> repairFolder(const QString &folder, const Options &options)
{
    QList<MovieRepair::Outcome> outcomes;
    removeLeftCopies(folder, options);
    const QStringList movies = quietMovies(folder, options);
    for (const QString &movie : movies) {
        if (cancelled(options))
            break;
        // Most movies ended normally; their index and header tell it without reading them.
        const MovieRepair::Inspection::State state
            = MovieRepair::inspect(movie, MovieRepair::Depth::Quick).state;
        // repair() inspects again in full, so a movie that was finished in the meantime comes back
        // LeftAlone and is not reported.
        if (state != MovieRepair::Inspection::Unfinished)
            continue;
        const MovieRepair::Outcome outcome = MovieRepair::repair(movie, options.repair);
        if (outcome.result != MovieRepair::Outcome::LeftAlone)
            outcomes.append(outcome);
    }
    return outcomes;
}

} // namespace MovieRepairScan

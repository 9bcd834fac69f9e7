/*
 * Queues requests to list folders or single files and serves them one at a time on its own thread.
 * Requests enter through fetchMediaInformation, also from the watcher's change signals, and wait
 * in two parallel lists under requestMutex. run takes the oldest pair, listDirectory reads the
 * entries, and collectEntry fills the batches that go out through updates. After a whole folder's
 * last batch come folderListed and then directoryLoaded. describeFile stands apart from the queue
 * and adds icon and type text to one entry.
 */
#include "tarnovexmediainfogatherer.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QMutexLocker>

#include <mutex>

namespace {
// Folder separator of the paths this platform's watcher reports.
#ifdef Q_OS_WIN
constexpr QChar pathSeparator = QLatin1Char('\\');
#else
constexpr QChar pathSeparator = QLatin1Char('/');
#endif

constexpr int firstBatchEntries = 100; // the first batch goes out when it holds more
constexpr qint64 batchIntervalMs = 1000; // later batches at most this often
} // namespace

TarnovexMediaInfoGatherer::TarnovexMediaInfoGatherer(QObject *parent)
    : QThread(parent)
    , iconProvider(&ownIconProvider)
{
    // Created here and owned by this object, so its signals reach the slots on the creating
    // thread, not in run().
    watcher = new QFileSystemWatcher(this);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &TarnovexMediaInfoGatherer::list);
    connect(watcher, &QFileSystemWatcher::fileChanged, this,
            &TarnovexMediaInfoGatherer::updateFile);

#ifdef Q_OS_WIN
    // Drives coming and going; other platforms' watchers have no such listener.
    const QVariant listener = watcher->property("_q_driveListener");
    if (listener.canConvert<QObject *>()) {
        if (QObject *driveListener = qvariant_cast<QObject *>(listener)) {
            // A private Qt type: its signals are known by signature only.
            const QMetaObject *from = driveListener->metaObject();
            const QMetaObject *to = metaObject();
            connect(driveListener, from->method(from->indexOfSignal("driveAdded()")), this,
                    to->method(to->indexOfSlot("driveAdded()")));
            // The slot takes no argument; Qt lets it drop the signal's drive name.
            connect(driveListener, from->method(from->indexOfSignal("driveRemoved(QString)")), this,
                    to->method(to->indexOfSlot("driveRemoved()")));
        }
    }
#endif

    static std::once_flag registered;
    // The types must be known by name before the first signal carrying them is queued to another
    // thread.
    std::call_once(registered, registerMediaInformationTypes);

    // Last, because run() may begin at once and uses the members set up above.
    start(QThread::LowPriority);
}

TarnovexMediaInfoGatherer::~TarnovexMediaInfoGatherer()
{
    // Set before the wake-up, so that the woken thread finds it. Listing loops test it at each
    // entry, which keeps the wait below short.
    abortRequested.storeRelaxed(1);
    {
        // With the mutex held, the wake-up cannot fall between run()'s test and its wait and get
        // lost.
        QMutexLocker locker(&requestMutex);
        requestQueued.wakeAll();
    }
    // The thread still uses the members, so they may go only after run() has returned.
    wait();
}

void TarnovexMediaInfoGatherer::list(const QString &directoryPath)
{
    fetchMediaInformation(directoryPath, QStringList());
}

void TarnovexMediaInfoGatherer::fetchMediaInformation(const QString &path, const QStringList &files)
{
    QMutexLocker locker(&requestMutex);
    for (int i = 0; i < pendingDirectories.size(); ++i) {
        // A burst of change signals leaves one waiting request. One that run() has already taken
        // is no longer in the lists, so a change during a listing queues another.
        if (pendingDirectories.at(i) == path && pendingFileLists.at(i) == files)
            return;
    }
    // Both lists grow and shrink together; the same index belongs to the same request.
    pendingDirectories.append(path);
    pendingFileLists.append(files);
    requestQueued.wakeAll();

    // A network path ("//host/share") is listed but never watched.
    if (files.isEmpty() && !path.isEmpty() && !path.startsWith(QLatin1String("//"))
        && !watcher->directories().contains(path)) {
        // The mutex is still held, so run() cannot take the request before the watch is set, and
        // changes made during the listing are noticed.
        watcher->addPath(path);
    }
}

void TarnovexMediaInfoGatherer::updateFile(const QString &path)
{
    // "/data/Movie/a.mp4" becomes folder "/data/Movie" with the one name "a.mp4".
    const int split = path.lastIndexOf(pathSeparator);
    if (split < 0) {
        // One empty name keeps the list from being empty, which would ask for the whole folder.
        fetchMediaInformation(path, QStringList {QString()});
        return;
    }
    fetchMediaInformation(path.left(split), QStringList {path.mid(split + 1)});
}

void TarnovexMediaInfoGatherer::setResolveSymlinks(bool enable)
{
    resolveSymlinks = enable;
}

void TarnovexMediaInfoGatherer::setIconProvider(QFileIconProvider *provider)
{
    iconProvider = provider;
    // Entries cached from the previous provider would otherwise live on.
    describedKinds.clear();
}

void TarnovexMediaInfoGatherer::driveAdded()
{
    // An empty path stands for the list of drives.
    fetchMediaInformation(QString(), QStringList());
}

void TarnovexMediaInfoGatherer::driveRemoved()
{
    QStringList names;
    const QFileInfoList drives = QDir::drives();
    for (const QFileInfo &drive : drives)
        names.append(driveDisplayName(drive));
    // Sent directly, without a request: the names of the drives that are left.
    emit newListOfFiles(QString(), names);
}

void TarnovexMediaInfoGatherer::unwatchAll()
{
    QMutexLocker locker(&requestMutex);
    const QStringList files = watcher->files();
    // removePaths warns when given an empty list. Requests already waiting stay queued, and a
    // later request for a whole folder watches it again.
    if (!files.isEmpty())
        watcher->removePaths(files);
    const QStringList directories = watcher->directories();
    if (!directories.isEmpty())
        watcher->removePaths(directories);
}

void TarnovexMediaInfoGatherer::watchFile(const QString &path)
{
    QMutexLocker locker(&requestMutex);
    if (!watcher->files().contains(path))
        watcher->addPath(path);
}

void TarnovexMediaInfoGatherer::unwatchFile(const QString &path)
{
    QMutexLocker locker(&requestMutex);
    if (watcher->files().contains(path))
        watcher->removePath(path);
}

QStringList TarnovexMediaInfoGatherer::watchedDirectories()
{
    QMutexLocker locker(&requestMutex);
    return watcher->directories();
}

QString TarnovexMediaInfoGatherer::driveDisplayName(const QFileInfo &drive)
{
    QString name = drive.absoluteFilePath();
    // A network share such as "//host/share" is named "share".
    if (name.startsWith(QLatin1Char('/')))
        return drive.fileName();
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

TarnovexMediaInformation TarnovexMediaInfoGatherer::describeFile(const QFileInfo &fileInfo)
{
    TarnovexMediaInformation record;
    record.fileInfo = fileInfo;
    // The provider answers by kind and suffix: asked once for each, its icons are shared.
    const QString kind = (fileInfo.isDir()        ? QStringLiteral("d")
                              : fileInfo.isFile() ? QStringLiteral("f")
                                                  : QStringLiteral("o"))
        + (fileInfo.isSymLink() ? QStringLiteral("l.") : QStringLiteral(".")) + fileInfo.suffix();
    auto known = describedKinds.constFind(kind);
    if (known == describedKinds.cend()) {
        known = describedKinds.insert(kind,
                                      {iconProvider->icon(fileInfo), iconProvider->type(fileInfo)});
    }
    record.icon = known->first;
    record.displayType = known->second;
    if (resolveSymlinks
        && fileInfo.suffix().compare(QLatin1String("lnk"), Qt::CaseInsensitive) == 0) {
        const QFileInfo target(fileInfo.symLinkTarget());
        // A shortcut whose target is gone sends no name.
        if (target.exists())
            emit nameResolved(fileInfo.filePath(), target.fileName());
    }
    return record;
}

// The mutex is held only while a request is taken, so new ones can be queued during a long
// listing. The wait sits in a loop because a wake-up does not prove that there is work. On abort,
// requests still waiting are dropped.
void TarnovexMediaInfoGatherer::run()
{
    forever
    {
        QString path;
        QStringList files;
        {
            QMutexLocker locker(&requestMutex);
            while (abortRequested.loadRelaxed() == 0 && pendingDirectories.isEmpty())
                requestQueued.wait(&requestMutex);
            if (abortRequested.loadRelaxed() == 1)
                return;
            path = pendingDirectories.takeFirst();
            files = pendingFileLists.takeFirst();
        }
        listDirectory(path, files);
    }
}

void TarnovexMediaInfoGatherer::listDirectory(const QString &path, const QStringList &files)
{
    // The drive list ends here, without folderListed or directoryLoaded.
    if (path.isEmpty()) {
        // Drives, one signal each, last first.
        QFileInfoList drives;
        if (files.isEmpty()) {
            drives = QDir::drives();
        } else {
            for (const QString &name : files)
                drives.append(QFileInfo(name));
        }
        for (int i = drives.size() - 1; i >= 0; --i)
            emit updates(path,
                         TarnovexUpdateFiles {{driveDisplayName(drives.at(i)), drives.at(i)}});
        return;
    }

    QElapsedTimer lastEmit;
    lastEmit.start();
    Listing listing;
    listing.path = path;

    QStringList allNames;
    if (files.isEmpty()) {
        QDirIterator it(QDir::fromNativeSeparators(path),
                        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        while (abortRequested.loadRelaxed() == 0 && it.hasNext()) {
            it.next();
            const QFileInfo fileInfo = it.fileInfo();
            allNames.append(fileInfo.fileName());
            collectEntry(listing, lastEmit, fileInfo);
        }
    }
    // All names go out together after the folder is read, so earlier batches may precede them. An
    // empty folder is reported by folderListed alone.
    if (!allNames.isEmpty())
        emit newListOfFiles(path, allNames);

    for (const QString &name : files) {
        if (abortRequested.loadRelaxed() != 0)
            break;
        // Existence is not tested: a file deleted meanwhile still goes out, with a QFileInfo that
        // says so.
        collectEntry(listing, lastEmit, QFileInfo(path + pathSeparator + name));
    }

    if (!listing.batch.isEmpty())
        emit updates(path, listing.batch);
    // An aborted listing has only part of the names, and the missing ones would look deleted.
    if (files.isEmpty() && abortRequested.loadRelaxed() == 0)
        emit folderListed(path, allNames);
    emit directoryLoaded(path);
}

void TarnovexMediaInfoGatherer::collectEntry(Listing &listing, QElapsedTimer &lastEmit,
                                             const QFileInfo &fileInfo)
{
    // Size and times are read here, off the GUI thread, and travel with the entry.
    QFileInfo described = fileInfo;
    described.stat();
    listing.batch.append({described.fileName(), described});
    // With 250 entries read within a second, the 101st sends the first batch and listDirectory
    // sends the other 149 at the end. The time is tested only when an entry arrives.
    if ((listing.firstBatch && listing.batch.size() > firstBatchEntries)
        || lastEmit.elapsed() > batchIntervalMs) {
        emit updates(listing.path, listing.batch);
        listing.batch.clear();
        lastEmit.restart();
        listing.firstBatch = false;
    }
}

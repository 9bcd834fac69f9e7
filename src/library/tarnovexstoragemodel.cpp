#include "tarnovexstoragemodel.h"

#include "libraryplatform.h"
#include "storagefolders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>

namespace {
// Longest stretch of work done in one pass of the event loop.
constexpr qint64 sliceMs = 15;

QString folderUnder(const QString &root, const char *name)
{
    if (root.endsWith(QLatin1Char('/')))
        return root + QLatin1String(name);
    return root + QLatin1Char('/') + QLatin1String(name);
}
} // namespace

TarnovexStorageModel::TarnovexStorageModel(QObject *parent)
    : QStandardItemModel(parent)
{
    delayedSortTimer.setSingleShot(true);
    connect(&gatherer, &TarnovexMediaInfoGatherer::updates, this,
            &TarnovexStorageModel::fileSystemChanged);
    connect(&delayedSortTimer, &QTimer::timeout, this, &TarnovexStorageModel::performDelayedSort,
            Qt::QueuedConnection);

    entryTimer.setSingleShot(true);
    connect(&entryTimer, &QTimer::timeout, this, &TarnovexStorageModel::processEntries);
    thumbnailTimer.setSingleShot(true);
    connect(&thumbnailTimer, &QTimer::timeout, this, &TarnovexStorageModel::processThumbnails);
    connect(&thumbnailLoader, &TarnovexThumbnailLoader::resultsReady, this,
            &TarnovexStorageModel::processThumbnails);

    // Rows removed by anyone (the delete action) free their names for a file written later.
    connect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &TarnovexStorageModel::forgetRemovedRows);
}

TarnovexStorageModel::~TarnovexStorageModel()
{
    disconnect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this,
               &TarnovexStorageModel::forgetRemovedRows);
}

bool TarnovexStorageModel::isImageSuffix(const QString &suffix)
{
    return suffix == QLatin1String("jpg");
}

bool TarnovexStorageModel::isMovieSuffix(const QString &suffix)
{
    return suffix == QLatin1String("mp4") || suffix == QLatin1String("mov")
        || suffix == QLatin1String("m4v");
}

bool TarnovexStorageModel::isBusy() const
{
    return !pendingEntries.isEmpty() || !pendingPictures.isEmpty() || !decodedPictures.isEmpty()
        || entryTimer.isActive() || thumbnailTimer.isActive() || delayedSortTimer.isActive()
        || sortPending;
}

bool TarnovexStorageModel::setRootPath(const QString &newPath)
{
    QString longPath = longPathForm(newPath);
    if (!longPath.isEmpty()) {
        // One level each; a failure shows in the existence check below.
        QDir dir;
        dir.mkdir(longPath);
        dir.mkdir(imageFolderOf(longPath));
        dir.mkdir(movieFolderOf(longPath));
    }
    if (!newPath.isEmpty()) {
        longPath = QDir::cleanPath(longPath);
        if (longPath.isEmpty())
            return false;
    }
    if (longPath == rootPath)
        return true;
    if (!longPath.isEmpty() && !QDir(longPath).exists())
        return false;
    if (!rootPath.isEmpty() && rootPath != QLatin1String("."))
        gatherer.unwatchAll();

    rootPath = longPath;
    invisibleRootItem()->setData(false, FetchedRole);
    // Work still under way for the old root is dropped with its rows.
    pendingEntries.clear();
    entryTimer.stop();
    thumbnailLoader.cancelAll();
    pendingPictures.clear();
    pendingNames.clear();
    decodedPictures.clear();
    removeRows(0, rowCount());
    listedNames.clear();

    fetchMore(QModelIndex());
    emit rootPathChanged(rootPath);
    startDelayedSort();
    return true;
}

bool TarnovexStorageModel::canFetchMore(const QModelIndex &parent) const
{
    const QStandardItem *item = parent.isValid() ? itemFromIndex(parent) : invisibleRootItem();
    return item && !item->data(FetchedRole).toBool();
}

void TarnovexStorageModel::fetchMore(const QModelIndex &parent)
{
    if (rootPath.isEmpty())
        return;
    QStandardItem *item = parent.isValid() ? itemFromIndex(parent) : invisibleRootItem();
    if (!item || item->data(FetchedRole).toBool())
        return;
    item->setData(true, FetchedRole);
    gatherer.list(folderUnder(rootPath, "Image"));
    gatherer.list(folderUnder(rootPath, "Movie"));
}

void TarnovexStorageModel::fileSystemChanged(const QString &path,
                                             const TarnovexUpdateFiles &updates)
{
    // A batch of a folder listed for an earlier root comes too late to count.
    if (rootPath.isEmpty()
        || (path != folderUnder(rootPath, "Image") && path != folderUnder(rootPath, "Movie"))) {
        return;
    }
    for (const auto &entry : updates)
        pendingEntries.enqueue(entry);
    processEntries();
}

void TarnovexStorageModel::processEntries()
{
    QElapsedTimer slice;
    slice.start();
    bool added = false;
    while (!pendingEntries.isEmpty()) {
        if (slice.elapsed() >= sliceMs) {
            entryTimer.start(0);
            break;
        }
        const auto [name, fileInfo] = pendingEntries.dequeue();
        // An existing row is never updated.
        if (listedNames.contains(name) || pendingNames.contains(name))
            continue;
        const QString suffix = fileInfo.suffix();
        if (isImageSuffix(suffix)) {
            // The row follows with its thumbnail.
            const quint64 ticket = nextTicket++;
            pendingPictures.insert(ticket, {name, gatherer.describeFile(fileInfo)});
            pendingNames.insert(name);
            thumbnailLoader.request(ticket, fileInfo.absoluteFilePath());
        } else if (isMovieSuffix(suffix)) {
            addMovieRow(name, gatherer.describeFile(fileInfo));
            added = true;
        }
    }
    if (added)
        startDelayedSort();
}

void TarnovexStorageModel::processThumbnails()
{
    decodedPictures += thumbnailLoader.takeResults();
    QElapsedTimer slice;
    slice.start();
    bool added = false;
    while (!decodedPictures.isEmpty()) {
        if (slice.elapsed() >= sliceMs) {
            thumbnailTimer.start(0);
            break;
        }
        const TarnovexThumbnailLoader::Result result = decodedPictures.takeFirst();
        const auto it = pendingPictures.constFind(result.ticket);
        if (it == pendingPictures.cend())
            continue; // asked for under an earlier root
        const PendingPicture picture = it.value();
        pendingPictures.erase(it);
        pendingNames.remove(picture.name);
        addImageRow(picture, result.image);
        added = true;
    }
    if (added)
        startDelayedSort();
}

void TarnovexStorageModel::addImageRow(const PendingPicture &picture, const QImage &thumbnail)
{
    // A picture that could not be read gets an empty icon and still its row.
    const QIcon thumbnailIcon(QPixmap::fromImage(thumbnail));
    TarnovexMediaInformation record = picture.record;
    record.icon = thumbnailIcon;
    auto *item = new QStandardItem(thumbnailIcon, picture.name);
    item->setData(picture.name, Qt::ToolTipRole);
    item->setEditable(false);
    item->setData(QVariant::fromValue(record), MediaInformationRole);
    appendRow(item, picture.name);
}

void TarnovexStorageModel::addMovieRow(const QString &name, const TarnovexMediaInformation &record)
{
    // No frame of a movie is decoded: every movie shows the same picture.
    if (movieIcon.isNull()) {
        movieIcon = QIcon(QPixmap::fromImage(QImage(QStringLiteral(":/res/mp4background.png")))
                              .scaled(128, 128, Qt::KeepAspectRatio, Qt::FastTransformation));
    }
    auto *item = new QStandardItem(record.icon, name);
    item->setEditable(false);
    item->setData(name, Qt::ToolTipRole);
    item->setData(QVariant::fromValue(record), MediaInformationRole);
    item->setData(movieIcon, Qt::DecorationRole);
    appendRow(item, name);
}

void TarnovexStorageModel::appendRow(QStandardItem *item, const QString &name)
{
    setItem(rowCount(), 0, item);
    listedNames.insert(name);
}

void TarnovexStorageModel::startDelayedSort()
{
    sortPending = true;
    if (!delayedSortTimer.isActive())
        delayedSortTimer.start(0);
}

// Queued after the timer's timeout: until it runs the rows are not in order yet.
void TarnovexStorageModel::performDelayedSort()
{
    sortPending = false;
    sort(0, Qt::AscendingOrder);
}

void TarnovexStorageModel::forgetRemovedRows(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    for (int row = first; row <= last; ++row) {
        if (const QStandardItem *removed = item(row))
            listedNames.remove(removed->text());
    }
}

#include "tarnovexstoragemodel.h"

#include "libraryplatform.h"
#include "storagefolders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>

#include <utility>

namespace {
// Longest stretch of work done in one pass of the event loop: on a busy two-core machine a pass
// also paints and lays out, and the whole pass should stay well under 50 ms.
constexpr qint64 sliceMs = 10;
// Rows either side of one in view whose thumbnails are made before the rest.
constexpr int nearRows = 32;

QString folderUnder(const QString &root, const char *name)
{
    if (root.endsWith(QLatin1Char('/')))
        return root + QLatin1String(name);
    return root + QLatin1Char('/') + QLatin1String(name);
}
} // namespace

// A file row: its thumbnail and information come from the model, which holds a bounded number
// of thumbnails; rows compare by name alone.
class TarnovexLibraryItem : public QStandardItem
{
public:
    explicit TarnovexLibraryItem(const QString &name)
        : QStandardItem(name)
        , name(name)
    {
    }
    static constexpr int Type = UserType + 1;
    int type() const override { return Type; }
    QVariant data(int role) const override
    {
        if (role == Qt::DecorationRole || role == MediaInformationRole
            || role == ThumbnailShownRole) {
            if (auto *storage = static_cast<TarnovexStorageModel *>(model()))
                return storage->fileData(this, role);
        }
        return QStandardItem::data(role);
    }
    bool operator<(const QStandardItem &other) const override
    {
        if (other.type() == type())
            return name < static_cast<const TarnovexLibraryItem &>(other).name;
        return QStandardItem::operator<(other);
    }
    void thumbnailChanged() { emitDataChanged(); }

    const QString name;
};

TarnovexStorageModel::TarnovexStorageModel(QObject *parent)
    : QStandardItemModel(parent)
{
    delayedSortTimer.setSingleShot(true);
    delayedSortTimer.setObjectName(QStringLiteral("delayedSortTimer"));
    workTimer.setObjectName(QStringLiteral("workTimer"));
    connect(&gatherer, &TarnovexMediaInfoGatherer::updates, this,
            &TarnovexStorageModel::fileSystemChanged);
    connect(&gatherer, &TarnovexMediaInfoGatherer::folderListed, this,
            &TarnovexStorageModel::folderListed);
    connect(&delayedSortTimer, &QTimer::timeout, this, &TarnovexStorageModel::performDelayedSort,
            Qt::QueuedConnection);

    workTimer.setSingleShot(true);
    connect(&workTimer, &QTimer::timeout, this, &TarnovexStorageModel::processWork);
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
    return !pendingEntries.isEmpty() || !ticketNames.isEmpty() || !decodedPictures.isEmpty()
        || workTimer.isActive() || delayedSortTimer.isActive() || sortPending;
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
    workTimer.stop();
    thumbnailLoader.cancelAll();
    ticketNames.clear();
    decodedPictures.clear();
    memory.clear();
    imageRequests = 0;
    removeRows(0, rowCount());
    listedNames.clear();
    files.clear();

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
    scheduleWork();
}

// Batches, finished thumbnails and the slices' own continuation may all arrive in one pass of
// the event loop: they only ask for the next slice, so that a pass does one slice at most.
void TarnovexStorageModel::scheduleWork()
{
    if (!workTimer.isActive())
        workTimer.start(0);
}

void TarnovexStorageModel::processThumbnails()
{
    scheduleWork();
}

void TarnovexStorageModel::processWork()
{
    decodedPictures += thumbnailLoader.takeResults();
    QElapsedTimer slice;
    slice.start();
    const auto takeEntries = [&](qint64 untilMs) {
        while (!pendingEntries.isEmpty() && slice.elapsed() < untilMs) {
            const auto [name, fileInfo] = pendingEntries.dequeue();
            takeEntry(name, fileInfo);
        }
    };
    // Rows first, but thumbnails waiting get half of the slice.
    takeEntries(decodedPictures.isEmpty() ? sliceMs : sliceMs / 2);
    while (!decodedPictures.isEmpty() && slice.elapsed() < sliceMs) {
        const TarnovexThumbnailLoader::Result result = decodedPictures.takeFirst();
        const QString name = ticketNames.take(result.ticket);
        const auto it = files.find(name);
        if (name.isEmpty() || it == files.end() || it->ticket != result.ticket)
            continue; // asked for under an earlier root, or for a row that went
        applyThumbnail(name, it.value(), result);
    }
    takeEntries(sliceMs);
    if (!pendingEntries.isEmpty() || !decodedPictures.isEmpty())
        scheduleWork();
}

void TarnovexStorageModel::takeEntry(const QString &name, const QFileInfo &fileInfo)
{
    const QString suffix = fileInfo.suffix();
    if (!isImageSuffix(suffix) && !isMovieSuffix(suffix))
        return;
    const auto it = files.find(name);
    if (!fileInfo.exists()) {
        // A watched file that went (a recording the program removed, a temporary renamed).
        if (it != files.end() && it->path == fileInfo.absoluteFilePath())
            removeListedRow(name);
        return;
    }
    if (it == files.end()) {
        addRow(name, fileInfo);
        return;
    }
    // Listed again: read again only when the file has changed since.
    ListedFile &file = it.value();
    if (file.path != fileInfo.absoluteFilePath()
        || (file.size == fileInfo.size() && file.modified == fileInfo.lastModified())) {
        return;
    }
    file.size = fileInfo.size();
    file.modified = fileInfo.lastModified();
    emit contentsChanged();
    TarnovexMediaInformation record
        = file.item->data(MediaInformationRole).value<TarnovexMediaInformation>();
    record.fileInfo = fileInfo;
    file.item->setData(QVariant::fromValue(record), MediaInformationRole);
    if (file.ticket != 0)
        file.again = true;
    else
        requestThumbnail(name, file);
}

void TarnovexStorageModel::addRow(const QString &name, const QFileInfo &fileInfo)
{
    TarnovexMediaInformation record = gatherer.describeFile(fileInfo);
    const bool movie = isMovieSuffix(fileInfo.suffix());
    // A picture's record carries its thumbnail, given when it is asked for.
    if (!movie)
        record.icon = QIcon();
    auto *item = new TarnovexLibraryItem(name);
    item->setEditable(false);
    item->setData(name, Qt::ToolTipRole);
    item->setData(QVariant::fromValue(record), MediaInformationRole);
    ListedFile &file = files[name];
    file.item = item;
    file.movie = movie;
    // In its place in name order: the rows never need sorting, and a view is never given a
    // new order of all rows to lay out again.
    insertRow(rowForName(name), item);
    listedNames.insert(name);

    file.folder = fileInfo.absolutePath();
    file.path = fileInfo.absoluteFilePath();
    file.size = fileInfo.size();
    file.modified = fileInfo.lastModified();
    requestThumbnail(name, file);
}

void TarnovexStorageModel::requestThumbnail(const QString &name, ListedFile &file,
                                            TarnovexThumbnailLoader::Urgency urgency)
{
    file.ticket = nextTicket++;
    file.again = false;
    // Pictures while the memory has room for them; beyond it the cache on disk is only filled.
    file.withImage = urgency == TarnovexThumbnailLoader::InView
        || memory.size() + imageRequests < memory.capacity();
    if (file.withImage)
        ++imageRequests;
    ticketNames.insert(file.ticket, name);
    thumbnailLoader.request(file.ticket, file.path,
                            file.movie ? TarnovexThumbnailLoader::Movie
                                       : TarnovexThumbnailLoader::Picture,
                            urgency, file.withImage);
}

// The row a file of this name goes to in name order (the order sort gives).
int TarnovexStorageModel::rowForName(const QString &name) const
{
    int first = 0;
    int count = rowCount();
    while (count > 0) {
        const int step = count / 2;
        const QStandardItem *middle = item(first + step);
        const bool before = middle->type() == TarnovexLibraryItem::Type
            ? static_cast<const TarnovexLibraryItem *>(middle)->name < name
            : middle->text() < name;
        if (before) {
            first += step + 1;
            count -= step + 1;
        } else {
            count = step;
        }
    }
    return first;
}

QVariant TarnovexStorageModel::fileData(const TarnovexLibraryItem *item, int role)
{
    const auto it = files.find(item->name);
    if (it == files.end() || it->item != item)
        return item->QStandardItem::data(role);
    ListedFile &file = it.value();
    if (role == ThumbnailShownRole)
        return !ownThumbnail(item, file, false).isNull();
    const QIcon own = ownThumbnail(item, file, true);
    if (role == MediaInformationRole) {
        QVariant stored = item->QStandardItem::data(role);
        if (file.movie)
            return stored;
        auto record = stored.value<TarnovexMediaInformation>();
        record.icon = own;
        return QVariant::fromValue(record);
    }
    // A picture shows nothing until its thumbnail is there; a movie the generic picture.
    if (own.isNull() && file.movie)
        return genericMovieIcon();
    return own;
}

QIcon TarnovexStorageModel::ownThumbnail(const TarnovexLibraryItem *item, ListedFile &file,
                                         bool ask)
{
    if (!file.unstored.isNull())
        return file.unstored;
    if (memory.contains(item->name))
        return memory.take(item->name);
    if (ask && !file.failed)
        want(item, file);
    return QIcon();
}

void TarnovexStorageModel::want(const TarnovexLibraryItem *item, ListedFile &file)
{
    if (file.wanted)
        return;
    file.wanted = true;
    if (file.ticket == 0) {
        requestThumbnail(item->name, file, TarnovexThumbnailLoader::InView);
    } else if (thumbnailLoader.raise(file.ticket, TarnovexThumbnailLoader::InView)
               && !file.withImage) {
        file.withImage = true;
        ++imageRequests;
    }
    // The rows a scroll shows next.
    const int row = item->row();
    for (int step = 1; step <= nearRows; ++step) {
        for (const int near : {row + step, row - step}) {
            const QStandardItem *neighbour = this->item(near);
            if (!neighbour)
                continue;
            const auto found = files.constFind(neighbour->text());
            if (found != files.cend() && found->ticket != 0 && !found->made)
                thumbnailLoader.raise(found->ticket, TarnovexThumbnailLoader::Near);
        }
    }
}

void TarnovexStorageModel::applyThumbnail(const QString &name, ListedFile &file,
                                          const TarnovexThumbnailLoader::Result &result)
{
    file.ticket = 0;
    const bool wanted = std::exchange(file.wanted, false);
    if (std::exchange(file.withImage, false))
        --imageRequests;
    auto *item = static_cast<TarnovexLibraryItem *>(file.item);
    file.made = true;
    file.failed = result.image.isNull() && !result.stored;
    if (!result.image.isNull()) {
        // Pixmaps only for what is held: the view's rows, or any while there is room.
        file.unstored = QIcon();
        if (!result.stored)
            file.unstored = QIcon(QPixmap::fromImage(result.image));
        else if (wanted)
            memory.insert(name, QIcon(QPixmap::fromImage(result.image)));
        else if (!memory.isFull())
            memory.insertOldest(name, QIcon(QPixmap::fromImage(result.image)));
        else
            memory.remove(name); // an older version's
        item->thumbnailChanged();
    } else if (result.stored) {
        // Found current in the cache while nobody looked: read when it is asked for.
        if (memory.contains(name)) {
            memory.remove(name); // an older version's
            item->thumbnailChanged();
        }
        if (wanted && !file.again) {
            requestThumbnail(name, file, TarnovexThumbnailLoader::InView);
            file.wanted = true;
            return;
        }
    } else {
        // A picture that could not be read keeps an empty icon and still its row.
        file.unstored = QIcon();
        memory.remove(name);
        item->thumbnailChanged();
    }
    if (file.again) {
        requestThumbnail(name, file);
        return;
    }
    // A file still being written is watched, and read again with each change; the look after
    // the watch starts catches a change made before it.
    if (!result.complete && !file.watched) {
        file.watched = true;
        gatherer.watchFile(file.path);
        gatherer.updateFile(file.path);
    } else if (result.complete && file.watched) {
        file.watched = false;
        gatherer.unwatchFile(file.path);
    }
}

void TarnovexStorageModel::folderListed(const QString &folder, const QStringList &names)
{
    if (rootPath.isEmpty()
        || (folder != folderUnder(rootPath, "Image") && folder != folderUnder(rootPath, "Movie"))) {
        return;
    }
    // After the folder's batches: rows whose file is no longer there go.
    const QSet<QString> present(names.cbegin(), names.cend());
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    QStringList gone;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (it->folder == absolute && !present.contains(it.key()))
            gone.append(it.key());
    }
    // Entries of the folder still queued are older than this listing.
    if (!gone.isEmpty()) {
        QQueue<std::pair<QString, QFileInfo>> kept;
        for (const auto &entry : std::as_const(pendingEntries)) {
            if (!gone.contains(entry.first))
                kept.enqueue(entry);
        }
        pendingEntries = kept;
    }
    for (const QString &name : std::as_const(gone))
        removeListedRow(name);
    emit contentsChanged();
}

void TarnovexStorageModel::removeListedRow(const QString &name)
{
    const auto it = files.constFind(name);
    if (it == files.cend())
        return;
    const QModelIndex index = indexFromItem(it->item);
    if (index.isValid())
        removeRows(index.row(), 1); // forgetRemovedRows drops the rest
}

QIcon TarnovexStorageModel::genericMovieIcon()
{
    if (movieIcon.isNull()) {
        movieIcon = QIcon(QPixmap::fromImage(QImage(QStringLiteral(":/res/mp4background.png")))
                              .scaled(128, 128, Qt::KeepAspectRatio, Qt::FastTransformation));
    }
    return movieIcon;
}

void TarnovexStorageModel::startDelayedSort()
{
    sortPending = true;
    if (!delayedSortTimer.isActive())
        delayedSortTimer.start(0);
}

// Queued after the timer's timeout. Rows are put in their place as they come, so this only
// sorts rows someone else put out of order: a sort of rows already in order would still make
// the view lay all of them out again.
void TarnovexStorageModel::performDelayedSort()
{
    sortPending = false;
    for (int row = 1; row < rowCount(); ++row) {
        if (*item(row) < *item(row - 1)) {
            sort(0, Qt::AscendingOrder);
            return;
        }
    }
}

void TarnovexStorageModel::forgetRemovedRows(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    for (int row = first; row <= last; ++row) {
        const QStandardItem *removed = item(row);
        if (!removed)
            continue;
        const QString name = removed->text();
        listedNames.remove(name);
        memory.remove(name);
        const auto it = files.find(name);
        if (it == files.end() || it->item != removed)
            continue;
        if (it->watched)
            gatherer.unwatchFile(it->path);
        if (it->ticket != 0)
            ticketNames.remove(it->ticket);
        if (it->ticket != 0 && it->withImage)
            --imageRequests;
        files.erase(it);
    }
}

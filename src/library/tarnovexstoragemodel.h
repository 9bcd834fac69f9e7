#pragma once

#include "tarnovexmediainfogatherer.h"
#include "tarnovexmediainformation.h"
#include "tarnovexthumbnailloader.h"
#include "thumbnailmemorycache.h"

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QQueue>
#include <QSet>
#include <QStandardItemModel>
#include <QTimer>

// Roles of the thumbnail items.
enum TarnovexStorageRoles {
    FetchedRole = Qt::UserRole + 1, // bool on the root item: the current root is being listed
    MediaInformationRole = Qt::UserRole + 2, // TarnovexMediaInformation of a file item
    // bool of a file item: it shows its own thumbnail now (not none, nor the generic movie)
    ThumbnailShownRole = Qt::UserRole + 3,
};

class TarnovexLibraryItem;

// The flat list of the storage root's pictures ("Image") and movies ("Movie"): one row per
// file, named after it, kept in name order. A row comes as soon as its file is listed; its
// thumbnail (the picture, or a movie's first picture) follows from the background, the rows a
// view shows first. Only a bounded number of thumbnails is held in memory, those asked for
// last; the others are read back from the desktop's thumbnail cache when they are asked for. Filled
// from its own gatherer: files written into the folders later appear on their own, a file still
// being written is read again as it changes, and a file that goes loses its row.
class TarnovexStorageModel : public QStandardItemModel
{
    Q_OBJECT
public:
    explicit TarnovexStorageModel(QObject *parent = nullptr);
    ~TarnovexStorageModel() override;

    // Makes newPath (with its Image and Movie folders, created one level deep if missing) the
    // root. False, with nothing changed, when the folder does not exist.
    bool setRootPath(const QString &newPath);
    QString storageRoot() const { return rootPath; }

    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Whether a file name counts as a picture or a movie of the library.
    static bool isImageSuffix(const QString &suffix);
    static bool isMovieSuffix(const QString &suffix);

    // True while entries are still on their way to becoming rows, thumbnails are being made,
    // or the rows wait to be sorted.
    bool isBusy() const;
    // The lister behind the model (its signals tell when a folder has been listed).
    TarnovexMediaInfoGatherer *mediaGatherer() { return &gatherer; }
    // How many thumbnails stay in memory at most (those of files still being written aside).
    void setThumbnailMemoryLimit(int thumbnails) { memory.setCapacity(thumbnails); }
    int thumbnailsInMemory() const { return memory.size(); }
    // How many thumbnails were made from the files themselves, not read from the cache.
    int thumbnailsMade() const { return thumbnailLoader.thumbnailsMade(); }

signals:
    void rootPathChanged(const QString &newPath);
    // A folder of the root was listed again after a change, or a listed file changed.
    void contentsChanged();

public slots:
    void fileSystemChanged(const QString &path, const TarnovexUpdateFiles &updates);
    void performDelayedSort();

private:
    // What the model knows of one listed file.
    struct ListedFile
    {
        QStandardItem *item = nullptr; // its row
        QString folder; // the folder it was listed in
        QString path; // absolute
        qint64 size = -1; // bytes, when its thumbnail was last asked for
        QDateTime modified;
        quint64 ticket = 0; // the thumbnail being made, 0 when none
        bool again = false; // the file changed while its thumbnail was being made
        bool watched = false; // being written: every change lists it again
        bool movie = false;
        bool made = false; // a thumbnail of it was made, or found in the cache
        bool failed = false; // ... and none could be made of it
        bool wanted = false; // a view asked for it while it was not in memory
        bool withImage = false; // the thumbnail being made comes with its picture
        // A thumbnail the cache on disk does not hold (a file still being written): kept here.
        QIcon unstored;
    };
    friend class TarnovexLibraryItem;
    // Decoration, information and ThumbnailShownRole of a file row, as the item asks for them.
    QVariant fileData(const TarnovexLibraryItem *item, int role);
    // The file's own thumbnail when it is in memory; otherwise, with ask, it is asked for (and
    // the rows near it made ready) and null is returned.
    QIcon ownThumbnail(const TarnovexLibraryItem *item, ListedFile &file, bool ask);
    void want(const TarnovexLibraryItem *item, ListedFile &file);
    void scheduleWork();
    void processWork();
    void processThumbnails();
    int rowForName(const QString &name) const;
    void folderListed(const QString &folder, const QStringList &names);
    void takeEntry(const QString &name, const QFileInfo &fileInfo);
    void addRow(const QString &name, const QFileInfo &fileInfo);
    void requestThumbnail(const QString &name, ListedFile &file,
                          TarnovexThumbnailLoader::Urgency urgency
                          = TarnovexThumbnailLoader::Background);
    void applyThumbnail(const QString &name, ListedFile &file,
                        const TarnovexThumbnailLoader::Result &result);
    void removeListedRow(const QString &name);
    void startDelayedSort();
    void forgetRemovedRows(const QModelIndex &parent, int first, int last);
    QIcon genericMovieIcon();

    QString rootPath; // cleaned: forward slashes, no trailing slash; empty until first set
    TarnovexMediaInfoGatherer gatherer;
    QSet<QString> listedNames; // names that have a row
    QTimer delayedSortTimer;
    bool sortPending = false; // from the timer's start until the queued sort has run
    QIcon movieIcon; // shared by movie rows without a picture of their own; null until needed

    // Work spread over several passes of the event loop, one short slice in each, so that a
    // large folder never holds up the user interface for long.
    QQueue<std::pair<QString, QFileInfo>> pendingEntries;
    TarnovexThumbnailLoader thumbnailLoader;
    QHash<QString, ListedFile> files; // by name, every row
    QHash<quint64, QString> ticketNames; // thumbnails being made: whose
    QList<TarnovexThumbnailLoader::Result> decodedPictures;
    QTimer workTimer; // single-shot, 0 ms: continue with pendingEntries and decodedPictures
    ThumbnailMemoryCache memory; // thumbnails held as pixmaps, by name
    int imageRequests = 0; // thumbnails being made that come with their picture
    quint64 nextTicket = 1;
};

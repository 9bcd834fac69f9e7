#pragma once

#include "tarnovexmediainfogatherer.h"
#include "tarnovexmediainformation.h"
#include "tarnovexthumbnailloader.h"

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
};

// The flat list of the storage root's pictures ("Image") and movies ("Movie"): one row per
// file, named after it, with its thumbnail, kept in name order. Filled from its own gatherer;
// files written into the folders later appear on their own.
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

    // True while entries or thumbnails are still on their way to becoming rows, or the rows
    // wait to be sorted.
    bool isBusy() const;
    // The lister behind the model (its signals tell when a folder has been listed).
    TarnovexMediaInfoGatherer *mediaGatherer() { return &gatherer; }

signals:
    void rootPathChanged(const QString &newPath);

public slots:
    void fileSystemChanged(const QString &path, const TarnovexUpdateFiles &updates);
    void performDelayedSort();

private:
    // A picture whose thumbnail is being decoded; its row is added when it is ready.
    struct PendingPicture
    {
        QString name;
        TarnovexMediaInformation record;
    };
    void processEntries();
    void processThumbnails();
    void addImageRow(const PendingPicture &picture, const QImage &thumbnail);
    void addMovieRow(const QString &name, const TarnovexMediaInformation &record);
    void appendRow(QStandardItem *item, const QString &name);
    void startDelayedSort();
    void forgetRemovedRows(const QModelIndex &parent, int first, int last);

    QString rootPath; // cleaned: forward slashes, no trailing slash; empty until first set
    TarnovexMediaInfoGatherer gatherer;
    QSet<QString> listedNames; // names that have a row
    QTimer delayedSortTimer;
    bool sortPending = false; // from the timer's start until the queued sort has run
    QIcon movieIcon; // shared by all movie rows; null until the first one

    // Work spread over several passes of the event loop, so that a large folder never holds
    // up the user interface for long.
    QQueue<std::pair<QString, QFileInfo>> pendingEntries;
    QTimer entryTimer; // single-shot, 0 ms: continue with pendingEntries
    TarnovexThumbnailLoader thumbnailLoader;
    QHash<quint64, PendingPicture> pendingPictures; // by ticket
    QSet<QString> pendingNames; // names of pendingPictures
    QList<TarnovexThumbnailLoader::Result> decodedPictures;
    QTimer thumbnailTimer; // single-shot, 0 ms: continue with decodedPictures
    quint64 nextTicket = 1;
};

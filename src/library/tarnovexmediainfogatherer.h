#pragma once

#include "tarnovexmediainformation.h"

#include <QAtomicInt>
#include <QFileIconProvider>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

class QElapsedTimer;
class QFileSystemWatcher;

// Lists folders of the storage location on its own low-priority thread and hands what it finds
// over in batches; watches every folder it has listed, so a new file there is listed again.
// Requests, the watcher and describeFile belong to the thread that created the gatherer.
class TarnovexMediaInfoGatherer : public QThread
{
    Q_OBJECT
public:
    explicit TarnovexMediaInfoGatherer(QObject *parent = nullptr);
    ~TarnovexMediaInfoGatherer() override;

    // Type text and icon of one listed entry, as the icon provider gives them.
    TarnovexMediaInformation describeFile(const QFileInfo &fileInfo);
    // Stops watching every file and folder.
    void unwatchAll();
    // A drive as it is named in a batch: "C:" for "C:/".
    static QString driveDisplayName(const QFileInfo &drive);
    // The folders being watched.
    QStringList watchedDirectories();
    // Watches one file (one being written): each change lists it again, as updateFile does.
    void watchFile(const QString &path);
    void unwatchFile(const QString &path);

signals:
    void updates(const QString &directory, const TarnovexUpdateFiles &updates);
    void newListOfFiles(const QString &directory, const QStringList &listOfFiles);
    void nameResolved(const QString &fileName, const QString &resolvedName);
    void directoryLoaded(const QString &path);
    // After the last batch of a whole folder's listing: the names it holds now (none for an
    // empty or missing folder), hidden entries left out as in the batches.
    void folderListed(const QString &directory, const QStringList &names);

public slots:
    void list(const QString &directoryPath);
    void fetchMediaInformation(const QString &path, const QStringList &files);
    void updateFile(const QString &path);
    void setResolveSymlinks(bool enable);
    void setIconProvider(QFileIconProvider *provider);

private slots:
    void driveAdded();
    void driveRemoved();

protected:
    void run() override;

private:
    // The batch being filled for the request in hand.
    struct Listing
    {
        QString path;
        TarnovexUpdateFiles batch;
        bool firstBatch = true;
    };
    void listDirectory(const QString &path, const QStringList &files);
    void collectEntry(Listing &listing, QElapsedTimer &lastEmit, const QFileInfo &fileInfo);

    QMutex requestMutex; // guards the two lists below and every call on watcher
    QWaitCondition requestQueued;
    QStringList pendingDirectories; // oldest first
    QList<QStringList> pendingFileLists; // per pending directory; empty: the whole folder
    QAtomicInt abortRequested = 0; // 1 once the destructor runs
    QFileSystemWatcher *watcher = nullptr;
    bool resolveSymlinks = true;
    QFileIconProvider *iconProvider = nullptr; // not owned
    // The provider's icon and type text by kind of entry (folder or file, link, suffix).
    QHash<QString, std::pair<QIcon, QString>> describedKinds;
    QFileIconProvider ownIconProvider;
};

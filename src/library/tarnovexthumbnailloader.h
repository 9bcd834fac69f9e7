#pragma once

#include <QAtomicInt>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QSet>
#include <QSize>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <list>

// Makes thumbnails on worker threads below the GUI thread's priority: pictures decoded at the
// reduced size they are shown at, movies from their first picture, both kept in and taken
// from the desktop's thumbnail cache. Requests wait in three queues, the rows in view first,
// the rows near them next, the rest last; a request can be moved up while it waits. The owner
// collects the finished thumbnails on its own thread, where the pixmaps are made.
//
// The owner's thread never waits for a worker: the workers run at a low priority, and one that
// is preempted while it holds a lock would hold up the window for as long as the busy machine
// keeps it off the CPU. Requests it cannot hand over at once (the queue's lock is taken) are
// kept and handed over on the next call or tick; finished thumbnails come back through a
// lock-free list that the owner's thread looks at every few milliseconds while work is out.
class TarnovexThumbnailLoader : public QObject
{
    Q_OBJECT
public:
    enum Kind { Picture, Movie };
    // Which queue a request waits in, the last first.
    enum Urgency { Background, Near, InView };
    struct Result
    {
        quint64 ticket = 0;
        // Null when the file could not be read, or when a request without the picture found or
        // put a current thumbnail in the cache (stored is then true).
        QImage image;
        bool stored = false; // the cache on disk holds a current thumbnail of the file
        bool made = false; // made from the file itself, not taken from the cache
        // False while the file is still being written (a JPEG without its end marker, a movie
        // without a decodable first picture, a file that changed while it was read): a
        // thumbnail made again once the file changes may differ.
        bool complete = true;
    };

    explicit TarnovexThumbnailLoader(QObject *parent = nullptr);
    ~TarnovexThumbnailLoader() override; // drops what is queued, stops running decodes

    // Queues one file; its result carries the ticket. Without withImage (never in view) it only
    // makes sure the cache holds a current thumbnail, and brings the picture only when it
    // could not be kept there.
    void request(quint64 ticket, const QString &path, Kind kind, Urgency urgency = Background,
                 bool withImage = true);
    // Moves a waiting request up to urgency (never down; in view it brings the picture); false
    // when its result has already been taken (or it was cancelled). A request a worker has
    // already begun keeps its urgency.
    bool raise(quint64 ticket, Urgency urgency);
    // The results finished since the last call, oldest first.
    QList<Result> takeResults();
    // Drops queued requests and finished results; decodes in hand still report.
    void cancelAll();

    // The size a thumbnail of a picture of pictureSize has: fitted into 128 x 128, aspect
    // kept, at least 1 x 1 (1920 x 1080 gives 128 x 72). Empty for an empty picture.
    static QSize thumbnailSize(const QSize &pictureSize);
    // Reads the picture at path (format from its contents) scaled to thumbnailSize; null when
    // it cannot be read.
    static QImage decodeThumbnail(const QString &path);
    // Whether the JPEG at path ends with its end-of-image marker.
    static bool jpegIsComplete(const QString &path);
    // The thumbnail of one file: the cached one when it was made from this version of the
    // file, else made now and cached when the file is complete. Without withImage a current
    // cached thumbnail is only checked, not read, and one made and cached is not returned.
    // A movie's read gives up when stop becomes true; nothing is cached then.
    static Result makeThumbnail(const QString &path, Kind kind, bool withImage = true,
                                const std::atomic<bool> *stop = nullptr);
    // How many thumbnails were made from their files (not taken from the cache) so far.
    int thumbnailsMade() const { return made.loadRelaxed(); }
    // How many workers make thumbnails at once: one per core, at most four.
    static int workerCount();

signals:
    // On the loader's thread, a few milliseconds at most after results are there to be taken.
    void resultsReady();

private:
    struct Job
    {
        quint64 ticket;
        QString path;
        Kind kind;
        Urgency urgency;
        bool withImage;
    };
    // An operation of the owner's thread not yet applied to the shared queue.
    struct Handover
    {
        enum Operation { Request, Raise, Cancel } operation;
        Job job; // for a raise: the ticket and the urgency
    };
    struct Finished
    {
        Result result;
        Finished *next;
    };
    void work(); // worker thread: takes jobs until the loader goes
    void finish(const Result &result); // worker thread
    void handOver(); // owner's thread: applies the kept operations when the lock is free
    void look(); // owner's thread, on the timer
    static void dropAll(Finished *list);

    QList<QThread *> workers;
    QSemaphore jobsQueued; // one permit per job handed over (more after a cancel)
    QMutex jobMutex; // guards the three below; the owner's thread only ever tries it
    std::list<Job> queues[3]; // by urgency, oldest first
    QHash<quint64, std::list<Job>::iterator> waiting; // by ticket
    bool stopping = false;
    std::atomic<bool> stopDecodes {false}; // the loader goes: decodes in hand give up
    QAtomicInt made = 0;
    std::atomic<Finished *> finished {nullptr}; // newest first, pushed by the workers
    // Owner's thread only.
    QList<Handover> kept; // operations the lock was taken for, oldest first
    QSet<quint64> open; // requested, neither taken back nor cancelled
    QTimer lookTimer; // runs while work is out
};

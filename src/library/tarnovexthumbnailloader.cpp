#include "tarnovexthumbnailloader.h"

#include "moviefirstframe.h"
#include "thumbnailcache.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>

#include <algorithm>
#include <iterator>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {
constexpr int thumbnailEdge = 128; // pixels, the cache's "normal" size

// The workers yield to the camera, the recording and the window: on Linux a thread's nice
// value is its own (QThread's priorities do not apply to normal threads there). Raised once:
// without privileges it could not be lowered again.
void lowerThisThread()
{
#ifdef Q_OS_LINUX
    static thread_local bool lowered = false;
    if (!lowered) {
        setpriority(PRIO_PROCESS, id_t(gettid()), 10);
        lowered = true;
    }
#endif
}
} // namespace

namespace {
// How often the owner's thread looks for finished thumbnails while work is out.
constexpr int lookIntervalMs = 10;
} // namespace

TarnovexThumbnailLoader::TarnovexThumbnailLoader(QObject *parent)
    : QObject(parent)
{
    lookTimer.setInterval(lookIntervalMs);
    connect(&lookTimer, &QTimer::timeout, this, &TarnovexThumbnailLoader::look);
    // On this thread, where Qt Multimedia loads GStreamer too: never two first loads at once.
    prepareMovieFirstFrames();
    for (int i = 0; i < workerCount(); ++i) {
        QThread *worker = QThread::create([this] { work(); });
        worker->setObjectName(QStringLiteral("thumbnails"));
        // Below the GUI thread's priority (on Linux by the nice value, lowerThisThread).
        worker->start(QThread::LowPriority);
        workers.append(worker);
    }
}

TarnovexThumbnailLoader::~TarnovexThumbnailLoader()
{
    {
        QMutexLocker locker(&jobMutex);
        stopping = true;
        for (auto &queue : queues)
            queue.clear();
        waiting.clear();
    }
    // A movie's first picture can take seconds on a busy machine: the window's close would
    // wait for it.
    stopDecodes = true;
    jobsQueued.release(int(workers.size()));
    for (QThread *worker : std::as_const(workers)) {
        worker->wait();
        delete worker;
    }
    dropAll(finished.exchange(nullptr));
}

int TarnovexThumbnailLoader::workerCount()
{
    return qBound(1, QThread::idealThreadCount(), 4);
}

void TarnovexThumbnailLoader::request(quint64 ticket, const QString &path, Kind kind,
                                      Urgency urgency, bool withImage)
{
    kept.append(
        {Handover::Request, Job {ticket, path, kind, urgency, withImage || urgency == InView}});
    open.insert(ticket);
    handOver();
}

bool TarnovexThumbnailLoader::raise(quint64 ticket, Urgency urgency)
{
    if (!open.contains(ticket))
        return false;
    kept.append({Handover::Raise, Job {ticket, QString(), Picture, urgency, false}});
    handOver();
    return true;
}

void TarnovexThumbnailLoader::cancelAll()
{
    // Requests not handed over yet simply go.
    kept = {{Handover::Cancel, Job {0, QString(), Picture, Background, false}}};
    open.clear();
    dropAll(finished.exchange(nullptr, std::memory_order_acquire));
    handOver();
}

void TarnovexThumbnailLoader::handOver()
{
    if (!kept.isEmpty() && jobMutex.tryLock()) {
        int queued = 0;
        for (const Handover &handover : std::as_const(kept)) {
            const Job &job = handover.job;
            if (handover.operation == Handover::Request) {
                auto &queue = queues[job.urgency];
                // The rows in view painted last are the ones on screen now: they go first.
                waiting.insert(
                    job.ticket,
                    queue.insert(job.urgency == InView ? queue.begin() : queue.end(), job));
                ++queued;
            } else if (handover.operation == Handover::Raise) {
                const auto found = waiting.find(job.ticket);
                if (found == waiting.end() || found.value()->urgency >= job.urgency)
                    continue;
                const auto waitingJob = found.value();
                auto &from = queues[waitingJob->urgency];
                auto &to = queues[job.urgency];
                waitingJob->urgency = job.urgency;
                waitingJob->withImage = waitingJob->withImage || job.urgency == InView;
                to.splice(job.urgency == InView ? to.begin() : to.end(), from, waitingJob);
            } else {
                for (auto &queue : queues)
                    queue.clear();
                waiting.clear();
            }
        }
        jobMutex.unlock();
        kept.clear();
        if (queued > 0)
            jobsQueued.release(queued);
    }
    if (!lookTimer.isActive() && (!kept.isEmpty() || !open.isEmpty()))
        lookTimer.start();
}

void TarnovexThumbnailLoader::look()
{
    handOver();
    if (finished.load(std::memory_order_acquire))
        emit resultsReady();
    if (kept.isEmpty() && open.isEmpty() && !finished.load(std::memory_order_acquire))
        lookTimer.stop();
}

void TarnovexThumbnailLoader::work()
{
    lowerThisThread();
    forever
    {
        jobsQueued.acquire();
        Job job;
        {
            QMutexLocker locker(&jobMutex);
            if (stopping)
                return;
            const auto queue = std::find_if(std::rbegin(queues), std::rend(queues),
                                            [](const std::list<Job> &q) { return !q.empty(); });
            if (queue == std::rend(queues))
                continue; // a permit of a cancelled job
            job = queue->front();
            queue->pop_front();
            waiting.remove(job.ticket);
        }
        Result result = makeThumbnail(job.path, job.kind, job.withImage, &stopDecodes);
        result.ticket = job.ticket;
        if (result.made)
            made.ref();
        finish(result);
    }
}

QList<TarnovexThumbnailLoader::Result> TarnovexThumbnailLoader::takeResults()
{
    QList<Result> results;
    Finished *list = finished.exchange(nullptr, std::memory_order_acquire);
    for (const Finished *node = list; node; node = node->next)
        results.append(node->result);
    dropAll(list);
    std::reverse(results.begin(), results.end());
    for (const Result &result : std::as_const(results))
        open.remove(result.ticket);
    return results;
}

void TarnovexThumbnailLoader::finish(const Result &result)
{
    auto *node = new Finished {result, finished.load(std::memory_order_relaxed)};
    while (!finished.compare_exchange_weak(node->next, node, std::memory_order_release,
                                           std::memory_order_relaxed)) { }
}

void TarnovexThumbnailLoader::dropAll(Finished *list)
{
    while (list) {
        Finished *next = list->next;
        delete list;
        list = next;
    }
}

QSize TarnovexThumbnailLoader::thumbnailSize(const QSize &pictureSize)
{
    if (pictureSize.isEmpty())
        return QSize();
    QSize size = pictureSize.scaled(thumbnailEdge, thumbnailEdge, Qt::KeepAspectRatio);
    size.rwidth() = qMax(size.width(), 1);
    size.rheight() = qMax(size.height(), 1);
    return size;
}

QImage TarnovexThumbnailLoader::decodeThumbnail(const QString &path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QSize target = thumbnailSize(reader.size());
    // The decoder scales while decoding where it can (JPEG: by 1/2, 1/4, 1/8).
    if (target.isValid())
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    if (!target.isValid())
        target = thumbnailSize(image.size());
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return image;
}

bool TarnovexThumbnailLoader::jpegIsComplete(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 4
        || !file.seek(qMax<qint64>(0, file.size() - 32)))
        return false;
    // Writers may pad after the marker; inside the coded data 0xFF is never followed by 0xD9.
    return file.readAll().contains("\xFF\xD9");
}

TarnovexThumbnailLoader::Result
TarnovexThumbnailLoader::makeThumbnail(const QString &path, Kind kind, bool withImage,
                                       const std::atomic<bool> *stop)
{
    Result result;
    const QFileInfo before(path);
    const QDateTime modified = before.lastModified();
    const qint64 size = before.size();
    if (!before.isFile())
        return result; // a folder of that name: nothing to wait for
    if (!withImage && cachedThumbnailIsCurrent(path, modified, size)) {
        result.stored = true;
        return result;
    }
    result.image = readCachedThumbnail(path, modified, size);
    if (!result.image.isNull()) {
        result.stored = true;
        return result;
    }
    result.made = true;

    if (kind == Picture) {
        result.image = decodeThumbnail(path);
        result.complete = jpegIsComplete(path);
    } else {
        result.image = movieFirstFrame(path, QSize(thumbnailEdge, thumbnailEdge), 10000, stop);
        result.complete = !result.image.isNull();
    }
    // A file written to meanwhile is read again when its change is seen.
    const QFileInfo after(path);
    if (after.lastModified() != modified || after.size() != size)
        result.complete = false;
    if (result.complete && !result.image.isNull())
        result.stored = writeCachedThumbnail(path, modified, size, result.image);
    // Nobody waits for the picture of one kept on disk: it is not carried to the GUI thread.
    if (!withImage && result.stored)
        result.image = QImage();
    return result;
}

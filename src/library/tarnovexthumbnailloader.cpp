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

TarnovexThumbnailLoader::TarnovexThumbnailLoader(QObject *parent)
    : QObject(parent)
{
    pool.setMaxThreadCount(workerCount());
    // Workers below the GUI thread's priority.
    pool.setThreadPriority(QThread::LowPriority);
    // On this thread, where Qt Multimedia loads GStreamer too: never two first loads at once.
    prepareMovieFirstFrames();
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
    pool.waitForDone();
}

int TarnovexThumbnailLoader::workerCount()
{
    return qBound(1, QThread::idealThreadCount(), 4);
}

void TarnovexThumbnailLoader::request(quint64 ticket, const QString &path, Kind kind,
                                      Urgency urgency, bool withImage)
{
    QMutexLocker locker(&jobMutex);
    auto &queue = queues[urgency];
    // The rows in view painted last are the ones on screen now: they go first.
    const auto at = urgency == InView ? queue.begin() : queue.end();
    waiting.insert(
        ticket,
        queue.insert(at, Job {ticket, path, kind, urgency, withImage || urgency == InView}));
    if (busyWorkers < pool.maxThreadCount()) {
        ++busyWorkers;
        pool.start([this] { work(); });
    }
}

bool TarnovexThumbnailLoader::raise(quint64 ticket, Urgency urgency)
{
    QMutexLocker locker(&jobMutex);
    const auto found = waiting.find(ticket);
    if (found == waiting.end())
        return false;
    const auto job = found.value();
    if (job->urgency < urgency) {
        auto &from = queues[job->urgency];
        auto &to = queues[urgency];
        job->urgency = urgency;
        job->withImage = job->withImage || urgency == InView;
        to.splice(urgency == InView ? to.begin() : to.end(), from, job);
    }
    return true;
}

void TarnovexThumbnailLoader::work()
{
    lowerThisThread();
    QMutexLocker locker(&jobMutex);
    forever
    {
        auto queue = std::find_if(std::rbegin(queues), std::rend(queues),
                                  [](const std::list<Job> &q) { return !q.empty(); });
        if (stopping || queue == std::rend(queues))
            break;
        const Job job = queue->front();
        queue->pop_front();
        waiting.remove(job.ticket);
        locker.unlock();
        Result result = makeThumbnail(job.path, job.kind, job.withImage, &stopDecodes);
        result.ticket = job.ticket;
        if (result.made)
            made.ref();
        finish(result);
        locker.relock();
    }
    --busyWorkers;
}

QList<TarnovexThumbnailLoader::Result> TarnovexThumbnailLoader::takeResults()
{
    QMutexLocker locker(&resultMutex);
    notified = false;
    return std::exchange(results, {});
}

void TarnovexThumbnailLoader::cancelAll()
{
    {
        QMutexLocker locker(&jobMutex);
        for (auto &queue : queues)
            queue.clear();
        waiting.clear();
    }
    QMutexLocker locker(&resultMutex);
    results.clear();
}

void TarnovexThumbnailLoader::finish(const Result &result)
{
    QMutexLocker locker(&resultMutex);
    results.append(result);
    if (!notified) {
        notified = true;
        QMetaObject::invokeMethod(this, &TarnovexThumbnailLoader::resultsReady,
                                  Qt::QueuedConnection);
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

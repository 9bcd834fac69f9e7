#include "tarnovexthumbnailloader.h"

#include <QImageReader>
#include <QMutexLocker>

namespace {
constexpr int thumbnailEdge = 128; // pixels
} // namespace

TarnovexThumbnailLoader::TarnovexThumbnailLoader(QObject *parent)
    : QObject(parent)
{
    // Workers below the GUI thread's priority, half the cores at most: the camera comes first.
    pool.setMaxThreadCount(qBound(1, QThread::idealThreadCount() / 2, 8));
    pool.setThreadPriority(QThread::LowPriority);
}

TarnovexThumbnailLoader::~TarnovexThumbnailLoader()
{
    pool.clear();
    pool.waitForDone();
}

void TarnovexThumbnailLoader::request(quint64 ticket, const QString &path)
{
    pool.start([this, ticket, path] { finish(ticket, decodeThumbnail(path)); });
}

QList<TarnovexThumbnailLoader::Result> TarnovexThumbnailLoader::takeResults()
{
    QMutexLocker locker(&resultMutex);
    notified = false;
    return std::exchange(results, {});
}

void TarnovexThumbnailLoader::cancelAll()
{
    pool.clear();
    QMutexLocker locker(&resultMutex);
    results.clear();
}

void TarnovexThumbnailLoader::finish(quint64 ticket, const QImage &image)
{
    QMutexLocker locker(&resultMutex);
    results.append({ticket, image});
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

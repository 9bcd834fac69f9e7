#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QThreadPool>

// Decodes picture thumbnails on worker threads at the reduced size they are shown at; the
// owner collects the finished pictures on its own thread, where the pixmaps are made.
class TarnovexThumbnailLoader : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        quint64 ticket = 0;
        QImage image; // null when the picture could not be read
    };

    explicit TarnovexThumbnailLoader(QObject *parent = nullptr);
    ~TarnovexThumbnailLoader() override; // drops what is queued, waits for running decodes

    // Queues one picture; its result carries the ticket.
    void request(quint64 ticket, const QString &path);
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

signals:
    // Queued to the loader's thread when results wait to be taken.
    void resultsReady();

private:
    void finish(quint64 ticket, const QImage &image); // worker thread

    QThreadPool pool;
    QMutex resultMutex; // guards the two below
    QList<Result> results;
    bool notified = false; // resultsReady is on its way
};

#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QThreadPool>

// Makes thumbnails on worker threads below the GUI thread's priority: pictures decoded at the
// reduced size they are shown at, movies from their first picture, both kept in and taken
// from the desktop's thumbnail cache. The owner collects the finished thumbnails on its own
// thread, where the pixmaps are made.
class TarnovexThumbnailLoader : public QObject
{
    Q_OBJECT
public:
    enum Kind { Picture, Movie };
    struct Result
    {
        quint64 ticket = 0;
        QImage image; // null when the file could not be read
        // False while the file is still being written (a JPEG without its end marker, a movie
        // without a decodable first picture, a file that changed while it was read): a
        // thumbnail made again once the file changes may differ.
        bool complete = true;
    };

    explicit TarnovexThumbnailLoader(QObject *parent = nullptr);
    ~TarnovexThumbnailLoader() override; // drops what is queued, waits for running decodes

    // Queues one file; its result carries the ticket.
    void request(quint64 ticket, const QString &path, Kind kind);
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
    // file, else made now and cached when the file is complete.
    static Result makeThumbnail(const QString &path, Kind kind);

signals:
    // Queued to the loader's thread when results wait to be taken.
    void resultsReady();

private:
    void finish(const Result &result); // worker thread

    QThreadPool pool;
    QMutex resultMutex; // guards the two below
    QList<Result> results;
    bool notified = false; // resultsReady is on its way
};

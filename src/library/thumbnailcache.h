#pragma once

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QString>

// The desktop's shared thumbnail cache (freedesktop.org Thumbnail Managing Standard): PNGs
// under $XDG_CACHE_HOME/thumbnails/normal (at most 128 x 128) named by the MD5 of the file's
// URI, carrying the URI and the file's modification time, so file managers and this program
// reuse each other's thumbnails.

// "$XDG_CACHE_HOME/thumbnails" (~/.cache/thumbnails when the variable is unset or relative).
QString thumbnailCacheFolder();
// The file's URI as the cache names it: "file:///path", percent-encoded.
QString thumbnailUri(const QString &absolutePath);
// Where the normal-size thumbnail of the file is kept.
QString cachedThumbnailPath(const QString &absolutePath);
// The stored thumbnail of the file, or a null image when there is none, it is unreadable or it
// was made from another version of the file (its Thumb::MTime, Thumb::URI or, where it has
// one, Thumb::Size differ).
QImage readCachedThumbnail(const QString &absolutePath, const QDateTime &modified, qint64 size);
// Whether the cache holds a thumbnail made from this version of the file, by the same rules as
// readCachedThumbnail but from the PNG's text chunks alone, without decoding its pixels.
bool cachedThumbnailIsCurrent(const QString &absolutePath, const QDateTime &modified, qint64 size);
// The text chunks (tEXt, zTXt, iTXt) of a PNG before its pixel data, by keyword; empty when the
// data is no PNG.
QHash<QString, QString> pngTextChunks(const QByteArray &head);
// Stores a thumbnail of the file made from the version modified at `modified`: written to a
// temporary name in the cache folder and renamed, readable by the user only.
bool writeCachedThumbnail(const QString &absolutePath, const QDateTime &modified, qint64 size,
                          const QImage &thumbnail);

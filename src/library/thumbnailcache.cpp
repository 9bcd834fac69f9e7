/*
 * Keeps small PNGs in a per-user folder, each named by a hash of its source file's URI and tagged
 * with that URI, the modification time and the size. Storing and both lookups build names and tags
 * with the same helpers, so changing what thumbnailUri, cachedThumbnailPath or mtimeText returns
 * leaves stored thumbnails unfound or out of date. One lookup decodes the picture, the other
 * parses only the chunks before the pixels; tagsMatch decides for both. Nothing is remembered
 * between calls.
 */
#include "thumbnailcache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QUrl>

namespace {
const char *const uriKey = "Thumb::URI";
const char *const mtimeKey = "Thumb::MTime";
const char *const sizeKey = "Thumb::Size";

QString normalFolder()
{
    return thumbnailCacheFolder() + QStringLiteral("/normal");
}

QString mtimeText(const QDateTime &modified)
{
    // Whole seconds: two versions written within the same second get the same text, and then only
    // the size can tell them apart.
    return QString::number(modified.toSecsSinceEpoch());
}

quint32 bigEndian32(const char *bytes)
{
    // As unsigned bytes: a signed 0x80 would widen to 0xFFFFFF80 and set the bits of the bytes
    // above it.
    const auto *b = reinterpret_cast<const uchar *>(bytes);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// A zlib stream of a text chunk; qUncompress wants the expected length in front.
QByteArray inflated(const QByteArray &stream)
{
    QByteArray sized(4, '\0');
    // A starting size, not a limit: qUncompress enlarges its buffer when the text is longer. A
    // stream of 10 bytes gives 64, one of 100 gives 400.
    const quint32 guess = quint32(qMax<qsizetype>(64, stream.size() * 4));
    for (int i = 0; i < 4; ++i)
        sized[i] = char(guess >> (24 - 8 * i));
    return qUncompress(sized + stream);
}

// The version rules of the cache: the URI and the modification time must match, the size
// where the thumbnail names one.
bool tagsMatch(const QString &uri, const QString &mtime, const QString &storedSize,
               const QString &absolutePath, const QDateTime &modified, qint64 size)
{
    return mtime == mtimeText(modified) && uri == thumbnailUri(absolutePath)
        && (storedSize.isEmpty() || storedSize == QString::number(size));
}
} // namespace

QString thumbnailCacheFolder()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(base) + QStringLiteral("/thumbnails");
}

QString thumbnailUri(const QString &absolutePath)
{
    return QString::fromLatin1(QUrl::fromLocalFile(absolutePath).toEncoded(QUrl::FullyEncoded));
}

QString cachedThumbnailPath(const QString &absolutePath)
{
    const QByteArray md5
        = QCryptographicHash::hash(thumbnailUri(absolutePath).toUtf8(), QCryptographicHash::Md5);
    return normalFolder() + QLatin1Char('/') + QString::fromLatin1(md5.toHex())
        + QStringLiteral(".png");
}

QImage readCachedThumbnail(const QString &absolutePath, const QDateTime &modified, qint64 size)
{
    QImageReader reader(cachedThumbnailPath(absolutePath), "png");
    if (!reader.canRead())
        return QImage();
    // The reader's own text keys split at "::": the picture's are read whole.
    const QImage image = reader.read();
    if (!tagsMatch(image.text(QLatin1String(uriKey)), image.text(QLatin1String(mtimeKey)),
                   image.text(QLatin1String(sizeKey)), absolutePath, modified, size)) {
        return QImage();
    }
    return image;
}

QHash<QString, QString> pngTextChunks(const QByteArray &head)
{
    QHash<QString, QString> texts;
    if (!head.startsWith("\x89PNG\r\n\x1a\n"))
        return texts;
    qsizetype at = 8;
    while (at + 8 <= head.size()) {
        const quint32 length = bigEndian32(head.constData() + at);
        const QByteArray type = head.mid(at + 4, 4);
        // The loop condition keeps the remaining size from going negative, so the cast holds. A
        // chunk cut off by the end of head stops the walk, and the texts found so far are
        // returned.
        if (type == "IDAT" || type == "IEND" || length > quint32(head.size() - at - 8))
            break;
        const QByteArray data = head.mid(at + 8, qsizetype(length));
        // Length, type and checksum take 12 bytes besides the data: after IHDR at 8 with its 13
        // bytes the next chunk is at 33. Moving on before the checks below lets them skip a chunk
        // without meeting it again.
        at += 12 + qsizetype(length);
        const qsizetype nul = data.indexOf('\0');
        if (nul <= 0)
            continue;
        const QString key = QString::fromLatin1(data.left(nul));
        if (type == "tEXt") {
            texts.insert(key, QString::fromLatin1(data.mid(nul + 1)));
        } else if (type == "zTXt") {
            texts.insert(key, QString::fromLatin1(inflated(data.mid(nul + 2))));
        } else if (type == "iTXt" && data.size() > nul + 2) {
            // keyword, compression flag and method, language, translated keyword, text
            const bool compressed = data.at(nul + 1) != 0;
            // With the 10-character keyword Thumb::URI the flag is at 11, the method at 12 and the
            // language starts at 13; when language and translated keyword are both empty, the text
            // starts at 15.
            const qsizetype language = data.indexOf('\0', nul + 3);
            const qsizetype translated = language < 0 ? -1 : data.indexOf('\0', language + 1);
            if (translated < 0)
                continue;
            const QByteArray text = data.mid(translated + 1);
            texts.insert(key, QString::fromUtf8(compressed ? inflated(text) : text));
        }
    }
    return texts;
}

bool cachedThumbnailIsCurrent(const QString &absolutePath, const QDateTime &modified, qint64 size)
{
    QFile file(cachedThumbnailPath(absolutePath));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The tags come before the pixels; a few kilobytes hold them.
    const QHash<QString, QString> texts = pngTextChunks(file.read(16384));
    // A time or URI tag past the bytes read comes out as an empty string, so the answer is then
    // false and not a guess.
    return tagsMatch(texts.value(QLatin1String(uriKey)), texts.value(QLatin1String(mtimeKey)),
                     texts.value(QLatin1String(sizeKey)), absolutePath, modified, size);
}

bool writeCachedThumbnail(const QString &absolutePath, const QDateTime &modified, qint64 size,
                          const QImage &thumbnail)
{
    if (thumbnail.isNull() || !modified.isValid())
        return false;
    const QString folder = normalFolder();
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            return false;
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        QFile::setPermissions(thumbnailCacheFolder(), owner);
        QFile::setPermissions(folder, owner);
    }
    QImage tagged = thumbnail;
    tagged.setText(QLatin1String(uriKey), thumbnailUri(absolutePath));
    tagged.setText(QLatin1String(mtimeKey), mtimeText(modified));
    tagged.setText(QLatin1String(sizeKey), QString::number(size));
    tagged.setText(QStringLiteral("Software"), QStringLiteral("Tarnovex"));

    // The picture goes to a temporary file that replaces an older thumbnail only in commit; when
    // writing fails, the older one stays as it was.
    QSaveFile file(cachedThumbnailPath(absolutePath));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QImageWriter writer(&file, "png");
    if (!writer.write(tagged)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

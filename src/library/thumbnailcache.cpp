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
    return QString::number(modified.toSecsSinceEpoch());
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
    if (image.text(QLatin1String(mtimeKey)) != mtimeText(modified)
        || image.text(QLatin1String(uriKey)) != thumbnailUri(absolutePath)) {
        return QImage();
    }
    const QString storedSize = image.text(QLatin1String(sizeKey));
    if (!storedSize.isEmpty() && storedSize != QString::number(size))
        return QImage();
    return image;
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

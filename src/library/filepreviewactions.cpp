/*
 * Builds storage paths by plain string work and deletes a picture or movie together with its
 * sidecar, the media file first so that a file that stays keeps its information.
 */
#include "filepreviewactions.h"

#include "sidecar.h"

#include <QFile>
#include <QFileInfo>

QString storedRootForChosenFolder(const QString &folder)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

QString shortcutFolderPath(const QString &root, const QString &folderName)
{
    QString path = root;
    if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('/');
    return path + folderName + QLatin1Char('/');
}

MediaRemoval removeMediaFile(const QString &mediaPath)
{
    MediaRemoval removal;
    const QFileInfo media(mediaPath);
    // A failed remove still counts as removed when nothing is there; isSymLink catches a dangling
    // link, for which exists() is false.
    removal.mediaRemoved = QFile::remove(mediaPath) || !(media.exists() || media.isSymLink());
    if (!removal.mediaRemoved) {
        // The movie stays, and so does what is known about it.
        removal.leftBehind = mediaPath;
        return removal;
    }
    if (!removeSidecar(mediaPath))
        removal.leftBehind = sidecarPathFor(mediaPath);
    return removal;
}

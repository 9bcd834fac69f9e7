/*
 * Works out the paths of the storage root and its two folders, creates them, and records the root
 * in the settings on the first start. prepareStorageFolders drives this: it calls
 * createStorageFolders, which has createFolderPath make each folder and wraps a cause in
 * folderFailureMessage. An empty string means success all the way up, and the first failure ends
 * the work.
 */
#include "storagefolders.h"

#include "tarnovexsettings.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#endif

QString joinStoragePath(const QString &folder, const QString &name)
{
#ifdef Q_OS_WIN
    return folder + QLatin1Char('\\') + name;
#else
    return folder + QLatin1Char('/') + name;
#endif
}

QString defaultStorageRoot()
{
    return joinStoragePath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                           QStringLiteral("Tarnovex"));
}

QString movieFolderOf(const QString &root)
{
    return joinStoragePath(root, QStringLiteral("Movie"));
}

QString imageFolderOf(const QString &root)
{
    return joinStoragePath(root, QStringLiteral("Image"));
}

QString createFolderPath(const QString &path)
{
    // Made absolute and cleaned of ".." first, so that the walk upwards meets plain levels only.
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(absolute).isDir())
        return {};
    // Level by level from the top, so that the level that fails and its cause are known.
    QStringList levels;
    // "/a/b/c" gives "/", "/a", "/a/b", "/a/b/c". The top folder is its own parent, which ends the
    // loop.
    for (QString level = absolute; !level.isEmpty();) {
        levels.prepend(level);
        const QString up = QFileInfo(level).absolutePath();
        if (up == level)
            break;
        level = up;
    }
    for (const QString &level : std::as_const(levels)) {
        const QFileInfo info(level);
        if (info.isDir())
            continue;
        const QString shown = QDir::toNativeSeparators(level);
        if (info.exists())
            return QStringLiteral("%1 is a file, not a folder").arg(shown);
#ifdef Q_OS_WIN
        if (!QDir().mkdir(level))
            return QStringLiteral("%1 could not be created: %2").arg(shown, qt_error_string());
#else
        // EEXIST is no failure: another process may have made the folder since the check above.
        // Should it have made a file instead, a deeper level or the last check reports it.
        if (::mkdir(QFile::encodeName(level).constData(), 0777) != 0 && errno != EEXIST) {
            // Saved at once, because the calls that follow may change errno.
            const int error = errno;
            QString cause = QString::fromLocal8Bit(strerror(error));
            // The system's text for ENOENT speaks of something missing, which would mislead when
            // the parent folder is there.
            if (error == ENOENT && QFileInfo(info.absolutePath()).isDir())
                cause = QStringLiteral("the file system of %1 takes no new folders")
                            .arg(QDir::toNativeSeparators(info.absolutePath()));
            return QStringLiteral("%1 could not be created: %2").arg(shown, cause);
        }
#endif
    }
    if (!QFileInfo(absolute).isDir())
        return QStringLiteral("%1 could not be created").arg(QDir::toNativeSeparators(absolute));
    return {};
}

QString folderFailureMessage(const QString &kind, const QString &path, const QString &cause,
                             bool isDefault)
{
    // One arg() call fills all places together, so a "%1" inside a path stays as it is. The full
    // stop is added here; causes come without one.
    return QStringLiteral("Could not create the %1%2 folder %3:\n%4.")
        .arg(isDefault ? QStringLiteral("default ") : QString(), kind,
             QDir::toNativeSeparators(path), cause);
}

QString createStorageFolders(const QString &root, bool isDefault)
{
    for (const auto &[kind, folder] : {std::pair {QStringLiteral("movie"), movieFolderOf(root)},
                                       std::pair {QStringLiteral("image"), imageFolderOf(root)}}) {
        // When the image folder fails, the movie folder already made stays.
        const QString cause = createFolderPath(folder);
        if (!cause.isEmpty())
            return folderFailureMessage(kind, folder, cause, isDefault);
    }
    return {};
}

void showLibraryMessage(const QString &text)
{
    QMessageBox box;
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

bool prepareStorageFolders()
{
    {
        QSettings settings;
        // A stored root is accepted as it is; its folders are not looked at here.
        if (settings.contains(TarnovexSettings::storageLocationKey))
            return true;
    }
    const QString root = defaultStorageRoot();
    const QString problem = createStorageFolders(root, true);
    if (!problem.isEmpty()) {
        showLibraryMessage(problem);
        return false;
    }
    QSettings settings;
    // Stored only after both folders exist, so a failed first start is tried again at the next
    // one.
    settings.setValue(TarnovexSettings::storageLocationKey, root);
    return true;
}

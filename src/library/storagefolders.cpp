#include "storagefolders.h"

#include "tarnovexsettings.h"

#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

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
        if (settings.contains(TarnovexSettings::storageLocationKey))
            return true;
    }
    const QString root = defaultStorageRoot();
    if (!QDir().mkpath(movieFolderOf(root))) {
        showLibraryMessage(QStringLiteral("Could not create default movie folder."));
        return false;
    }
    if (!QDir().mkpath(imageFolderOf(root))) {
        showLibraryMessage(QStringLiteral("Could not create default image folder."));
        return false;
    }
    QSettings settings;
    settings.setValue(TarnovexSettings::storageLocationKey, root);
    return true;
}

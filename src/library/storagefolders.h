#pragma once

#include <QString>

// Storage layout: one root holding the "Movie" and "Image" folders.
QString defaultStorageRoot();                        // documents folder + "Tarnovex"
QString movieFolderOf(const QString &root);
QString imageFolderOf(const QString &root);

// Joins a folder and a name with the platform's separator for stored paths.
QString joinStoragePath(const QString &folder, const QString &name);

// Creates the folder at path with every missing level above it. Empty when it is a folder
// afterwards; otherwise which folder could not be created and why, for the user.
QString createFolderPath(const QString &path);

// The message for a storage folder ("movie" or "image") that could not be made: its path and
// the cause createFolderPath gave; `isDefault` for the first start's default root.
QString folderFailureMessage(const QString &kind, const QString &path, const QString &cause,
                             bool isDefault);

// Creates the root's movie folder, then its image folder. Empty when both are there;
// otherwise folderFailureMessage for the first that could not be made.
QString createStorageFolders(const QString &root, bool isDefault);

// The library's message boxes: no parent, title or icon; one Ok button. Waits for the answer.
void showLibraryMessage(const QString &text);

// First run only: creates the default root with its two folders and stores the root.
// Reports its own failures to the user; false means start-up must end.
bool prepareStorageFolders();

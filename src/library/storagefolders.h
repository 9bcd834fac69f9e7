#pragma once

#include <QString>

// Storage layout: one root holding the "Movie" and "Image" folders.
QString defaultStorageRoot();                        // documents folder + "Tarnovex"
QString movieFolderOf(const QString &root);
QString imageFolderOf(const QString &root);

// Joins a folder and a name with the platform's separator for stored paths.
QString joinStoragePath(const QString &folder, const QString &name);

// The library's message boxes: no parent, title or icon; one Ok button. Waits for the answer.
void showLibraryMessage(const QString &text);

// First run only: creates the default root with its two folders and stores the root.
// Reports its own failures to the user; false means start-up must end.
bool prepareStorageFolders();

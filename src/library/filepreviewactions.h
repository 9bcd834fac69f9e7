#pragma once

#include <QString>

// What the file preview panel's buttons do to paths and files, without the panel.

// The root stored for a folder chosen in the browser: the folder with one trailing "/"
// ("/data" -> "/data/", "/" stays "/", "//server/share/cases" -> "//server/share/cases/").
QString storedRootForChosenFolder(const QString &folder);

// The folder a shortcut button opens: root, a "/" unless root ends with "/" or "\",
// the folder name and a final "/".
QString shortcutFolderPath(const QString &root, const QString &folderName);

// Deleting a picture or a movie with its information file.
struct MediaRemoval
{
    bool mediaRemoved = false; // the picture or movie is gone (also when it was gone before)
    QString leftBehind; // the file that could not be removed; empty when everything went
};
MediaRemoval removeMediaFile(const QString &mediaPath);

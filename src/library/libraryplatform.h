#pragma once

#include <QString>

// What the media library asks of the platform.

// The long form of a storage root: on Windows the long path name with an upper-case drive
// letter and forward slashes (empty for a path without a drive); elsewhere the cleaned absolute
// path. "", "." and ".." come back unchanged.
QString longPathForm(const QString &path);

// Shows a folder in the platform's file explorer, detached; whether it opened is not checked.
void openFolderInFileExplorer(const QString &folder);

#pragma once

#include <QString>

// The user guide of the program in programDir: Help/index.html beside the executable (the
// build tree, a Windows installation), else the guide an installation under a prefix puts in
// share/tarnovex/Help. Empty when there is none.
QString helpDocumentPath(const QString &programDir);

// Opens the guide at document in the desktop's browser; where the desktop has none, a message
// tells the user where the guide is. Nothing happens for an empty document (none installed).
void openHelpDocument(const QString &document);

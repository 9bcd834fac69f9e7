#pragma once

#include <QString>

// The user guide of the program in programDir: Help/index.html beside the executable (the
// build tree, a Windows installation), else the guide an installation under a prefix puts in
// share/tarnovex/Help. Empty when there is none.
QString helpDocumentPath(const QString &programDir);

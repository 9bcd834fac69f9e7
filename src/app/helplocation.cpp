#include "helplocation.h"

#include <QDir>
#include <QFileInfo>

#ifndef TARNOVEX_INSTALLED_HELP_DIR
#define TARNOVEX_INSTALLED_HELP_DIR "../share/tarnovex/Help"
#endif

QString helpDocumentPath(const QString &programDir)
{
    const QDir dir(programDir);
    for (const QString &folder :
         {QStringLiteral("Help"), QStringLiteral(TARNOVEX_INSTALLED_HELP_DIR)}) {
        const QString document
            = QDir::cleanPath(dir.filePath(folder + QStringLiteral("/index.html")));
        if (QFileInfo(document).isFile())
            return document;
    }
    return {};
}

#include "helplocation.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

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

void openHelpDocument(const QString &document)
{
    if (document.isEmpty())
        return;
    // False where the desktop has nothing to open it with (no xdg-open, no browser).
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(document)))
        return;
    QMessageBox box;
    box.setText(QStringLiteral("The user guide could not be opened: no web browser was found.\n"
                               "It is at %1")
                    .arg(QDir::toNativeSeparators(document)));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

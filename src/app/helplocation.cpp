/*
 * Finds the user guide on disk and hands it to the desktop's browser, with a message box giving
 * its path as the fallback; where xdg-open is used, its result arrives through the event loop
 * after openHelpDocument has returned.
 */
#include "helplocation.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#ifndef TARNOVEX_INSTALLED_HELP_DIR
// Must be a string literal, as QStringLiteral wraps it; a relative path counts from programDir.
#define TARNOVEX_INSTALLED_HELP_DIR "../share/tarnovex/Help"
#endif

QString helpDocumentPath(const QString &programDir)
{
    const QDir dir(programDir);
    for (const QString &folder :
         {QStringLiteral("Help"), QStringLiteral(TARNOVEX_INSTALLED_HELP_DIR)}) {
        // With the default folder, /usr/bin gives /usr/share/tarnovex/Help/index.html, the ".."
        // being resolved in the text alone.
        const QString document
            = QDir::cleanPath(dir.filePath(folder + QStringLiteral("/index.html")));
        if (QFileInfo(document).isFile())
            return document;
    }
    return {};
}

namespace {

void tellWhereTheGuideIs(const QString &document)
{
    QMessageBox box;
    box.setText(QStringLiteral("The user guide could not be opened: no web browser was found.\n"
                               "It is at %1")
                    .arg(QDir::toNativeSeparators(document)));
    box.setStandardButtons(QMessageBox::Ok);
    // Blocks the caller until the user closes the box, while events go on being handled.
    box.exec();
}

} // namespace

void openHelpDocument(const QString &document)
{
    if (document.isEmpty())
        return;
#ifndef Q_OS_WIN
    // Qt hands the guide to xdg-open and reports success once it has started, also where
    // xdg-open then finds no browser (exit code 3 or 4): its answer is waited for here.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        // On the heap because it must outlive this call; qApp owns it until a handler below
        // deletes it.
        auto *process = new QProcess(qApp);
        process->setProgram(opener);
        process->setArguments({QUrl::fromLocalFile(document).toString()});
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(process, &QProcess::finished, process,
                         [process, document](int exitCode, QProcess::ExitStatus status) {
                             process->deleteLater();
                             if (status != QProcess::NormalExit || exitCode != 0)
                                 tellWhereTheGuideIs(document);
                         });
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [process, document](QProcess::ProcessError error) {
                             // A crash also emits finished, so handling it here too would show the
                             // message twice; a failed start emits only this signal.
                             if (error != QProcess::FailedToStart)
                                 return;
                             process->deleteLater();
                             tellWhereTheGuideIs(document);
                         });
        process->start();
        // The outcome is still unknown here, so the code below runs only on Windows or without
        // xdg-open.
        return;
    }
#endif
    // False where the desktop has nothing to open it with (no xdg-open, no browser).
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(document)))
        return;
    tellWhereTheGuideIs(document);
}

/*
 * Opens a warning box and returns at once, without waiting for its OK.
 */
#include "recordingnotice.h"

#include <QMessageBox>

void showRecordingNotice(QWidget *window, const QString &name, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QObject::tr("Recording"), text,
                                QMessageBox::Ok, window);
    box->setObjectName(name);
    // Nothing here keeps the pointer, so closing deletes the box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

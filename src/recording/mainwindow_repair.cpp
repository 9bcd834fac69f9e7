/*
 * Runs the repair of movies left unfinished on a worker thread and reports the outcome in a notice
 * inside the main window. The path starts with the stored storage folder, goes through a task that
 * gets the movie folder, and ends when the task's done signal delivers two lists. movieRepairDone
 * is set on both ways out: at once when no folder is stored, otherwise when the lists arrive, even
 * if both are empty.
 */
#include "mainwindow.h"

#include "storagefolders.h"
#include "tarnovexmovierepairtask.h"
#include "tarnovexsettings.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QVBoxLayout>

void MainWindow::startMovieRepair()
{
    const QString root = QSettings().value(TarnovexSettings::storageLocationKey).toString();
    if (root.isEmpty()) {
        movieRepairDone = true; // the first start: no movies yet
        return;
    }
    // The order matters: done is connected and the stop flag fetched before the task starts, so a
    // quick repair cannot finish unheard.
    auto *task = new TarnovexMovieRepairTask(movieFolderOf(root));
    connect(task, &TarnovexMovieRepairTask::done, this, &MainWindow::showMovieRepairNotice);
    const std::shared_ptr<QAtomicInt> stop = task->stopFlag();
    // Becomes null once the thread object is deleted, which the test in the lambda below relies
    // on.
    const QPointer<QThread> thread = TarnovexBasicTask::startInThread(task);
    // A window closed during a repair stops it (the movie stays as it was) and waits for it.
    connect(
        this, &QObject::destroyed, thread,
        [stop, thread] {
            // Set before the wait, which would otherwise last until the repair ends by itself or
            // the 10 seconds run out.
            stop->storeRelaxed(1);
            if (thread)
                thread->wait(10000);
        },
        Qt::DirectConnection);
}

void MainWindow::showMovieRepairNotice(const QStringList &repaired, const QStringList &failed)
{
    movieRepairDone = true;
    if (repaired.isEmpty() && failed.isEmpty())
        return;
    // Repaired movies are shown by file name, so "/movies/a.avi" becomes "a.avi"; the failed
    // entries below are shown just as the task delivered them.
    QStringList names;
    for (const QString &path : repaired)
        names.append(QFileInfo(path).fileName());
    QStringList lines;
    if (!names.isEmpty())
        lines << tr("Movies left unfinished when the program stopped were repaired and play to "
                    "their end: %1")
                     .arg(names.join(QStringLiteral(", ")));
    if (!failed.isEmpty())
        lines << tr("Movies left unfinished could not be repaired and are kept as they were: %1")
                     .arg(failed.join(QStringLiteral(", ")));

    movieRepairNotice = new QFrame(mainFrameWidget);
    movieRepairNotice->setObjectName(QStringLiteral("MovieRepairNotice"));
    movieRepairNotice->setStyleSheet(
        QStringLiteral("QFrame#MovieRepairNotice {background-color: rgb(58, 58, 58);"
                       "border: 1px solid rgb(86, 183, 203); }"
                       "QLabel {color: white; border: none; }"));
    auto *layout = new QHBoxLayout(movieRepairNotice);
    auto *label = new QLabel(lines.join(QLatin1Char('\n')), movieRepairNotice);
    label->setObjectName(QStringLiteral("MovieRepairNoticeLabel"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *close = new QPushButton(tr("OK"), movieRepairNotice);
    close->setObjectName(QStringLiteral("MovieRepairNoticeButton"));
    // OK hides the notice; the frame itself stays a child of mainFrameWidget, which deletes it.
    connect(close, &QPushButton::clicked, movieRepairNotice, &QWidget::hide);
    layout->addWidget(label, 1);
    layout->addWidget(close, 0, Qt::AlignVCenter);
    mainFrameWidgetLayout->insertWidget(0, movieRepairNotice);
    movieRepairNotice->show(); // a layout shows a new child of a visible window only later
}

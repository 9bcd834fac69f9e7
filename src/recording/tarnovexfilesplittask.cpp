/*
 * Polls the file's size until it passes the limit or the task is aborted. The limit is settled
 * once, in the constructor, and does not follow later changes.
 */
#include "tarnovexfilesplittask.h"

#include "filesizelimit.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QThread>

TarnovexFileSplitTask::TarnovexFileSplitTask(const QString &filePath, qint64 sizeLimit,
                                             QObject *parent)
    : TarnovexBasicTask(0, parent)
    , filePath(filePath)
    , sizeLimit(FileSizeLimit::effectiveLimit(sizeLimit, FileSizeLimit::fileSystemOf(filePath)))
{
    if (this->sizeLimit != sizeLimit)
        qDebug() << "Recording: FAT file system, split at" << this->sizeLimit
                 << "bytes:" << filePath;
}

bool TarnovexFileSplitTask::exceedsLimit(qint64 size, qint64 limit)
{
    return limit > 0 && size > limit + 1024;
}

void TarnovexFileSplitTask::run()
{
    // The abort flag is read once a round, so stopping can take about a second. A new QFileInfo
    // each time avoids a cached size; a missing file counts as 0 bytes.
    forever
    {
        if (aborted.loadRelaxed())
            return;
        const qint64 size = QFileInfo(filePath).size();
        qDebug() << size << "/" << sizeLimit;
        if (exceedsLimit(size, sizeLimit)) {
            emit splitFile();
            return;
        }
        QThread::sleep(1);
        QCoreApplication::processEvents();
    }
}

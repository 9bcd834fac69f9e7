#include "tarnovexfilesplittask.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QThread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Pushes the file's data that the system still holds in memory to the disk.
void flushToDisk(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(path);
#endif
}

} // namespace

TarnovexFileSplitTask::TarnovexFileSplitTask(const QString &filePath, qint64 sizeLimit,
                                             QObject *parent)
    : TarnovexBasicTask(0, parent)
    , filePath(filePath)
    , sizeLimit(sizeLimit)
{
}

bool TarnovexFileSplitTask::exceedsLimit(qint64 size, qint64 limit)
{
    return limit > 0 && size > limit + 1024;
}

void TarnovexFileSplitTask::run()
{
    forever {
        if (aborted.loadRelaxed())
            return;
        const qint64 size = QFileInfo(filePath).size();
        qDebug() << size << "/" << sizeLimit;
        if (exceedsLimit(size, sizeLimit)) {
            emit splitFile();
            return;
        }
        flushToDisk(filePath);
        QThread::sleep(1);
        QCoreApplication::processEvents();
    }
}

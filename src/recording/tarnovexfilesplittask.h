#pragma once

#include "tarnovexbasictask.h"

#include <QString>

// Watches the movie file being written, once a second in a thread of its own, and emits
// splitFile() once the file is more than 1024 bytes past the limit; then it ends. The limit is
// the File Size setting, lowered when the file lies on FAT (FileSizeLimit::effectiveLimit).
class TarnovexFileSplitTask : public TarnovexBasicTask
{
    Q_OBJECT
public:
    // `sizeLimit`: the setting in bytes, 0 = none; the file system is that of `filePath` now.
    TarnovexFileSplitTask(const QString &filePath, qint64 sizeLimit, QObject *parent = nullptr);

    qint64 effectiveSizeLimit() const { return sizeLimit; } // bytes, 0 = never split

    void run() override;

    // True when a file of `size` bytes is to be split under `limit` (0 = never).
    static bool exceedsLimit(qint64 size, qint64 limit);

signals:
    void splitFile();

private:
    QString filePath;
    qint64 sizeLimit; // bytes, 0 = never split
};

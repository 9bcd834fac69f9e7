#pragma once

#include "tarnovexbasictask.h"

#include <QString>

// Watches the movie file being written, once a second in a thread of its own, and emits
// splitFile() once the file is more than 1024 bytes past the limit; then it ends.
class TarnovexFileSplitTask : public TarnovexBasicTask
{
    Q_OBJECT
public:
    TarnovexFileSplitTask(const QString &filePath, qint64 sizeLimit, QObject *parent = nullptr);

    void run() override;

    // True when a file of `size` bytes is to be split under `limit` (0 = never).
    static bool exceedsLimit(qint64 size, qint64 limit);

signals:
    void splitFile();

private:
    QString filePath;
    qint64 sizeLimit; // bytes, 0 = never split
};

#pragma once

// Folders of files for the library tests, and a way to make a file undeletable (also for root).
#include <QtGui>
#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace LibraryProbe {

inline bool writeFile(const QString &path, const QByteArray &contents = QByteArray("x"))
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// A real JPEG picture of the given size: blue, with its top-left quarter yellow.
inline bool writePicture(const QString &path, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(0, 0), size / 2), QColor(220, 200, 40));
    painter.end();
    return image.save(path, "JPG", 85);
}

// The file-system's immutable flag (chattr +i), which stops even root from removing a file or
// adding and removing entries of a folder. Cleared again when the guard goes.
class Immutable
{
public:
    explicit Immutable(const QString &path)
        : path(path)
    {
        done = setFlag(true);
    }
    ~Immutable()
    {
        if (done)
            setFlag(false);
    }
    bool isSet() const { return done; }

private:
    bool setFlag(bool on)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    QString path;
    bool done = false;
};

} // namespace LibraryProbe

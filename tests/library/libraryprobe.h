#pragma once

// Folders of files for the library tests, a way to make a file undeletable (also for root), and
// a file-system root of a test's own.
#include <QtGui>
#include <QtTest>

#include <cerrno>
#include <cstring>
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
// adding and removing entries of a folder. Cleared again when the guard goes. `why` tells what
// kept it from being set (not root, or a file system without the flag).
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
    QString why;

private:
    bool setFlag(bool on)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) {
            why = QStringLiteral("cannot open %1: %2")
                      .arg(path, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!ok)
            why = QStringLiteral("the immutable flag (FS_IOC_SETFLAGS) on %1: %2")
                      .arg(path, QString::fromLocal8Bit(strerror(errno)));
        ::close(fd);
        return ok;
    }
    QString path;
    bool done = false;
};

// Skips the test where the immutable flag cannot be set here (a container without
// CAP_LINUX_IMMUTABLE, a file system that has no such flag); fails nowhere else.
#define SET_IMMUTABLE_OR_SKIP(guard)                                                               \
    do {                                                                                           \
        if (!(guard).isSet())                                                                      \
            QSKIP(qPrintable(QStringLiteral("needs the immutable flag: ") + (guard).why));         \
    } while (false)

// A command run with a file-system root of its own, so that it may write at "/" without touching
// the machine's: a private mount namespace (unshare --mount) whose root is `root` with the real
// root's folders bound into it. Inside a chroot the root is no mount point and cannot be made
// private, so `root` is first bound onto itself and that mount made private; where the outer
// mount is shared, this one bind shows outside as well and is undone once the command has ended.
struct OwnRootRun
{
    QString missing; // what this machine lacks for it (the test skips), empty when it ran
    int exitCode = -1;
    QString output; // stdout and stderr
};

inline OwnRootRun runWithOwnRoot(const QString &root, const QStringList &command)
{
    OwnRootRun run;
    if (::geteuid() != 0) {
        run.missing = QStringLiteral("root, for a mount namespace");
        return run;
    }
    for (const char *tool : {"unshare", "mount", "umount", "chroot"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            run.missing = QStringLiteral("%1(1)").arg(QLatin1String(tool));
            return run;
        }
    }
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral("unshare"), {"--mount", "--propagation", "unchanged", "true"});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit
        || probe.exitCode() != 0) {
        run.missing = QStringLiteral("a mount namespace (unshare --mount): ")
            + QString::fromLocal8Bit(probe.readAll()).trimmed();
        return run;
    }
    const QString script = QStringLiteral(
        "set -e\n"
        "root=\"$1\"; shift\n"
        "if ! mount --make-rprivate / 2>/dev/null; then\n"
        "  mount --bind \"$root\" \"$root\"\n"
        "  mount --make-private \"$root\"\n"
        "fi\n"
        "for entry in /*; do\n"
        "  name=${entry#/}\n"
        "  if [ -L \"$entry\" ]; then ln -s \"$(readlink \"$entry\")\" \"$root/$name\"\n"
        "  elif [ -d \"$entry\" ]; then\n"
        "    case $name in lost+found|mnt|media) continue ;; esac\n"
        "    mkdir \"$root/$name\"; mount --rbind \"$entry\" \"$root/$name\"\n"
        "  fi\n"
        "done\n"
        "exec chroot \"$root\" \"$@\"\n");
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QStringLiteral("unshare"),
        QStringList {"--mount", "--propagation", "unchanged", "/bin/sh", "-c", script, "sh", root}
            + command);
    const bool finished = child.waitForFinished(120000);
    if (!finished)
        child.kill();
    child.waitForFinished(10000);
    run.output = QString::fromLocal8Bit(child.readAll());
    run.exitCode = finished && child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;

    // The bind of `root` onto itself that reached this namespace through a shared mount.
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (mounts.open(QIODevice::ReadOnly)) {
        const QByteArray at = ' ' + QFile::encodeName(QDir(root).absolutePath()) + ' ';
        if (mounts.readAll().contains(at))
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), root});
    }
    return run;
}

} // namespace LibraryProbe

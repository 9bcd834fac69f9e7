// A storage root on a real FAT32 file system: a small image of the test's own, loop-mounted by
// the kernel's vfat, or mounted through FUSE (fusefat) where the kernel has no vfat. Movie files
// there are split before FAT's 4 GiB whatever the File Size setting; elsewhere the setting holds.
#include "filesizelimit.h"
#include "recordingpaths.h"
#include "tarnovexfilesplittask.h"
#include "tarnovexsettings.h"

#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

QString tool(const QString &name)
{
    return QStandardPaths::findExecutable(name,
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                           QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

// Runs a program to its end; empty when it succeeded, else what it said.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return program + QStringLiteral(" did not finish");
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {};
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return program + QStringLiteral(": ") + (said.isEmpty() ? QStringLiteral("failed") : said);
}

// A 64 MiB FAT32 image in `dir`, mounted on dir/mnt for as long as the object lives.
class FatVolume
{
public:
    explicit FatVolume(const QString &dir)
        : image(dir + QStringLiteral("/fat32.img"))
        , mountPoint(dir + QStringLiteral("/mnt"))
    {
        const QString mkfs = tool(QStringLiteral("mkfs.vfat"));
        if (mkfs.isEmpty()) {
            why = QStringLiteral("mkfs.vfat (dosfstools) is not installed");
            return;
        }
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(64 * 1024 * 1024)) {
            why = QStringLiteral("cannot make the image: ") + file.errorString();
            return;
        }
        file.close();
        QDir().mkpath(mountPoint);
        why = run(mkfs, {QStringLiteral("-F"), QStringLiteral("32"), image});
        if (!why.isEmpty())
            return;

        QStringList tried;
        if (geteuid() != 0)
            tried << QStringLiteral("mount -o loop needs root");
        else if (!QFile::exists(QStringLiteral("/dev/loop-control")))
            tried << QStringLiteral("no loop devices (/dev/loop-control)");
        else if (const QString failed
                 = run(QStringLiteral("mount"),
                       {QStringLiteral("-t"), QStringLiteral("vfat"), QStringLiteral("-o"),
                        QStringLiteral("loop"), image, mountPoint});
                 !failed.isEmpty())
            tried << failed;
        else
            how = QStringLiteral("vfat");

        if (how.isEmpty()) {
            const QString fusefat = tool(QStringLiteral("fusefat"));
            if (fusefat.isEmpty() || !QFile::exists(QStringLiteral("/dev/fuse"))) {
                tried << QStringLiteral("no FUSE FAT either (fusefat, /dev/fuse)");
            } else if (const QString failed
                       = run(fusefat,
                             {QStringLiteral("-o"), QStringLiteral("rw+"), image, mountPoint});
                       !failed.isEmpty()) {
                tried << failed;
            } else if (QStorageInfo(mountPoint).rootPath()
                       != QFileInfo(mountPoint).canonicalFilePath()) {
                // fusefat ends with 0 also when FUSE refused the mount.
                tried << QStringLiteral("fusefat mounted nothing (FUSE not usable here)");
            } else {
                how = QStringLiteral("fusefat");
            }
        }
        why = tried.join(QStringLiteral("; "));
    }

    ~FatVolume()
    {
        if (how == QLatin1String("fusefat") && geteuid() != 0)
            QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), mountPoint});
        else if (!how.isEmpty())
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint});
    }

    bool mounted() const { return !how.isEmpty(); }

    QString image;
    QString mountPoint;
    QString how; // "vfat" (the kernel's) or "fusefat"; empty when not mounted
    QString why; // why it is not mounted
};

// A movie file as the window makes it: root/Movie/<name>_<time>.mp4, new and empty.
QString makeMovieFile(const QString &root)
{
    const QString path = RecordingPaths::moviePath(root, QStringLiteral("fat"),
                                                   QDateTime(QDate(2024, 12, 18), QTime(14, 7, 9)));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile movie(path);
    if (!movie.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {};
    return path;
}

} // namespace

class TestFatStorage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void fatRootIsDetected();
    void splitTaskGetsFatLimit_data();
    void splitTaskGetsFatLimit();

private:
    QTemporaryDir dir;
    std::unique_ptr<FatVolume> volume;
    QString fatRoot; // storage root on the FAT volume
    QString otherRoot; // storage root in the test's folder (not FAT)
};

void TestFatStorage::initTestCase()
{
    QVERIFY(dir.isValid());
    volume = std::make_unique<FatVolume>(dir.path());
    if (!volume->mounted())
        QSKIP(qPrintable(QStringLiteral("needs a FAT file system: ") + volume->why));
    qInfo() << "FAT32 image mounted through" << volume->how;
    fatRoot = volume->mountPoint + QStringLiteral("/Tarnovex");
    otherRoot = dir.filePath(QStringLiteral("Tarnovex"));
    QVERIFY(QDir().mkpath(fatRoot));
    QVERIFY(QDir().mkpath(otherRoot));
}

void TestFatStorage::cleanupTestCase()
{
    volume.reset();
}

// The root, its Movie folder, a movie file in it and a movie path not yet made are on FAT;
// the test's own folder beside the image is not.
void TestFatStorage::fatRootIsDetected()
{
    using FileSizeLimit::FileSystem;
    const QString movie = makeMovieFile(fatRoot);
    QVERIFY(!movie.isEmpty());
    qInfo() << "QStorageInfo names it" << QStorageInfo(movie).fileSystemType();
    QCOMPARE(FileSizeLimit::fileSystemOf(volume->mountPoint), FileSystem::Fat);
    QCOMPARE(FileSizeLimit::fileSystemOf(fatRoot), FileSystem::Fat);
    QCOMPARE(FileSizeLimit::fileSystemOf(QFileInfo(movie).absolutePath()), FileSystem::Fat);
    QCOMPARE(FileSizeLimit::fileSystemOf(movie), FileSystem::Fat);
    QCOMPARE(FileSizeLimit::fileSystemOf(movie + QStringLiteral(".next.mp4")), FileSystem::Fat);
    QCOMPARE(FileSizeLimit::fileSystemOf(otherRoot), FileSystem::Other);
    QCOMPARE(FileSizeLimit::fileSystemOf(dir.path()), FileSystem::Other);
}

void TestFatStorage::splitTaskGetsFatLimit_data()
{
    QTest::addColumn<int>("settingGb");
    QTest::addColumn<qint64>("onFat");
    const qint64 gb = 1073741824;
    const qint64 fat = 4 * gb - 64 * 1024 * 1024;
    QTest::newRow("no limit") << 0 << fat;
    QTest::newRow("1 GB") << 1 << gb;
    QTest::newRow("4 GB") << 4 << fat;
    QTest::newRow("10 GB") << 10 << fat;
}

// The watcher of a movie file on the FAT root gets the FAT limit; the next recording's watcher,
// after the root has moved off FAT, gets the setting again.
void TestFatStorage::splitTaskGetsFatLimit()
{
    QFETCH(int, settingGb);
    QFETCH(qint64, onFat);
    const qint64 setting = TarnovexSettings::sizeLimitBytesFor(settingGb);
    const QString fatMovie = makeMovieFile(fatRoot + QString::number(settingGb));
    const QString otherMovie = makeMovieFile(otherRoot + QString::number(settingGb));
    QVERIFY(!fatMovie.isEmpty());
    QVERIFY(!otherMovie.isEmpty());

    const std::unique_ptr<TarnovexFileSplitTask> onFatRoot(
        new TarnovexFileSplitTask(fatMovie, setting));
    QCOMPARE(onFatRoot->effectiveSizeLimit(), onFat);
    const std::unique_ptr<TarnovexFileSplitTask> onOtherRoot(
        new TarnovexFileSplitTask(otherMovie, setting));
    QCOMPARE(onOtherRoot->effectiveSizeLimit(), setting);
}

QTEST_GUILESS_MAIN(TestFatStorage)
#include "tst_fatstorage.moc"

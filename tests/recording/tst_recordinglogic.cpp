// Names, running time, the information file and the size watcher, without a window.
#include "filesizelimit.h"
#include "recordingpaths.h"
#include "recordtime.h"
#include "sidecar.h"
#include "tarnovexfilesplittask.h"
#include "tarnovexsettings.h"

#include <QtTest>

// Checks the rules behind recording file names, the information file, the running time and the
// size limit by calling the code directly, with no window. Most of them are tables: a `_data`
// function fills rows and the function of the same name runs once for each row. The information
// file is written to a temporary folder and read back three ways: by its own reader, by QSettings
// and by a Python script. The last two tests run the size watcher in a thread of its own, so they
// wait on signals and on the task's deletion instead of a return value.
class TestRecordingLogic : public QObject
{
    Q_OBJECT
private slots:
    void sidecarPath_data();
    void sidecarPath();
    void sidecarRoundTrip();
    void sidecarReadByIndependentIniReader();
    void moviePathAndImagePath();
    void freePathCountsBeforeSuffix();
    void fileNameProblem_data();
    void fileNameProblem();
    void recordTime_data();
    void recordTime();
    void splitThreshold_data();
    void splitThreshold();
    void effectiveLimit_data();
    void effectiveLimit();
    void fileSystemForName_data();
    void fileSystemForName();
    void watcherSplitsOneBytePastThreshold();
    void watcherAbortEndsIt();

private:
    // Shared by both information file tests, so that the program's own reader and the Python
    // reader are held to the same difficult text.
    static SidecarValues awkwardValues();
};

void TestRecordingLogic::sidecarPath_data()
{
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("sidecar");
    // The rule the rows pin down: a lower-case .mp4 or .mov ending is replaced by .ini, and after
    // anything else .ini is appended to the whole name.
    QTest::newRow("movie") << "C:/Cases/Movie/knee_250314_093015.mp4"
                           << "C:/Cases/Movie/knee_250314_093015.ini";
    QTest::newRow("mov") << "knee.mov"
                         << "knee.ini";
    QTest::newRow("m4v") << "clip.m4v"
                         << "clip.m4v.ini";
    // The ending is matched by case, so KNEE.MP4 keeps its suffix and gets .ini after it.
    QTest::newRow("upper case") << "KNEE.MP4"
                                << "KNEE.MP4.ini";
    QTest::newRow("image") << "photo.jpg"
                           << "photo.jpg.ini";
    // Only the end of the path counts: replacing the first ".mp4" found would change the folder
    // and put the file somewhere else.
    QTest::newRow("folder named .mp4") << "/r/x.mp4/clip"
                                       << "/r/x.mp4/clip.ini";
    QTest::newRow("backslashes") << "D:\\Records\\Movie\\case12_240305_140709.mp4"
                                 << "D:\\Records\\Movie\\case12_240305_140709.ini";
    QTest::newRow("counter") << "/r/Movie/a_240305_140709_2.mp4"
                             << "/r/Movie/a_240305_140709_2.ini";
}

void TestRecordingLogic::sidecarPath()
{
    QFETCH(QString, media);
    QFETCH(QString, sidecar);
    QCOMPARE(sidecarPathFor(media), sidecar);
}

// Each value holds characters that an INI file uses for itself or that need escaping: = ; , # [ ]
// quotes and backslashes, besides letters outside ASCII.
SidecarValues TestRecordingLogic::awkwardValues()
{
    SidecarValues v;
    v.fileName = QStringLiteral("Knie = links; rechts, \"alt\"");
    // The two spaces at each end must survive: an INI reader drops them unless the writer has put
    // the value in quotes.
    v.doctor = QStringLiteral("  Dr. Ærøskøbing  ");
    v.patient = QStringLiteral("O'Brien, Siân 'Ž' [x]");
    v.hospital = QStringLiteral("St. Józef #1 \\ Ost");
    // Mixes \n with \r\n and ends in a line break, so a reader that normalises line ends or trims
    // the value fails the comparison.
    v.comment = QStringLiteral("line one\nline two = 2; ok\r\n\ttabbed, \"quoted\"\n");
    return v;
}

void TestRecordingLogic::sidecarRoundTrip()
{
    QTemporaryDir dir;
    // The movie itself is not created: the information file's place comes from the movie's path
    // alone.
    const QString movie = dir.filePath(QStringLiteral("case_240305_140709.mp4"));
    const SidecarValues v = awkwardValues();
    QVERIFY(writeSidecar(movie, v));
    const SidecarValues back = readSidecar(movie);
    QCOMPARE(back.fileName, v.fileName);
    QCOMPARE(back.doctor, v.doctor);
    QCOMPARE(back.patient, v.patient);
    QCOMPARE(back.hospital, v.hospital);
    QCOMPARE(back.comment, v.comment);

    // The file is QSettings' INI: the group line first, read back by QSettings itself.
    QFile file(sidecarPathFor(movie));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // trimmed() takes off the line end, which differs between platforms, so only the group's name
    // is compared.
    QCOMPARE(file.readLine().trimmed(), QByteArray("[Tarnovex]"));
    QSettings settings(sidecarPathFor(movie), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("Tarnovex/Comment")).toString(), v.comment);
    QCOMPARE(settings.childGroups(), QStringList {QStringLiteral("Tarnovex")});
    // Exactly the five values: a stray key, or a value split in two by a badly escaped line break,
    // would change the count.
    QCOMPARE(settings.allKeys().size(), 5);

    // Missing file: five empty values, no error.
    const SidecarValues none = readSidecar(dir.filePath(QStringLiteral("none.mp4")));
    QVERIFY(none.fileName.isEmpty() && none.doctor.isEmpty() && none.comment.isEmpty());
}

// Python's configparser reads what QSettings wrote; QSettings quotes values with leading or
// trailing spaces or special characters and writes \n, \t, \x.. and \" escapes, which the
// script undoes as QSettings' INI reader does.
void TestRecordingLogic::sidecarReadByIndependentIniReader()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    QTemporaryDir dir;
    const QString movie = dir.filePath(QStringLiteral("case.mp4"));
    const SidecarValues v = awkwardValues();
    QVERIFY(writeSidecar(movie, v));
    // The parser is set to leave the text alone. Only = separates key from value, no prefix starts
    // a comment, and optionxform = str keeps the keys' case, without which "Filename" would arrive
    // as "filename". strict=True makes a repeated key or group an error. The values go back as
    // JSON, so line breaks and quotes in them cannot be confused with the output's own layout.
    const char *script = R"PY(
import configparser, sys, json, re
def unescape(raw):
    raw = raw.strip()
    out, i, quoted = [], 0, False
    while i < len(raw):
        c = raw[i]
        if c == '"':
            quoted = not quoted; i += 1; continue
        if c == '\\' and i + 1 < len(raw):
            n = raw[i + 1]
            simple = {'n': '\n', 'r': '\r', 't': '\t', 'a': '\a', 'b': '\b', 'f': '\f',
                      'v': '\v', '\\': '\\', '"': '"', "'": "'", '?': '?', ';': ';', ',': ',', '=': '='}
            if n in simple:
                out.append(simple[n]); i += 2; continue
            if n == 'x':
                m = re.match(r'[0-9a-fA-F]+', raw[i + 2:])
                out.append(chr(int(m.group(0), 16))); i += 2 + len(m.group(0)); continue
            out.append(n); i += 2; continue
        out.append(c); i += 1
    return ''.join(out)
p = configparser.RawConfigParser(interpolation=None, delimiters=('=',), comment_prefixes=(), strict=True)
p.optionxform = str
p.read(sys.argv[1], encoding='utf-8')
print(json.dumps({k: unescape(v) for k, v in p['Tarnovex'].items()}))
)PY";
    QProcess py;
    // With -c the script's own sys.argv[0] is "-c", so the path passed after the script is
    // sys.argv[1].
    py.start(python, {QStringLiteral("-c"), QString::fromUtf8(script), sidecarPathFor(movie)});
    QVERIFY(py.waitForFinished(30000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    const QJsonObject read = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
    // Output that is not valid JSON gives an empty object, so it fails here with 0 keys before the
    // values are compared.
    QCOMPARE(read.keys().size(), 5);
    QCOMPARE(read.value(QStringLiteral("Filename")).toString(), v.fileName);
    QCOMPARE(read.value(QStringLiteral("Doctor")).toString(), v.doctor);
    QCOMPARE(read.value(QStringLiteral("Patient")).toString(), v.patient);
    QCOMPARE(read.value(QStringLiteral("Hospital")).toString(), v.hospital);
    QCOMPARE(read.value(QStringLiteral("Comment")).toString(), v.comment);
}

void TestRecordingLogic::moviePathAndImagePath()
{
    // 5 March 2024, 14:07:09 becomes 240305_140709: two digits each for year, month, day, hour,
    // minute and second, with leading zeros kept.
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9));
    QCOMPARE(
        RecordingPaths::moviePath(QStringLiteral("/data/Records"), QStringLiteral("case12"), t),
        QStringLiteral("/data/Records/Movie/case12_240305_140709.mp4"));
    // Spaces and letters outside ASCII go into the file name unchanged.
    QCOMPARE(RecordingPaths::moviePath(QStringLiteral("/r"), QStringLiteral("Knie rechts Ø"), t),
             QStringLiteral("/r/Movie/Knie rechts Ø_240305_140709.mp4"));
    // A picture has no name of its own, so the stamp is the whole file name and there is no
    // underscore before it.
    QCOMPARE(RecordingPaths::imagePath(QStringLiteral("/data/Records"), t),
             QStringLiteral("/data/Records/Image/240305_140709.jpg"));
}

void TestRecordingLogic::freePathCountsBeforeSuffix()
{
    QSet<QString> taken;
    // Stands in for the disk. It captures the set by reference, so paths added further down count
    // as taken in the later calls.
    auto isTaken = [&taken](const QString &p) {
        return taken.contains(p);
    };
    const QString movie = QStringLiteral("/r/Movie/a_240305_140709.mp4");
    QCOMPARE(RecordingPaths::freePath(movie, isTaken), movie);
    taken << movie;
    // The first counter is 2, the unnumbered file being the first. It goes before the suffix, so
    // the file stays an .mp4.
    QCOMPARE(RecordingPaths::freePath(movie, isTaken),
             QStringLiteral("/r/Movie/a_240305_140709_2.mp4"));
    taken << QStringLiteral("/r/Movie/a_240305_140709_2.mp4");
    QCOMPARE(RecordingPaths::freePath(movie, isTaken),
             QStringLiteral("/r/Movie/a_240305_140709_3.mp4"));
    // A dot in a folder name is not a suffix.
    taken = {QStringLiteral("/r.d/Image/x")};
    // Searching the whole path for the last dot would give "/r_2.d/Image/x", a path in another
    // folder.
    QCOMPARE(RecordingPaths::freePath(QStringLiteral("/r.d/Image/x"), isTaken),
             QStringLiteral("/r.d/Image/x_2"));
}

void TestRecordingLogic::fileNameProblem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "case12" << true;
    QTest::newRow("spaces and letters") << "Knie rechts Ærø" << true;
    // Two dots are refused only as the whole name (the "dot dot" row), not within one.
    QTest::newRow("dots inside") << "a..b" << true;
    QTest::newRow("slash") << "../x" << false;
    QTest::newRow("separator only") << "/" << false;
    QTest::newRow("backslash") << "..\\x" << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("line break") << "a\nb" << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("delete char") << QString(QStringLiteral("a") + QChar(0x7f)) << false;
    QTest::newRow("colon") << "a:b" << false;
    QTest::newRow("question mark") << "a?" << false;
    // The stamp adds 14 characters and ".mp4" four more, so the longest accepted name gives a file
    // name of 233 + 14 + 4 = 251.
    QTest::newRow("longest") << QString(233, QLatin1Char('x')) << true;
    QTest::newRow("too long") << QString(234, QLatin1Char('x')) << false;
    // The bound is in bytes, not characters: æ takes two in UTF-8, so these 120 characters are 240
    // bytes, over the 233 that still pass.
    QTest::newRow("too long in bytes") << QString(120, QChar(0x00e6)) << false;
}

void TestRecordingLogic::fileNameProblem()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    // An empty answer means the name is accepted; the wording of a refusal is not checked.
    QCOMPARE(RecordingPaths::fileNameProblem(name).isEmpty(), accepted);
}

void TestRecordingLogic::recordTime_data()
{
    QTest::addColumn<int>("carriedH");
    QTest::addColumn<int>("carriedM");
    QTest::addColumn<int>("carriedS");
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << 0 << 0 << 0 << qint64(0) << "00:00:00";
    // Part seconds are cut off, not rounded: 187999 ms is 187 whole seconds, 3 min 7 s, though 188
    // is only a millisecond away.
    QTest::newRow("3 min 7 s") << 0 << 0 << 0 << qint64(187999) << "00:03:07";
    // The time carried from earlier parts is added before the carry: 59:50 plus 15 s is 60:05,
    // shown as 01:00:05.
    QTest::newRow("split carry") << 0 << 59 << 50 << qint64(15000) << "01:00:05";
    // Hours do not wrap at 24 and may take more than two digits.
    QTest::newRow("125 hours") << 125 << 0 << 0 << qint64(0) << "125:00:00";
    QTest::newRow("long file") << 1 << 30 << 0 << qint64(3600 * 1000) << "02:30:00";
}

void TestRecordingLogic::recordTime()
{
    QFETCH(int, carriedH);
    QFETCH(int, carriedM);
    QFETCH(int, carriedS);
    QFETCH(qint64, durationMs);
    QFETCH(QString, text);
    const RecordTime carried {carriedH, carriedM, carriedS};
    QCOMPARE(carried.plusFile(durationMs).text(), text);
}

void TestRecordingLogic::splitThreshold_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("split");
    const qint64 gb = 1073741824;
    // The file may pass the limit by 1024 bytes and is split only beyond that, so this row and the
    // next stand on either side of the edge.
    QTest::newRow("1 GB + 1024") << gb + 1024 << gb << false;
    QTest::newRow("1 GB + 1025") << gb + 1025 << gb << true;
    QTest::newRow("10 GB + 1025") << 10 * gb + 1025 << 10 * gb << true;
    // A limit of 0 means none, not that every file is too big.
    QTest::newRow("no limit") << 100 * gb << qint64(0) << false;
    QTest::newRow("unreadable size") << qint64(0) << gb << false;
}

void TestRecordingLogic::splitThreshold()
{
    QFETCH(qint64, size);
    QFETCH(qint64, limit);
    QFETCH(bool, split);
    QCOMPARE(TarnovexFileSplitTask::exceedsLimit(size, limit), split);
}

void TestRecordingLogic::effectiveLimit_data()
{
    using FileSizeLimit::FileSystem;
    QTest::addColumn<int>("settingGb");
    QTest::addColumn<FileSystem>("fileSystem");
    QTest::addColumn<qint64>("limit");
    const qint64 gb = 1073741824;
    // 4294967296 less 67108864 bytes. This is the cap on FAT, where a file must stay under 4 GiB.
    const qint64 fat = 4 * gb - 64 * 1024 * 1024; // 4227858432
    QTest::newRow("no limit, other") << 0 << FileSystem::Other << qint64(0);
    QTest::newRow("1 GB, other") << 1 << FileSystem::Other << gb;
    QTest::newRow("10 GB, other") << 10 << FileSystem::Other << 10 * gb;
    // "No limit" still gets the cap on FAT. A plain minimum of the two would give 0 here, which
    // means unlimited.
    QTest::newRow("no limit, FAT") << 0 << FileSystem::Fat << fat;
    QTest::newRow("1 GB, FAT") << 1 << FileSystem::Fat << gb;
    QTest::newRow("3 GB, FAT") << 3 << FileSystem::Fat << 3 * gb;
    // 4 GB is already over the cap and is lowered to it, while 3 GB (3221225472 bytes) is below it
    // and stays as chosen.
    QTest::newRow("4 GB, FAT") << 4 << FileSystem::Fat << fat;
    QTest::newRow("5 GB, FAT") << 5 << FileSystem::Fat << fat;
    QTest::newRow("10 GB, FAT") << 10 << FileSystem::Fat << fat;
}

// Every File Size choice on FAT and elsewhere: on FAT none reaches 4 GiB less the margin.
void TestRecordingLogic::effectiveLimit()
{
    QFETCH(int, settingGb);
    QFETCH(FileSizeLimit::FileSystem, fileSystem);
    QFETCH(qint64, limit);
    // Goes through the same two steps as a setting: gigabytes to bytes first, then the file
    // system's cap.
    const qint64 effective
        = FileSizeLimit::effectiveLimit(TarnovexSettings::sizeLimitBytesFor(settingGb), fileSystem);
    QCOMPARE(effective, limit);
}

// Names as /proc/self/mountinfo (QStorageInfo on Linux) and GetVolumeInformationW (QStorageInfo
// on Windows) give them.
void TestRecordingLogic::fileSystemForName_data()
{
    using FileSizeLimit::FileSystem;
    QTest::addColumn<QString>("name");
    QTest::addColumn<FileSystem>("fileSystem");
    QTest::newRow("vfat") << "vfat" << FileSystem::Fat;
    QTest::newRow("msdos") << "msdos" << FileSystem::Fat;
    QTest::newRow("FUSE FAT") << "fuse.fusefat" << FileSystem::Fat;
    QTest::newRow("Windows FAT32") << "FAT32" << FileSystem::Fat;
    QTest::newRow("Windows FAT") << "FAT" << FileSystem::Fat;
    // "exfat" contains "fat" but has no 4 GiB limit, so looking for "fat" anywhere in the name
    // would be wrong.
    QTest::newRow("exfat") << "exfat" << FileSystem::Other;
    QTest::newRow("FUSE exFAT") << "fuseblk.exfat" << FileSystem::Other;
    QTest::newRow("Windows exFAT") << "exFAT" << FileSystem::Other;
    QTest::newRow("Windows NTFS") << "NTFS" << FileSystem::Other;
    QTest::newRow("ext4") << "ext4" << FileSystem::Other;
    // A bare "fuseblk" does not tell which file system is behind it, and counts as Other.
    QTest::newRow("ntfs-3g") << "fuseblk" << FileSystem::Other;
    QTest::newRow("unknown") << "" << FileSystem::Other;
}

void TestRecordingLogic::fileSystemForName()
{
    QFETCH(QString, name);
    QFETCH(FileSizeLimit::FileSystem, fileSystem);
    QCOMPARE(FileSizeLimit::fileSystemForName(name), fileSystem);
}

// The real watcher in its own thread on a real file: exactly limit + 1024 bytes is not split,
// one byte more is, and the watcher then goes away by itself.
void TestRecordingLogic::watcherSplitsOneBytePastThreshold()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.mp4"));
    const qint64 limit = 4096;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(limit + 1024, 'x'));
    // The watcher looks at the file's size from outside, so bytes still in QFile's buffer would
    // not count. On the disk are now 4096 + 1024 = 5120 bytes, the most that is not split.
    file.flush();

    // The test does not delete the task. The QPointer turns null when the task is destroyed, which
    // is how its end is seen below.
    QPointer<TarnovexFileSplitTask> task = new TarnovexFileSplitTask(path, limit);
    // The spy is attached before the thread starts, so an early signal cannot be missed.
    QSignalSpy split(task.data(), &TarnovexFileSplitTask::splitFile);
    QSignalSpy finished(task.data(), &TarnovexBasicTask::finished);
    TarnovexBasicTask::startInThread(task);
    QVERIFY(!split.wait(2500)); // two checks at least
    file.write("x");
    file.flush();
    // wait() returns true only for a signal that comes during the call, so one that has already
    // arrived is looked for first.
    QVERIFY(split.count() == 1 || split.wait(20000));
    QTRY_VERIFY_WITH_TIMEOUT(task.isNull(), 20000);
    // Counted once the task is gone, when no second signal can follow.
    QCOMPARE(split.count(), 1);
}

void TestRecordingLogic::watcherAbortEndsIt()
{
    QTemporaryDir dir;
    // With no file and a limit of 0 there is nothing to split, so a signal here could only come
    // from the start or the abort.
    QPointer<TarnovexFileSplitTask> task
        = new TarnovexFileSplitTask(dir.filePath(QStringLiteral("none.mp4")), 0);
    QSignalSpy split(task.data(), &TarnovexFileSplitTask::splitFile);
    TarnovexBasicTask::startInThread(task);
    // Gives the thread time to start, so that the abort meets a running task. The task must still
    // exist after this, as the next line uses it.
    QTest::qWait(200);
    task->abort();
    QTRY_VERIFY_WITH_TIMEOUT(task.isNull(), 20000);
    QCOMPARE(split.count(), 0);
}

// Provides a QCoreApplication, whose event loop the waits and the task's thread need, without
// requiring a display.
QTEST_GUILESS_MAIN(TestRecordingLogic)
#include "tst_recordinglogic.moc"

// The runner: isolated folders for this process, and nested runs that must clean up after
// themselves, pass the exit code on and give each run its own display and folders.

#include "testbench.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path comes from the build as a string literal, which QStringLiteral needs; startProbe and
// the tests that start the runner themselves share it.
const QString runner = QStringLiteral(TARNOVEX_BENCH_RUNNER);

// What the nested command reports, one "key=value" a line.
const char probeScript[] = R"(
echo "dir=$TARNOVEX_BENCH_DIR"
echo "home=$HOME"
echo "display=${DISPLAY:-}"
echo "qpa=${QT_QPA_PLATFORM:-}"
sleep 300 &
echo "child=$!"
pactl info >/dev/null 2>&1 && echo "pulse=ok"
[ -n "${DISPLAY:-}" ] && xprop -root >/dev/null 2>&1 && echo "x=ok"
[ -n "${DISPLAY:-}" ] && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && echo "wm=ok"
ls -A "$TARNOVEX_VCAM_DIR" | wc -l | sed 's/^/cameras=/'
exit 7
)";

// Splits at the first '=' alone, so "dir=/tmp/a=b" gives the key "dir" and the value "/tmp/a=b". A
// repeated key keeps its last value. A key the script did not print reads as an empty string
// later, which is how the tests notice a failed check.
QHash<QString, QString> parse(const QByteArray &output)
{
    QHash<QString, QString> values;
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype eq = line.indexOf('=');
        // Drops lines without '=' (-1) and lines that begin with it (0), so stray output of the
        // command does no harm.
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)),
                          QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    return values;
}

// Running and not a zombie.
bool processRuns(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The kernel removes the entry once a process has been reaped, so a failed open means it is
    // gone.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The command name stands in parentheses and may itself contain spaces or ')', so the last one
    // is searched. In "42 (sh) Z 1" it is at index 6 and the state letter two further on, at 8.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

// Processes whose environment names that bench folder.
QList<qint64> processesOf(const QString &benchDir)
{
    QList<qint64> pids;
    // The marker is a whole environment entry and is compared as such, so a folder ending in "1"
    // does not match one ending in "10".
    const QByteArray marker = "TARNOVEX_BENCH_DIR=" + benchDir.toUtf8();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // /proc also holds entries that are not process numbers. Zombies are left out because they
        // no longer do anything and only wait to be reaped.
        if (!ok || !processRuns(pid))
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        // The entries are separated by NUL bytes. A process that ended since the listing, or whose
        // environment may not be read, fails to open and is skipped.
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker))
            pids.append(pid);
    }
    return pids;
}

// The flags go before "--" and the command after it, so the runner cannot take the shell's "-c" as
// its own. This returns at once; the caller owns the process and has to wait for it.
void startProbe(QProcess &process, const QStringList &flags)
{
    QStringList arguments = flags;
    arguments << QStringLiteral("--") << QStringLiteral("/bin/sh") << QStringLiteral("-c")
              << QString::fromLatin1(probeScript);
    process.start(runner, arguments);
}

} // namespace

// The test program itself runs inside a bench: the first test inspects that environment, the
// others start the runner again inside it. The nested command reports on its standard output,
// parse turns that into values, and /proc then shows what the run left behind.
class TestBenchRunner : public QObject
{
    Q_OBJECT

private slots:
    void ownFoldersAndDevices();
    void nestedRunCleansUp_data();
    void nestedRunCleansUp();
    void parallelRunsAreSeparate();
    void terminatedRunCleansUp();
    void demoStartHasCameraAndTone();
};

void TestBenchRunner::ownFoldersAndDevices()
{
    QVERIFY(TestBench::available());
    const QString benchDir = qEnvironmentVariable("TARNOVEX_BENCH_DIR");
    QVERIFY(!benchDir.isEmpty());
    const QString home = QDir::homePath();
    // The slash makes this a folder below the bench folder, not a neighbour whose name merely
    // begins the same.
    QVERIFY2(home.startsWith(benchDir + QLatin1Char('/')), qPrintable(home));
    // The account database does not follow HOME, so it still gives the user's real home to compare
    // with. An account without an entry skips the comparison.
    if (const passwd *pw = getpwuid(getuid()))
        QVERIFY(home != QString::fromLocal8Bit(pw->pw_dir));

    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
             home + QStringLiteral("/Documents"));
    // Checked before emptiness, since an absent folder also counts as empty.
    QVERIFY(QFileInfo(home + QStringLiteral("/Documents")).isDir());
    QVERIFY(QDir(home + QStringLiteral("/Documents")).isEmpty());
    QVERIFY(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).startsWith(home));
    QVERIFY(QStandardPaths::writableLocation(QStandardPaths::CacheLocation).startsWith(home));

    QSettings settings(QStringLiteral("Brenholt"), QStringLiteral("Tarnovex"));
    QVERIFY(settings.fileName().startsWith(home));
    // The keys include those of the system-wide fallback files, so settings from outside the bench
    // would show up here too.
    QVERIFY(settings.allKeys().isEmpty());

    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QVERIFY(runtime.startsWith(benchDir));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(runtime).constData(), &st), 0);
    // The mask leaves the permission bits, without the file type; a runtime folder has to be open
    // to its owner alone.
    QCOMPARE(st.st_mode & 0777, mode_t(0700));

    QVERIFY(QDir(qEnvironmentVariable("TARNOVEX_VCAM_DIR")).isEmpty());
    QVERIFY(qEnvironmentVariable("GST_REGISTRY").startsWith(benchDir));
    // A server address may carry a prefix such as "unix:" before the path, hence contains and not
    // startsWith.
    QVERIFY(qEnvironmentVariable("PULSE_SERVER").contains(benchDir));
    QCOMPARE(qEnvironmentVariable("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
}

void TestBenchRunner::nestedRunCleansUp_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::newRow("offscreen") << QStringList();
    QTest::newRow("xvfb") << QStringList {QStringLiteral("--xvfb")};
    QTest::newRow("xvfb and window manager")
        << QStringList {QStringLiteral("--xvfb"), QStringLiteral("--wm")};
}

void TestBenchRunner::nestedRunCleansUp()
{
    QFETCH(QStringList, flags);
    const bool xvfb = flags.contains(QStringLiteral("--xvfb"));
    const bool wm = flags.contains(QStringLiteral("--wm"));

    QProcess process;
    startProbe(process, flags);
    QVERIFY(process.waitForFinished(60000));
    // The exit code means something only after a normal exit, so this comes first.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The probe script ends with 7, so neither success nor a common failure code of the runner
    // itself can pass for it.
    QCOMPARE(process.exitCode(), 7);
    const auto values = parse(process.readAllStandardOutput());

    const QString dir = values.value(QStringLiteral("dir"));
    // With an empty name the checks at the end would find no folder and pass without having tested
    // anything.
    QVERIFY(!dir.isEmpty());
    QVERIFY(dir != qEnvironmentVariable("TARNOVEX_BENCH_DIR"));
    QVERIFY(values.value(QStringLiteral("home")).startsWith(dir));
    QCOMPARE(values.value(QStringLiteral("pulse")), QStringLiteral("ok"));
    QCOMPARE(values.value(QStringLiteral("cameras")), QStringLiteral("0"));
    QCOMPARE(values.value(QStringLiteral("qpa")),
             xvfb ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    QCOMPARE(values.value(QStringLiteral("display")).isEmpty(), !xvfb);
    // Compared with the flag in both directions: the display must answer with --xvfb and must not
    // be there without it.
    QCOMPARE(values.value(QStringLiteral("x")) == QLatin1String("ok"), xvfb);
    QCOMPARE(values.value(QStringLiteral("wm")) == QLatin1String("ok"), wm);

    // Gone: the folder, the command's leftover child, the server, the display, the feeder.
    QVERIFY(!QFileInfo::exists(dir));
    QVERIFY(!processRuns(values.value(QStringLiteral("child")).toLongLong()));
    QCOMPARE(processesOf(dir), QList<qint64>());
}

void TestBenchRunner::parallelRunsAreSeparate()
{
    // Both are started before either is waited for, so their displays and folders exist side by
    // side.
    QProcess a, b;
    startProbe(a, {QStringLiteral("--xvfb")});
    startProbe(b, {QStringLiteral("--xvfb")});
    QVERIFY(a.waitForFinished(60000));
    QVERIFY(b.waitForFinished(60000));
    QCOMPARE(a.exitCode(), 7);
    QCOMPARE(b.exitCode(), 7);
    const auto va = parse(a.readAllStandardOutput());
    const auto vb = parse(b.readAllStandardOutput());
    QCOMPARE(va.value(QStringLiteral("x")), QStringLiteral("ok"));
    QCOMPARE(vb.value(QStringLiteral("x")), QStringLiteral("ok"));
    QVERIFY(va.value(QStringLiteral("display")) != vb.value(QStringLiteral("display")));
    QVERIFY(va.value(QStringLiteral("dir")) != vb.value(QStringLiteral("dir")));
}

void TestBenchRunner::terminatedRunCleansUp()
{
    QProcess process;
    // exec turns the shell into the sleep, so the command stays a single process that would run
    // for 300 s if nobody ended it.
    process.start(runner,
                  {QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                   QStringLiteral("echo \"dir=$TARNOVEX_BENCH_DIR\"; exec sleep 300")});
    QVERIFY(process.waitForReadyRead(30000));
    const QString dir = parse(process.readAllStandardOutput()).value(QStringLiteral("dir"));
    QVERIFY(!dir.isEmpty());
    // Shows that the search does find this run, which gives the empty list at the end its meaning.
    QTRY_VERIFY_WITH_TIMEOUT(!processesOf(dir).isEmpty(), 10000);

    process.terminate();
    // 15 s is far below the 300 s of the sleep, so the run cannot pass by simply coming to its
    // end.
    QVERIFY(process.waitForFinished(15000));
    QVERIFY(process.exitCode() != 0);
    QVERIFY(!QFileInfo::exists(dir));
    QCOMPARE(processesOf(dir), QList<qint64>());
}

void TestBenchRunner::demoStartHasCameraAndTone()
{
    // The demo keeps HOME (here: this run's), plugs the demo camera and feeds a quiet tone.
    const char script[] = R"(
echo "home=$HOME"
echo "dir=$TARNOVEX_BENCH_DIR"
sed -n 's/^Description=//p' "$TARNOVEX_VCAM_DIR"/*.camera | sed 's/^/camera=/'
timeout 30 parec -d tarnovex_mic --format=s16le --rate=48000 --channels=1 --latency-msec=20 \
    | head -c 96000 \
    | od -An -v -td2 -w2 | awk '{ if ($1 > max) max = $1; n++ } END { print "peak=" max; print "samples=" n }'
)";
    QProcess process;
    process.start(runner,
                  {QStringLiteral("--demo"), QStringLiteral("--xvfb"), QStringLiteral("--"),
                   QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromLatin1(script)});
    QVERIFY(process.waitForFinished(60000));
    // This is the exit code of awk, the last command in the script's pipe.
    QCOMPARE(process.exitCode(), 0);
    const auto values = parse(process.readAllStandardOutput());
    QCOMPARE(values.value(QStringLiteral("home")), QDir::homePath());
    QCOMPARE(values.value(QStringLiteral("camera")), TestBench::demoCameraDescription());
    // A missing value converts to 0 and fails the lower bound.
    const int peak = values.value(QStringLiteral("peak")).toInt();
    QVERIFY2(peak > 400 && peak < 2000, qPrintable(QString::number(peak))); // quiet, not silent
    // One second of sound, however long the machine takes to start the reader.
    QCOMPARE(values.value(QStringLiteral("samples")).toInt(), 48000);
    QVERIFY(!QFileInfo::exists(values.value(QStringLiteral("dir"))));
}

QTEST_MAIN(TestBenchRunner)
#include "tst_testbench_runner.moc"

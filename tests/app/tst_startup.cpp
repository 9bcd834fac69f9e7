// The real program on an X display with a window manager: single instance, first-run
// folders and the failing documents folder, seen from outside as a user would.
#include <QtTest>
#include <QtWidgets>

#include "testbench.h"

#include <sys/time.h>

namespace {

// Runs a tool to its end and gives back its trimmed standard output. A tool that cannot start, or
// takes over ten seconds, gives an empty string, the same as one that printed nothing. The exit
// code is not looked at, so callers judge by the text alone.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

struct XWindow
{
    QString id;
    QString name;
};

// Visible top-level windows of the program.
QList<XWindow> programWindows()
{
    // Windows are found on the whole display by class name, not by process, so those of two
    // running copies land in one list. The search prints one id a line; no match leaves an empty
    // list, since empty parts are dropped.
    QList<XWindow> windows;
    const QStringList ids = run(QStringLiteral("xdotool"),
                                {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--classname"), QStringLiteral("tarnovex")})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids)
        windows.append({id, run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id})});
    return windows;
}

bool isSplash(const QString &id)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), id})
        .contains(QLatin1String("650x450"));
}

// The splash carries the program's name as well while it is up; it is told apart by its size.
QString mainWindowId()
{
    // The name is tested first, so the geometry is asked for only where the name fits. Without a
    // match the result is empty, which the polling loops take as not there yet.
    for (const XWindow &w : programWindows()) {
        if (w.name == QLatin1String("Tarnovex") && !isSplash(w.id))
            return w.id;
    }
    return QString();
}

bool isHidden(const QString &id)
{
    return run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE")})
        .contains(QLatin1String("_NET_WM_STATE_HIDDEN"));
}

// The id comes as decimal text like those from the search, so the two can be compared as strings.
// With no window active the answer is empty and differs from any real id.
QString activeWindow()
{
    const QString id = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
    return id;
}

} // namespace

// Each test starts the program under a temporary home, finds its window by polling, acts on it
// through xdotool and wmctrl, and checks how the process ends. Starts go through startProgram,
// which lists the process so that cleanup can end what a failed check left running.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondInstanceBringsFirstToFront_data();
    void secondInstanceBringsFirstToFront();
    void firstRunCreatesFoldersLaterRunsDoNot();
    void uncreatableDocumentsEndsWithoutWindow();
    void closedAsSoonAsShownStillEnds();
    void replugCyclesThenClose();

private:
    QProcess *startProgram(bool captureLog = false);
    bool waitForLog(QProcess *program, const QString &line, int count);
    QString waitForMainWindow();
    void closeProgram(QProcess *program, const QString &windowId);

    // Shared by all starts within one test, so a later start sees what an earlier one stored; init
    // replaces it for the next test or data row.
    std::unique_ptr<QTemporaryDir> home;
    // Owns the processes handed out by startProgram; callers use the pointers but must not delete
    // them.
    QList<QProcess *> programs;
    QString log; // what a program started with captureLog has written so far
};

void TestStartup::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
}

void TestStartup::cleanup()
{
    // QtTest calls this after a failed test too, when a program may still be running. It is killed
    // and waited for before its QProcess is deleted.
    for (QProcess *p : programs) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
        delete p;
    }
    programs.clear();
}

QProcess *TestStartup::startProgram(bool captureLog)
{
    auto *p = new QProcess;
    programs << p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home->path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home->path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home->path() + QStringLiteral("/.cache"));
    // The tests expect the documents under Documents in the temporary home, so a place inherited
    // from the caller's environment must not count.
    env.remove(QStringLiteral("XDG_DOCUMENTS_DIR"));
    // In the sanitizer build the program's leaks are checked by the in-process window tests;
    // here LeakSanitizer's exit-time scan of a dozen running threads can itself crash now and then.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    p->setProcessEnvironment(env);
    // Merged, standard output and errors can both be read by waitForLog. Forwarded, they go
    // straight to the test's own output and nothing is left to read, so waitForLog needs
    // captureLog.
    p->setProcessChannelMode(captureLog ? QProcess::MergedChannels : QProcess::ForwardedChannels);
    p->start(QStringLiteral(TARNOVEX_EXECUTABLE), {});
    return p;
}

QString TestStartup::waitForMainWindow()
{
    // Mapped and taken over by the window manager (it has given the window its frame).
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        const QString id = mainWindowId();
        // xprop prints a set property with an equals sign before its values, and an unset one as
        // not found, without the sign. The sign thus shows that the window manager has handled
        // this window.
        if (!id.isEmpty()
            && run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")})
                   .contains(QLatin1Char('='))) {
            return id;
        }
        QTest::qWait(100);
    }
    return QString();
}

void TestStartup::closeProgram(QProcess *program, const QString &windowId)
{
    // Closed through the window manager, as the user's close button does.
    run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), windowId});
    // The program must still be running here: waitForFinished also returns false for a process
    // already known to have ended. A failed check leaves only this method; the calling test runs
    // on, marked as failed.
    QVERIFY(program->waitForFinished(30000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
}

void TestStartup::secondInstanceBringsFirstToFront_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::newRow("behind another window") << false;
    QTest::newRow("minimised") << true;
}

void TestStartup::secondInstanceBringsFirstToFront()
{
    QFETCH(bool, minimised);
    QProcess *first = startProgram();
    const QString id = waitForMainWindow();
    QVERIFY(!id.isEmpty());

    QWidget other;
    other.setWindowTitle(QStringLiteral("Other"));
    other.resize(900, 700);
    if (minimised) {
        run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), id});
        QTRY_VERIFY_WITH_TIMEOUT(isHidden(id), 30000);
    } else {
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.activateWindow();
        // Focus moves some time after the request, so it is polled. Unless the first window has
        // lost it, the later check that it is active would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(activeWindow() != id, 30000);
    }

    // Same home and display as the first: this copy must end by itself with code 0, without being
    // closed.
    QProcess *second = startProgram();
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), id, 30000);
    QVERIFY(!isHidden(id));
    // Each match adds one. Windows of both copies would be in the list, so 1 means that the second
    // left no main window of its own.
    int mainWindows = 0;
    for (const XWindow &w : programWindows())
        mainWindows += w.name == QLatin1String("Tarnovex") && !isSplash(w.id);
    QCOMPARE(mainWindows, 1);

    closeProgram(first, id);
}

void TestStartup::firstRunCreatesFoldersLaterRunsDoNot()
{
    const QString root = home->path() + QStringLiteral("/Documents/Tarnovex");
    const QString conf = home->path() + QStringLiteral("/.config/Brenholt/Tarnovex.conf");

    QProcess *first = startProgram();
    QString id = waitForMainWindow();
    QVERIFY(!id.isEmpty());
    QVERIFY(QFileInfo(root + QStringLiteral("/Movie")).isDir());
    QVERIFY(QFileInfo(root + QStringLiteral("/Image")).isDir());
    QSettings stored(conf, QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("filePreviewPanel/storageLocation")).toString(), root);
    closeProgram(first, id);

    // Age the folders: a later start must not create or rewrite anything there.
    const QDateTime old = QDateTime::currentDateTime().addDays(-30).toUTC();
    // Adding or removing an entry renews a folder's modification time, so an old time after the
    // second run shows that nothing was added. The root is listed as well because Movie and Image
    // are its entries.
    const QStringList folders{root, root + QStringLiteral("/Movie"), root + QStringLiteral("/Image")};
    for (const QString &path : folders) {
        const struct timeval times[2] = {{time_t(old.toSecsSinceEpoch()), 0},
                                         {time_t(old.toSecsSinceEpoch()), 0}};
        QCOMPARE(utimes(QFile::encodeName(path).constData(), times), 0);
    }

    QProcess *second = startProgram();
    id = waitForMainWindow();
    QVERIFY(!id.isEmpty());
    closeProgram(second, id);
    for (const QString &path : folders)
        QCOMPARE(QFileInfo(path).lastModified().toUTC().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    QSettings again(conf, QSettings::IniFormat);
    QCOMPARE(again.value(QStringLiteral("filePreviewPanel/storageLocation")).toString(), root);
}

void TestStartup::uncreatableDocumentsEndsWithoutWindow()
{
    // A plain file where the folder should be makes creating anything below it fail, whatever
    // rights the test runs with.
    QFile blocker(home->path() + QStringLiteral("/Documents"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QProcess *program = startProgram();
    // Besides the splash (650 x 450) the only window is the message box; Return presses Ok.
    QHash<QString, QString> seen; // window id -> geometry when first seen
    // Records a window when it is first met and keeps it after it has gone, so that even a
    // short-lived one caught by a look is judged at the end.
    const auto look = [&seen] {
        for (const XWindow &w : programWindows()) {
            if (!seen.contains(w.id))
                seen.insert(w.id, run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), w.id}));
        }
    };
    QString boxId;
    QDeadlineTimer deadline(30000);
    while (boxId.isEmpty() && !deadline.hasExpired()) {
        look();
        for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
            if (!it.value().contains(QLatin1String("650x450")))
                boxId = it.key();
        }
        if (boxId.isEmpty())
            QTest::qWait(100);
    }
    QVERIFY(!boxId.isEmpty());
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), boxId});
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"), boxId,
                                    QStringLiteral("Return")});
    // Looking goes on while the program ends, to catch a main window that opens after the box. The
    // deadline is the one already running since the wait for the box.
    while (program->state() != QProcess::NotRunning && !deadline.hasExpired()) {
        look();
        program->waitForFinished(100);
    }
    QCOMPARE(program->state(), QProcess::NotRunning);
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        QVERIFY2(it.key() == boxId || it.value().contains(QLatin1String("650x450")),
                 qPrintable(QStringLiteral("unexpected window: ") + it.value()));
    }
    // The failed location must not be stored: either the settings file is missing or it lacks the
    // key.
    QVERIFY(!QFileInfo::exists(home->path() + QStringLiteral("/.config/Brenholt/Tarnovex.conf"))
            || !QSettings(home->path() + QStringLiteral("/.config/Brenholt/Tarnovex.conf"),
                          QSettings::IniFormat)
                    .contains(QStringLiteral("filePreviewPanel/storageLocation")));
}

void TestStartup::closedAsSoonAsShownStillEnds()
{
    // Closing the window the moment it maps, while the splash may still be finishing, must
    // end the program, not leave it running without a window (and holding the instance).
    for (int attempt = 0; attempt < 3; ++attempt) {
        QProcess *program = startProgram();
        QString id;
        QDeadlineTimer deadline(60000);
        // No pause and no wait for the frame, unlike waitForMainWindow, so that the close request
        // comes as early as possible.
        while (id.isEmpty() && !deadline.hasExpired())
            id = mainWindowId();
        QVERIFY(!id.isEmpty());
        while (program->state() != QProcess::NotRunning && !deadline.hasExpired()) {
            run(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), id});
            program->waitForFinished(200);
            // A user closes whatever window is up now.
            const QString shown = mainWindowId();
            if (!shown.isEmpty())
                id = shown;
        }
        QCOMPARE(program->state(), QProcess::NotRunning);
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);
    }
}

// Waits until the program's log holds `count` lines containing `line`.
bool TestStartup::waitForLog(QProcess *program, const QString &line, int count)
{
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        program->waitForReadyRead(100);
        log += QString::fromLocal8Bit(program->readAll());
        // The log is kept between calls, so count is a total since it was last cleared. In the
        // second replug cycle the test waits for 2 dropped lines and then 3 set-up lines, the
        // first of those from the start.
        if (log.count(line) >= count)
            return true;
    }
    qWarning().noquote() << log;
    return false;
}

void TestStartup::replugCyclesThenClose()
{
    // The camera pulled out and plugged in again three times; afterwards the window still
    // closes and the program ends normally.
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    const QString camera = QStringLiteral("Tarnovex Full HD Camera");
    QString id = TestBench::plugCamera(camera);
    log.clear();
    QProcess *program = startProgram(true);
    const QString window = waitForMainWindow();
    QVERIFY(!window.isEmpty());
    QVERIFY(waitForLog(program, QStringLiteral("setCamera description:"), 1));
    for (int cycle = 1; cycle <= 3; ++cycle) {
        // Each step waits for its log line before the next, so the program has noticed the loss
        // before the camera returns. The id from plugCamera is needed for the next unplugging.
        TestBench::unplugCamera(id);
        QVERIFY(waitForLog(program, QStringLiteral("cameraDropped description:"), cycle));
        id = TestBench::plugCamera(camera);
        QVERIFY(waitForLog(program, QStringLiteral("setCamera description:"), cycle + 1));
    }
    closeProgram(program, window);
    TestBench::unplugAllCameras();
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"

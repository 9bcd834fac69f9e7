// The window's commands: every action with its text, shortcut, status tip, checkability and
// place; the menu bar; the two pop-up menus of the control panel; what Live, the rotation
// entries, Version and Help do when chosen. Offscreen, no camera attached.
#include "menuprobe.h"

using namespace MenuProbe;

namespace {

// U+00BA is the masculine ordinal indicator, which looks much like the degree sign U+00B0 but is a
// different character. Every expected rotation text below is built from this constant, so typing
// the lookalike here would change all of those expectations at once.
const QString ordinal180 = QStringLiteral("180\u00BA");

// Flattens a menu into a list that one QCOMPARE can check for texts, order and count together. A
// separator becomes "--", so an unexpected one fails the comparison instead of passing as an empty
// text.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList list;
    for (const QAction *a : actions)
        list.append(a->isSeparator() ? QStringLiteral("--") : a->text());
    return list;
}

// Menus (pop-ups included) that hold the action.
QStringList menusHolding(QWidget *window, QAction *action)
{
    // The search is recursive, so it reaches the menus of the menu bar as well as the pop-ups, and
    // an action placed in two menus yields two titles. A menu without a title is reported as
    // "<untitled>", so that it can't be confused with an action that sits in no menu.
    QStringList titles;
    const QList<QMenu *> menus = window->findChildren<QMenu *>();
    for (QMenu *menu : menus) {
        if (menu->actions().contains(action))
            titles.append(menu->title().isEmpty() ? QStringLiteral("<untitled>") : menu->title());
    }
    // Sorted so that the result doesn't depend on the order in which the menus were created;
    // actionTable compares the whole list.
    titles.sort();
    return titles;
}

// Hidden windows are filtered out because a closed dialog that is kept for reuse is still a
// top-level widget. Callers compare this list, or its size, before and after a command to see
// whether a window appeared.
QList<QWidget *> visibleTopLevels()
{
    QList<QWidget *> list;
    const QList<QWidget *> all = QApplication::topLevelWidgets();
    for (QWidget *w : all) {
        if (w->isVisible())
            list.append(w);
    }
    return list;
}

// Stands in for the desktop's browser: records what QDesktopServices was asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Keeps each URL in call order, so a document opened twice shows as two entries. The list
    // grows across tests; a test clears it just before the command it watches.
    QList<QUrl> opened;
public slots:
    // Must stay an invokable slot named "open" that takes a QUrl: QDesktopServices finds it by the
    // name given to setUrlHandler, so the compiler doesn't notice a rename.
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// All tests share one window, made in initTestCase, and run in the order of their declaration, so
// a state left by one is met by the next. versionBoxOnce, for example, expects to find exactly one
// dialog after its first trigger, which holds only while no earlier test leaves a dialog under the
// window.
class TestMenus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void actionTable_data();
    void actionTable();
    void noOtherActions();
    void degreeCharacterIsOrdinal();
    void menuBar();
    void windowOnlyFullScreen();
    void popupMenus();

    void liveActionAndButtonLeaveMedia();
    void rotationEntriesAreExclusive_data();
    void rotationEntriesAreExclusive();

    void versionBoxOnce();
    void helpWithoutDocument();
    void helpWithDocument();

private:
    MainWindow *window = nullptr;
    // A member, so that it lives as long as it is registered as the handler of "file" URLs, from
    // initTestCase to cleanupTestCase.
    UrlRecorder urls;
};

void TestMenus::initTestCase()
{
    useProgramSettings();
    // The Help tests place a document beside this test executable; none is left from a run
    // that stopped half-way.
    QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/Help")).removeRecursively();
    // Nothing leaves the test for a real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

// Takes the handler out before the test object, and urls with it, is destroyed; QDesktopServices
// would otherwise keep pointing at a dead receiver.
void TestMenus::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    delete window;
}

// One row for each command with its exact text, mnemonic ampersand included. A new menu command
// needs a row here, an entry in noOtherActions and its place in menuBar or popupMenus.
void TestMenus::actionTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut"); // portable text, empty: none
    QTest::addColumn<QString>("statusTip");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<QStringList>("menus"); // titles of the menus holding it

    // The resolution pop-up has no title, so its rows expect the placeholder that menusHolding
    // puts in.
    const QStringList resolution {QStringLiteral("<untitled>")};
    const QStringList rotation {QStringLiteral("Rotation")};
    const QStringList record {QStringLiteral("&Record")};
    const QStringList size {QStringLiteral("&File Size")};

    QTest::newRow("640") << "640 x 480"
                         << ""
                         << "480P" << true << resolution;
    QTest::newRow("1280") << "1280 x 720"
                          << ""
                          << "720P" << true << resolution;
    QTest::newRow("1920") << "1920 x 1080"
                          << ""
                          << "1080P" << true << resolution;
    QTest::newRow("rot 0") << "0"
                           << ""
                           << "Not rotate" << true << rotation;
    QTest::newRow("rot 180") << ordinal180 << ""
                             << "Rotate 180 degree" << true << rotation;
    QTest::newRow("mirror") << "Mirror"
                            << ""
                            << "Mirror" << true << rotation;
    QTest::newRow("rot 180 mirror") << QString(ordinal180 + QStringLiteral(" Mirror")) << ""
                                    << "Rotate 180 degree with mirror" << true << rotation;
    QTest::newRow("start") << "Record &Start"
                           << "F5"
                           << "Start recording" << false << record;
    QTest::newRow("stop") << "Record S&top"
                          << "F4"
                          << "Stop recording" << false << record;
    QTest::newRow("pause") << "Record &Pause"
                           << "F3"
                           << "Pause recording" << false << record;
    QTest::newRow("live") << "&Live"
                          << "F1"
                          << "Change to live mode" << false << record;
    // The mnemonic stands before the digit: "3" gives the row "3GB" with the text "&3GB" and a
    // status tip ending in "3GB".
    for (const char *gb : {"1", "2", "3", "4", "5"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1GB").arg(QLatin1String(gb))))
            << QStringLiteral("&%1GB").arg(QLatin1String(gb)) << ""
            << QStringLiteral("Limit the maximum size of a video file to %1GB")
                   .arg(QLatin1String(gb))
            << true << size;
    }
    // Kept out of the loop because its mnemonic is the 0: the 1 already belongs to "&1GB" in the
    // same menu.
    QTest::newRow("10GB") << "1&0GB"
                          << ""
                          << "Limit the maximum size of a video file to 10GB" << true << size;
    QTest::newRow("no limit") << "&No Size Limit"
                              << ""
                              << "Unlimit the maximum size of a video file" << true << size;
    QTest::newRow("snapshot") << "SnapShot"
                              << "F7"
                              << "Take a snapshot form video" << false
                              << QStringList {QStringLiteral("S&napShot")};
    QTest::newRow("full screen F9")
        << "Full Screen"
        << "F9"
        << "Toggle full screen mode" << true << QStringList {QStringLiteral("&Screen")};
    // Same text and status tip as the row above; the shortcut tells the two apart. The empty list
    // says that no menu holds this action.
    QTest::newRow("full screen window") << "Full Screen"
                                        << "Ctrl+Meta+F"
                                        << "Toggle full screen mode" << true << QStringList {};
    const QStringList configuration {QStringLiteral("&Configuration")};
    QTest::newRow("record device") << "Record Device"
                                   << ""
                                   << "Recording device configuration" << false << configuration;
    QTest::newRow("video quality") << "Video Quality Settings"
                                   << ""
                                   << "Configure video quality options" << false << configuration;
    QTest::newRow("storage path") << "Record Storage Path"
                                  << ""
                                  << "Configure recording storage root path" << false
                                  << configuration;
    const QStringList help {QStringLiteral("&Help")};
    QTest::newRow("help") << "Help"
                          << ""
                          << "Open help document" << false << help;
    QTest::newRow("version") << "Version"
                             << ""
                             << "" << false << help;
}

void TestMenus::actionTable()
{
    QFETCH(QString, text);
    QFETCH(QString, shortcut);
    QFETCH(QString, statusTip);
    QFETCH(bool, checkable);
    QFETCH(QStringList, menus);

    // Portable text reads the same on every platform and in every language, unlike native text. An
    // empty string gives an empty sequence, which equals the shortcut of an action that has none.
    const QKeySequence keys = QKeySequence::fromString(shortcut, QKeySequence::PortableText);
    // The shortcut takes part in the lookup because the text alone can't tell the two "Full
    // Screen" actions apart.
    QAction *a = action(window, text, keys);
    QVERIFY2(a, qPrintable(text));
    // noOtherActions looks at direct children of the window only, so an action with another parent
    // would drop out of its count.
    QCOMPARE(a->parent(), window);
    QCOMPARE(a->shortcut(), keys);
    QCOMPARE(a->statusTip(), statusTip);
    QCOMPARE(a->isCheckable(), checkable);
    QCOMPARE(menusHolding(window, a), menus);
}

// Two actions share "Full Screen"; every other text names exactly one action of the window.
void TestMenus::noOtherActions()
{
    // "Record Start/Stop" appears here but has no row in actionTable. "Full Screen" is listed
    // twice on purpose, since the comparison counts duplicates.
    const QStringList expected {"640 x 480",
                                "1280 x 720",
                                "1920 x 1080",
                                "0",
                                ordinal180,
                                "Mirror",
                                ordinal180 + QStringLiteral(" Mirror"),
                                "Record &Start",
                                "Record S&top",
                                "Record &Pause",
                                "&Live",
                                "&1GB",
                                "&2GB",
                                "&3GB",
                                "&4GB",
                                "&5GB",
                                "1&0GB",
                                "&No Size Limit",
                                "SnapShot",
                                "Full Screen",
                                "Full Screen",
                                "Record Device",
                                "Video Quality Settings",
                                "Record Storage Path",
                                "Help",
                                "Version",
                                "Record Start/Stop"};
    QStringList own;
    // Direct children only, so actions that belong to child widgets don't enter the list.
    const QList<QAction *> actions = window->findChildren<QAction *>(Qt::FindDirectChildrenOnly);
    for (QAction *a : actions) {
        // Menus carry a menu action each; those are not commands.
        if (!a->menu())
            own.append(a->text());
    }
    // Both lists are sorted because the children come in creation order, which this test doesn't
    // fix. Sorting keeps duplicates, so a missing, extra or doubled action still fails.
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    own.sort();
    QCOMPARE(own, sortedExpected);
    // The window shows no status bar for the status tips.
    QVERIFY(!window->findChild<QStatusBar *>());
}

void TestMenus::degreeCharacterIsOrdinal()
{
    for (const QString &text : QStringList {ordinal180, ordinal180 + QStringLiteral(" Mirror")}) {
        QAction *a = action(window, text);
        QVERIFY(a);
        // Index 3 is the character after the digits 1, 8 and 0. The code point is written out here
        // instead of taken from ordinal180, so a wrong character in that constant is caught too.
        QCOMPARE(a->text().at(3).unicode(), char16_t(0x00BA));
        QVERIFY(!a->text().contains(QChar(0x00B0)));
    }
}

void TestMenus::menuBar()
{
    auto *bar = window->menuBar();
    QVERIFY(bar);
    QCOMPARE(bar->objectName(), QStringLiteral("MenuBar"));
    // Looking the bar up by name must lead to the same object, which rules out another menu bar of
    // that name being found first.
    QCOMPARE(bar, window->findChild<QMenuBar *>(QStringLiteral("MenuBar")));

    QStringList titles;
    const QList<QAction *> menuActions = bar->actions();
    // An entry without a submenu is listed by its own text, so a plain command put on the bar
    // shows up in the comparison below.
    for (QAction *a : menuActions)
        titles.append(a->menu() ? a->menu()->title() : a->text());
    QCOMPARE(
        titles,
        (QStringList {"&Record", "&File Size", "S&napShot", "&Screen", "&Configuration", "&Help"}));

    // One list for each title above, in the same order; the loop pairs them by index.
    const QList<QStringList> items {
        {"Record &Start", "Record S&top", "Record &Pause", "&Live"},
        {"&1GB", "&2GB", "&3GB", "&4GB", "&5GB", "1&0GB", "&No Size Limit"},
        {"SnapShot"},
        {"Full Screen"},
        {"Record Device", "Video Quality Settings", "Record Storage Path"},
        {"Help", "Version"},
    };
    // The titles were compared first, which fixes the number of entries at six; without that,
    // items.at(i) could run past the end. A separator would show as "--" and fail.
    for (int i = 0; i < menuActions.size(); ++i)
        QCOMPARE(texts(menuActions.at(i)->menu()->actions()), items.at(i));
    // The Screen menu's entry is the F9 one.
    QCOMPARE(menuActions.at(3)->menu()->actions().constFirst()->shortcut(),
             QKeySequence(Qt::Key_F9));
}

// Checks how the two "Full Screen" actions divide the work: one is attached to the window itself,
// the other is reached through the Screen menu.
void TestMenus::windowOnlyFullScreen()
{
    QAction *onWindow = action(window, QStringLiteral("Full Screen"),
                               QKeySequence(QStringLiteral("Ctrl+Meta+F")));
    QVERIFY(onWindow);
    // Being a child of the window isn't enough: a shortcut works only when its action has been
    // added to a widget. This one is in no menu, so the window's own action list is what makes its
    // keys work.
    QVERIFY(window->actions().contains(onWindow));
    QVERIFY(menusHolding(window, onWindow).isEmpty());
    QCOMPARE(onWindow->shortcut(), QKeySequence(Qt::CTRL | Qt::META | Qt::Key_F));
    QCOMPARE(onWindow->shortcutContext(), Qt::WindowShortcut);

    QAction *inMenu = action(window, QStringLiteral("Full Screen"), QKeySequence(Qt::Key_F9));
    // The comparison with onWindow makes sure that the lookup by shortcut gave two different
    // objects, not the same action twice.
    QVERIFY(inMenu && inMenu != onWindow);
    QVERIFY(!window->actions().contains(inMenu));
}

void TestMenus::popupMenus()
{
    auto *rotationButton = widget<QPushButton>(window, "RotationSetupButton");
    auto *resolutionButton = widget<QPushButton>(window, "ResolutionSetupButton");
    QVERIFY(rotationButton && resolutionButton);

    QMenu *rotation = rotationButton->menu();
    QVERIFY(rotation);
    // QPushButton::setMenu doesn't take ownership, so the menu's parent remains the window and not
    // the button.
    QCOMPARE(rotation->parent(), window);
    QCOMPARE(rotation->title(), QStringLiteral("Rotation"));
    // rotationEntriesAreExclusive addresses these entries by index and relies on there being four.
    QCOMPARE(texts(rotation->actions()),
             (QStringList {"0", ordinal180, "Mirror", ordinal180 + QStringLiteral(" Mirror")}));

    QMenu *resolution = resolutionButton->menu();
    QVERIFY(resolution);
    QCOMPARE(resolution->parent(), window);
    QVERIFY(resolution->title().isEmpty());
    // Widest first, the reverse of creation order.
    QCOMPARE(texts(resolution->actions()),
             (QStringList {"1920 x 1080", "1280 x 720", "640 x 480"}));
    QVERIFY(rotation != resolution);
}

void TestMenus::liveActionAndButtonLeaveMedia()
{
    QAction *live = action(window, QStringLiteral("&Live"));
    auto *liveButton = widget<QPushButton>(window, "LiveSetupButton");
    QVERIFY(live && liveButton);

    // The first pass triggers the action, the second clicks the button; both must end in the same
    // state.
    for (int viaButton = 0; viaButton < 2; ++viaButton) {
        // Needed in each pass, because choosing Live leaves both controls disabled. A disabled
        // action ignores trigger() and a disabled button ignores the click, so without this the
        // second pass would test nothing.
        window->setupMediaUIState();
        window->playerStack()->setCurrentIndex(MainWindow::MoviePage);
        QVERIFY(live->isEnabled() && liveButton->isEnabled());
        if (viaButton)
            QTest::mouseClick(liveButton, Qt::LeftButton);
        else
            live->trigger();
        // No camera: Live shows the waiting screen in the invalid state.
        QCOMPARE(window->playerStack()->currentIndex(), int(MainWindow::WaitingPage));
        QVERIFY(!live->isEnabled());
        QVERIFY(!liveButton->isEnabled());
    }
}

void TestMenus::rotationEntriesAreExclusive_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("twice");
    // Gives eight rows, two for each entry: "entry 2" chooses it once, "entry 2 again" twice in a
    // row.
    for (int i = 0; i < 4; ++i) {
        QTest::addRow("entry %d", i) << i << false;
        QTest::addRow("entry %d again", i) << i << true;
    }
}

void TestMenus::rotationEntriesAreExclusive()
{
    QFETCH(int, chosen);
    QFETCH(bool, twice);
    const QList<QAction *> entries
        = widget<QPushButton>(window, "RotationSetupButton")->menu()->actions();
    QCOMPARE(entries.size(), 4);
    // trigger() does nothing on a disabled action, so the entries are enabled here whatever state
    // the window is in.
    for (QAction *a : entries)
        a->setEnabled(true);
    // Checks a neighbour first, so that the choice under test has to move the mark. The remainder
    // wraps the last entry round: for 3 the neighbour is (3 + 1) % 4 = 0.
    entries.at((chosen + 1) % 4)->trigger();
    entries.at(chosen)->trigger();
    if (twice)
        entries.at(chosen)->trigger(); // choosing the checked entry again keeps it checked
    // Looks at all four entries, so a neighbour that stays checked fails as much as a chosen one
    // that isn't.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(entries.at(i)->isChecked(), i == chosen);
}

void TestMenus::versionBoxOnce()
{
    QAction *versionAction = action(window, QStringLiteral("Version"));
    QVERIFY(versionAction);
    // Counted before the first trigger, so that the checks below measure what the command adds and
    // not how many windows the program has.
    const int before = int(visibleTopLevels().size());

    versionAction->trigger();
    auto dialogs = window->findChildren<QDialog *>();
    QCOMPARE(dialogs.size(), 1);
    QDialog *box = dialogs.constFirst();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QVERIFY(!box->isModal());
    QCOMPARE(int(visibleTopLevels().size()), before + 1);

    // Chosen again while the box is still open: neither a second dialog object nor a second
    // visible window may appear.
    versionAction->trigger();
    QCOMPARE(window->findChildren<QDialog *>().size(), 1);
    QCOMPARE(int(visibleTopLevels().size()), before + 1);

    // The three rows: a right-aligned label (a column at least 60 pixels wide, wider where its
    // text needs it) and a read-only field each.
    const QList<QLabel *> labels = box->findChildren<QLabel *>();
    const QList<QLineEdit *> fields = box->findChildren<QLineEdit *>();
    QCOMPARE(labels.size(), 3);
    QCOMPARE(fields.size(), 3);
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    QVERIFY(grid);
    // Three rows by two columns, together with the three labels and three fields counted above,
    // leave no room for further rows. The loop then finds each pair by its cell, not by creation
    // order.
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(grid->columnCount(), 2);
    const QStringList labelTexts {"version:", "soft date:", "system:"};
    QStringList fieldTexts;
    for (int row = 0; row < 3; ++row) {
        auto *label = qobject_cast<QLabel *>(grid->itemAtPosition(row, 0)->widget());
        auto *field = qobject_cast<QLineEdit *>(grid->itemAtPosition(row, 1)->widget());
        QVERIFY(label && field);
        QCOMPARE(label->text(), labelTexts.at(row));
        // Tests the one flag, so any vertical alignment combined with it is accepted.
        QVERIFY(label->alignment() & Qt::AlignRight);
        QVERIFY(label->width() >= 60);
        QVERIFY(label->width() >= label->sizeHint().width());
        QVERIFY(field->isReadOnly());
        fieldTexts.append(field->text());
    }
    // Version and date are literals here, so changing them in the program means changing these two
    // lines as well.
    QCOMPARE(fieldTexts.at(0), QStringLiteral("v2.0.1"));
    QCOMPARE(fieldTexts.at(1), QStringLiteral("2025/01/16"));
#ifdef Q_OS_WIN
    QCOMPARE(fieldTexts.at(2), QStringLiteral("windows"));
#else
    QVERIFY(!fieldTexts.at(2).isEmpty());
    QVERIFY(fieldTexts.at(2) != QLatin1String("windows"));
#endif
#ifdef Q_OS_LINUX
    // The distribution's own id, as /etc/os-release names it.
    QFile osRelease(QStringLiteral("/etc/os-release"));
    if (osRelease.open(QIODevice::ReadOnly)) {
        const QString release = QString::fromUtf8(osRelease.readAll());
        // With the multiline option ^ and $ match at each line, so a line such as VERSION_ID=
        // isn't taken for ID=. The quotes are optional and stay out of the capture: ID="abc" and
        // ID=abc both give abc.
        const auto m = QRegularExpression(QStringLiteral("^ID=\"?([^\"\\n]+)\"?$"),
                                          QRegularExpression::MultilineOption)
                           .match(release);
        // Where the file can't be read or has no such line, the looser checks above are all that
        // applies.
        if (m.hasMatch())
            QCOMPARE(fieldTexts.at(2), m.captured(1));
    }
#endif

    // Closing only hides it; the next call shows the same box again at its fixed size.
    const QSize size = box->size();
    // The dialog must survive its closing: the pointer is used again right after this call.
    box->close();
    QVERIFY(!box->isVisible());
    versionAction->trigger();
    // Compares pointers, so a new dialog that merely looks the same would fail.
    QCOMPARE(window->findChildren<QDialog *>(), QList<QDialog *> {box});
    QVERIFY(box->isVisible());
    QCOMPARE(box->size(), size);
    // Equal minimum and maximum sizes are what keeps the user from resizing the box.
    QCOMPARE(box->minimumSize(), box->maximumSize());
    box->close();
}

void TestMenus::helpWithoutDocument()
{
    const QDir helpDir(QCoreApplication::applicationDirPath() + QStringLiteral("/Help"));
    // A precondition: with a document in place the command would rightly open it, and the checks
    // below would blame the program. initTestCase removes the folder, and helpWithDocument, which
    // creates one, is declared later.
    QVERIFY2(!helpDir.exists(QStringLiteral("index.html")), "stale help document beside the test");
    QAction *helpAction = action(window, QStringLiteral("Help"));
    QVERIFY(helpAction);

    urls.opened.clear();
    const QList<QWidget *> before = visibleTopLevels();
    helpAction->trigger();
    QCoreApplication::processEvents();
    QTest::qWait(200); // give a wrongly queued window a chance to show up
    QCOMPARE(visibleTopLevels(), before);
    // Covers a modal box of any parent; the next check also finds a message box under the window
    // that isn't visible.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(window->findChildren<QMessageBox *>().isEmpty());
    QVERIFY(urls.opened.isEmpty());
}

void TestMenus::helpWithDocument()
{
    // The guide as the build installs it: Help/index.html beside the executable.
    QDir appDir(QCoreApplication::applicationDirPath());
    QVERIFY(appDir.mkpath(QStringLiteral("Help")));
    const QString document = appDir.filePath(QStringLiteral("Help/index.html"));
    {
        // The inner block closes the file before the command runs, so the document is complete on
        // disk by then.
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html><body>guide</body></html>");
    }
    // A failing QVERIFY or QCOMPARE returns from the function at once, so plain clean-up code at
    // the end would be skipped. The guard removes the folder on every way out, including the
    // directory made in the second half.
    const auto removeHelp
        = qScopeGuard([&] { QDir(appDir.filePath(QStringLiteral("Help"))).removeRecursively(); });

    urls.opened.clear();
    const QList<QWidget *> before = visibleTopLevels();
    action(window, QStringLiteral("Help"))->trigger();
    // Comparing the whole list checks the address and also that the document was opened just once.
    QCOMPARE(urls.opened, QList<QUrl> {QUrl::fromLocalFile(document)});
    QVERIFY(urls.opened.constFirst().isLocalFile());
    QCOMPARE(visibleTopLevels(), before);

    // A folder of that name is not a document.
    QVERIFY(QFile::remove(document));
    // Makes index.html itself a directory. A bare test for existence would accept it, so the
    // command has to tell a file from a folder to pass.
    QVERIFY(appDir.mkpath(QStringLiteral("Help/index.html")));
    urls.opened.clear();
    action(window, QStringLiteral("Help"))->trigger();
    QVERIFY(urls.opened.isEmpty());
}

// Creates the QApplication and runs the private slots in order; a slot ending in _data supplies
// rows to its namesake and isn't run as a test. The moc include that follows is needed because the
// Q_OBJECT classes are declared in a .cpp file.
QTEST_MAIN(TestMenus)
#include "tst_menus.moc"

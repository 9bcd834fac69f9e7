// Function keys reach their actions through the window's shortcut map while the window is
// active and the action enabled; a disabled action ignores its key. Key presses go in through
// the window system interface, the way the platform delivers them.
#include "menuprobe.h"

using namespace MenuProbe;

namespace {

// Kept as plain ints in the data tables, so the rows convert with int() and enter() takes an int.
enum State { Invalid, Idle, Recording, Media };

// Brings the window into a state through the window's own setup call. Both tests run this first in
// every row, so a row does not depend on the state the row before it left behind. A value outside
// the enum matches no case and leaves the window as it is.
void enter(MainWindow *window, int state)
{
    switch (state) {
    case Invalid:
        window->setupInvaildUIState();
        break;
    case Idle:
        window->setupIdleUIState();
        break;
    case Recording:
        window->setupRecordingUIState();
        break;
    case Media:
        window->setupMediaUIState();
        break;
    }
}

} // namespace

class TestShortcuts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void keyReachesAction_data();
    void keyReachesAction();
    void disabledActionIgnoresKey_data();
    void disabledActionIgnoresKey();

private:
    QAction *find(const QString &text, const QString &shortcut) const;
    void press(int key, Qt::KeyboardModifiers modifiers);

    // One window serves all rows, which is why the tests undo the check marks and enabling they
    // change.
    MainWindow *window = nullptr;
};

void TestShortcuts::initTestCase()
{
    useProgramSettings();
    window = new MainWindow;
    // Only the delivery of the keys is under test here: what the commands do is tested with
    // their own slots, so the actions are cut off from the window's slots.
    const QList<QAction *> actions = window->findChildren<QAction *>();
    // The null signal and null slot are wildcards: every connection from an action to the window
    // goes, while connections to other receivers stay. The search is recursive, so actions owned
    // by objects deeper in the window are covered too.
    for (QAction *a : actions)
        QObject::disconnect(a, nullptr, window, nullptr);
    window->show();
    window->activateWindow();
    // Shortcuts match only in the active window, so no row may start before activation has come
    // through.
    QVERIFY(QTest::qWaitForWindowActive(window));
}

void TestShortcuts::cleanupTestCase()
{
    delete window;
}

// Text alone is not enough to pick an action: the rows use "Full Screen" with both F9 and
// Ctrl+Meta+F. PortableText keeps the parsing of the shortcut independent of the locale.
QAction *TestShortcuts::find(const QString &text, const QString &shortcut) const
{
    return action(window, text, QKeySequence::fromString(shortcut, QKeySequence::PortableText));
}

void TestShortcuts::press(int key, Qt::KeyboardModifiers modifiers)
{
    // Checked before each press, so that a lost focus is reported as such instead of as a key that
    // failed to trigger.
    QVERIFY(QGuiApplication::focusWindow() == window->windowHandle());
    QTest::keyClick(window->windowHandle(), Qt::Key(key), modifiers);
}

void TestShortcuts::keyReachesAction_data()
{
    QTest::addColumn<int>("state"); // a state in which the action is enabled
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");

    QTest::newRow("F1 Live") << int(Media) << int(Qt::Key_F1) << 0 << "&Live"
                             << "F1";
    QTest::newRow("F3 Pause") << int(Recording) << int(Qt::Key_F3) << 0 << "Record &Pause"
                              << "F3";
    QTest::newRow("F4 Stop") << int(Recording) << int(Qt::Key_F4) << 0 << "Record S&top"
                             << "F4";
    QTest::newRow("F5 Start") << int(Idle) << int(Qt::Key_F5) << 0 << "Record &Start"
                              << "F5";
    QTest::newRow("F7 SnapShot") << int(Idle) << int(Qt::Key_F7) << 0 << "SnapShot"
                                 << "F7";
    QTest::newRow("F7 SnapShot recording") << int(Recording) << int(Qt::Key_F7) << 0 << "SnapShot"
                                           << "F7";
    QTest::newRow("F9 Full Screen") << int(Idle) << int(Qt::Key_F9) << 0 << "Full Screen"
                                    << "F9";
    // The two modifier flags are joined and stored as one int; the test turns them back into
    // KeyboardModifiers for the press.
    QTest::newRow("Ctrl+Meta+F Full Screen")
        << int(Idle) << int(Qt::Key_F) << int(Qt::ControlModifier | Qt::MetaModifier)
        << "Full Screen"
        << "Ctrl+Meta+F";
}

void TestShortcuts::keyReachesAction()
{
    QFETCH(int, state);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);

    enter(window, state);
    QAction *target = find(text, shortcut);
    QVERIFY(target);
    // Checked ahead of the press: with a disabled action the wait below would run its full 30
    // seconds before failing.
    QVERIFY(target->isEnabled());
    // A checkable action must start unchecked, because the test expects the key to switch it on.
    // This happens before the spies exist, so the change is not counted.
    if (target->isCheckable())
        target->setChecked(false);

    // Every other action of the window stays quiet.
    QList<QSignalSpy *> others;
    const QList<QAction *> actions = window->findChildren<QAction *>();
    for (QAction *a : actions) {
        if (a != target)
            others.append(new QSignalSpy(a, &QAction::triggered));
    }
    // A failing check returns from the function early; the guard frees the spies on that path as
    // well.
    auto cleanup = qScopeGuard([&] { qDeleteAll(others); });

    QSignalSpy triggered(target, &QAction::triggered);
    QSignalSpy toggled(target, &QAction::toggled);
    press(key, Qt::KeyboardModifiers(modifiers));
    // The wait runs the event loop and ends as soon as the count is 1, so the 30 seconds are spent
    // only on failure.
    QTRY_COMPARE_WITH_TIMEOUT(triggered.size(), 1, 30000);
    if (target->isCheckable()) {
        // QAction flips its check mark before it emits triggered, so toggled has already been
        // recorded when the wait above ends.
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(toggled.constFirst().constFirst().toBool(), true);
        target->setChecked(false);
    } else {
        QCOMPARE(toggled.size(), 0);
    }
    // Looked at only after the trigger has arrived; before that, a zero count would prove nothing.
    for (QSignalSpy *spy : std::as_const(others))
        QCOMPARE(spy->size(), 0);
}

void TestShortcuts::disabledActionIgnoresKey_data()
{
    QTest::addColumn<int>("state"); // a state in which the action is disabled
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");

    QTest::newRow("F1 Live idle") << int(Idle) << int(Qt::Key_F1) << 0 << "&Live"
                                  << "F1";
    QTest::newRow("F3 Pause idle") << int(Idle) << int(Qt::Key_F3) << 0 << "Record &Pause"
                                   << "F3";
    QTest::newRow("F4 Stop idle") << int(Idle) << int(Qt::Key_F4) << 0 << "Record S&top"
                                  << "F4";
    QTest::newRow("F5 Start recording") << int(Recording) << int(Qt::Key_F5) << 0 << "Record &Start"
                                        << "F5";
    QTest::newRow("F7 SnapShot media") << int(Media) << int(Qt::Key_F7) << 0 << "SnapShot"
                                       << "F7";
    QTest::newRow("F9 Full Screen invalid") << int(Invalid) << int(Qt::Key_F9) << 0 << "Full Screen"
                                            << "F9";
    QTest::newRow("Ctrl+Meta+F Full Screen media")
        << int(Media) << int(Qt::Key_F) << int(Qt::ControlModifier | Qt::MetaModifier)
        << "Full Screen"
        << "Ctrl+Meta+F";
    // The codes of the function keys are consecutive, so the difference gives the number in the
    // row name: Key_F9 - Key_F1 + 1 is 9, hence "F9 invalid". The empty text makes the test look
    // the action up by its key.
    for (int key : {Qt::Key_F1, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F7, Qt::Key_F9})
        QTest::addRow("F%d invalid", key - Qt::Key_F1 + 1)
            << int(Invalid) << key << 0 << QString() << QString();
}

void TestShortcuts::disabledActionIgnoresKey()
{
    QFETCH(int, state);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);

    enter(window, state);
    // Rows without a text stand for whichever action owns the key.
    QAction *target = text.isEmpty() ? nullptr : find(text, shortcut);
    if (!target) {
        // Key code and modifiers combine into the single int that QKeySequence takes. Should
        // several actions carry the same shortcut, the loop keeps the last one found.
        const QKeySequence keys(key | modifiers);
        const QList<QAction *> actions = window->findChildren<QAction *>();
        for (QAction *a : actions) {
            if (a->shortcut() == keys)
                target = a;
        }
    }
    QVERIFY(target);
    QVERIFY(!target->isEnabled());

    QSignalSpy triggered(target, &QAction::triggered);
    press(key, Qt::KeyboardModifiers(modifiers));
    // Lets events still in the queue run, so that a late trigger would be counted before the check
    // for silence.
    QCoreApplication::processEvents();
    QCOMPARE(triggered.size(), 0);

    // The same key reaches the action once it is enabled: the silence above was the
    // action's own doing, not a lost key.
    target->setEnabled(true);
    // The spy is the same one and stood at 0, so exactly one trigger must come from this second
    // press.
    press(key, Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE_WITH_TIMEOUT(triggered.size(), 1, 30000);
    if (target->isCheckable())
        target->setChecked(false);
    // Together with the unchecking above, this hands the action back disabled and unchecked to the
    // next row.
    target->setEnabled(false);
}

QTEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"

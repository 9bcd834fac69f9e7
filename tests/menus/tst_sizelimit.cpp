// The File Size entries: choosing one stores its limit in the real settings store, puts that
// limit in force and leaves exactly that entry checked; choosing the checked entry again keeps
// it. The entries are plain checkable actions, so these rules alone keep them exclusive.
#include "menuprobe.h"

#include "tarnovexsettings.h"

using namespace MenuProbe;

namespace {

const char *const entryTexts[]
    = {"&1GB", "&2GB", "&3GB", "&4GB", "&5GB", "1&0GB", "&No Size Limit"};
const int entryValues[] = {1, 2, 3, 4, 5, 10, 0};
constexpr int entryCount = 7;

QVariant storedLimit()
{
    QSettings settings;
    return settings.value(QStringLiteral("runTime/sizeLimit"));
}

} // namespace

class TestSizeLimit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void menuValuesMatchSettingsTable();
    void choosingStoresAndChecksOne_data();
    void choosingStoresAndChecksOne();
    void choosingCheckedEntryKeepsIt_data();
    void choosingCheckedEntryKeepsIt();

private:
    QList<QAction *> entries() const;
    QStringList checkedTexts() const;
    QAction *entryForLimitInForce();

    MainWindow *window = nullptr;
};

void TestSizeLimit::initTestCase()
{
    useProgramSettings();
    window = new MainWindow;
    for (QAction *a : entries()) {
        QVERIFY(a);
        a->setEnabled(true);
    }
}

void TestSizeLimit::cleanupTestCase()
{
    delete window;
}

QList<QAction *> TestSizeLimit::entries() const
{
    QList<QAction *> list;
    for (const char *text : entryTexts)
        list.append(action(window, QString::fromLatin1(text)));
    return list;
}

QStringList TestSizeLimit::checkedTexts() const
{
    QStringList list;
    for (QAction *a : entries()) {
        if (a->isChecked())
            list.append(a->text());
    }
    return list;
}

// The limit in force is private to the window; it shows through the second rule: an entry
// that loses its check mark re-checks the entry for (limit in bytes / 2^30). So quietly move
// the check mark to another entry, take it away from that one, and see which entry comes back.
QAction *TestSizeLimit::entryForLimitInForce()
{
    const QList<QAction *> all = entries();
    QAction *checked = nullptr;
    for (QAction *a : all) {
        if (a->isChecked())
            checked = a;
    }
    if (!checked)
        return nullptr;
    QAction *probe = all.at((all.indexOf(checked) + 3) % entryCount);
    {
        const QSignalBlocker blocker(checked);
        checked->setChecked(false);
    }
    {
        const QSignalBlocker blocker(probe);
        probe->setChecked(true);
    }
    probe->setChecked(false);
    QAction *back = nullptr;
    for (QAction *a : all) {
        if (a->isChecked()) {
            if (back)
                return nullptr; // two checked: neither answer is right
            back = a;
        }
    }
    return back;
}

void TestSizeLimit::menuValuesMatchSettingsTable()
{
    // The window's entries run in the order of the offered choices, so a stored value selects
    // the entry that stores it.
    QCOMPARE(int(std::size(TarnovexSettings::sizeLimitChoices)), entryCount);
    for (int i = 0; i < entryCount; ++i)
        QCOMPARE(TarnovexSettings::sizeLimitChoices[i], entryValues[i]);
    auto *menuBar = window->menuBar();
    QMenu *sizeMenu = nullptr;
    for (QAction *a : menuBar->actions()) {
        if (a->menu() && a->menu()->title() == QLatin1String("&File Size"))
            sizeMenu = a->menu();
    }
    QVERIFY(sizeMenu);
    QCOMPARE(sizeMenu->actions(), entries());
}

void TestSizeLimit::choosingStoresAndChecksOne_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("byUser"); // user's click, or the check mark set by code
    for (int to = 0; to < entryCount; ++to) {
        const int from = (to + 1) % entryCount;
        const QString name = QString::fromLatin1(entryTexts[to]).remove(QLatin1Char('&'));
        QTest::addRow("%s clicked", qPrintable(name)) << from << to << true;
        QTest::addRow("%s set by code", qPrintable(name)) << (to + 4) % entryCount << to << false;
    }
}

void TestSizeLimit::choosingStoresAndChecksOne()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, byUser);
    const QList<QAction *> all = entries();

    all.at(from)->setChecked(true);
    QCOMPARE(checkedTexts(), QStringList {all.at(from)->text()});
    QCOMPARE(storedLimit().toInt(), entryValues[from]);

    if (byUser)
        all.at(to)->trigger();
    else
        all.at(to)->setChecked(true);

    QCOMPARE(checkedTexts(), QStringList {all.at(to)->text()});
    QCOMPARE(storedLimit().toInt(), entryValues[to]);
    QVERIFY(storedLimit().isValid());

    // The limit in force is the chosen one (GiB, not 10^9 bytes: 10 * 10^9 / 2^30 would be 9,
    // 5 * 10^9 / 2^30 would be 4).
    QAction *inForce = entryForLimitInForce();
    QVERIFY(inForce);
    QCOMPARE(inForce->text(), all.at(to)->text());
    QCOMPARE(storedLimit().toInt(), entryValues[to]);
}

void TestSizeLimit::choosingCheckedEntryKeepsIt_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("byUser");
    for (int i = 0; i < entryCount; ++i) {
        const QString name = QString::fromLatin1(entryTexts[i]).remove(QLatin1Char('&'));
        QTest::addRow("%s clicked again", qPrintable(name)) << i << true;
        QTest::addRow("%s unchecked by code", qPrintable(name)) << i << false;
    }
}

void TestSizeLimit::choosingCheckedEntryKeepsIt()
{
    QFETCH(int, entry);
    QFETCH(bool, byUser);
    QAction *chosen = entries().at(entry);
    chosen->setChecked(true);
    QCOMPARE(checkedTexts(), QStringList {chosen->text()});

    // Put a different value in the store to see whether anything writes it back.
    {
        QSettings settings;
        settings.setValue(QStringLiteral("runTime/sizeLimit"), 99);
    }
    QSignalSpy toggled(chosen, &QAction::toggled);
    if (byUser)
        chosen->trigger();
    else
        chosen->setChecked(false);

    QVERIFY(chosen->isChecked());
    QCOMPARE(checkedTexts(), QStringList {chosen->text()});
    // It lost its mark and got it back at once (the re-check is emitted from inside the
    // unchecking, so the spy, connected after the window, sees the two nested); the re-check
    // stores the same limit again.
    QCOMPARE(toggled.size(), 2);
    QCOMPARE(toggled.at(0).at(0).toBool() + toggled.at(1).at(0).toBool(), 1);
    QCOMPARE(storedLimit().toInt(), entryValues[entry]);
    QCOMPARE(entryForLimitInForce(), chosen);
}

QTEST_MAIN(TestSizeLimit)
#include "tst_sizelimit.moc"

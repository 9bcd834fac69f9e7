/*
 * Checks the storage set-up done at start-up against a real disk, real settings and a real message
 * box. The cases call prepareStorageFolders() and compare its result, the folders on disk and the
 * stored location. Only the failing rows expect a message box, and they have to call
 * answerMessageBox() first, because prepareStorageFolders() does not return until the box is
 * answered.
 */
#include "storagefolders.h"
#include "tarnovexsettings.h"

#include <QtTest>
#include <QtWidgets>

// Each case runs with its own HOME so the documents folder and the settings start empty.
class TestStorageFolders : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again before each data row; if a check in it
    // fails, that case is not run.
    void init();
    void firstRunCreatesAndStores();
    void laterRunLeavesDiskAlone();
    void uncreatableFolderTellsAndStoresNothing_data();
    void uncreatableFolderTellsAndStoresNothing();

private:
    QString documents() const { return home->path() + QStringLiteral("/Documents"); }
    // Answers the next modal message box, keeping its text.
    void answerMessageBox();

    // Assigning a new folder in init() deletes the previous one with everything in it. The new one
    // is made first, so two cases in a row never share a path.
    std::unique_ptr<QTemporaryDir> home;
    QString messageText;
};

void TestStorageFolders::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    qputenv("HOME", home->path().toLocal8Bit());
    // QSettings keeps its folder for the life of the process; point it at this HOME.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       home->path() + QStringLiteral("/.config"));
    qunsetenv("XDG_DOCUMENTS_DIR");
    // Checked up front, so a documents location outside the temporary home ends the case before
    // anything is created there.
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents());
    messageText.clear();
}

void TestStorageFolders::answerMessageBox()
{
    // A timer is needed because the caller is still inside prepareStorageFolders() while the box
    // is open; only the event loop of the box runs then.
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, poll] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            messageText = box->text();
            box->button(QMessageBox::Ok)->click();
            // One call answers one box. The timer is inside its own signal here, so its deletion
            // has to wait for the event loop.
            poll->deleteLater();
        }
    });
    poll->start(20);
}

void TestStorageFolders::firstRunCreatesAndStores()
{
    QVERIFY(prepareStorageFolders());
    const QString root = documents() + QStringLiteral("/Tarnovex");
    QVERIFY(QFileInfo(root + QStringLiteral("/Movie")).isDir());
    QVERIFY(QFileInfo(root + QStringLiteral("/Image")).isDir());
    QCOMPARE(QSettings().value(TarnovexSettings::storageLocationKey).toString(), root);
    QCOMPARE(defaultStorageRoot(), root);
}

void TestStorageFolders::laterRunLeavesDiskAlone()
{
    // A stored root whose folders are gone: start-up goes on, nothing is created or changed.
    const QString elsewhere = home->path() + QStringLiteral("/gone");
    QSettings().setValue(TarnovexSettings::storageLocationKey, elsewhere);
    QVERIFY(prepareStorageFolders());
    QVERIFY(!QFileInfo::exists(elsewhere));
    QVERIFY(!QFileInfo::exists(documents() + QStringLiteral("/Tarnovex")));
    QCOMPARE(QSettings().value(TarnovexSettings::storageLocationKey).toString(), elsewhere);
}

// Qt Test builds the rows once, before init() makes a home folder for each of them, so the
// messages keep %1 for the test to fill in.
void TestStorageFolders::uncreatableFolderTellsAndStoresNothing_data()
{
    QTest::addColumn<QString>("blocker"); // a plain file where a folder has to go
    QTest::addColumn<QString>("message");
    QTest::newRow("documents is a file")
        << QStringLiteral("Documents")
        << QStringLiteral("Could not create the default movie folder %1/Documents/Tarnovex/Movie:"
                          "\n%1/Documents is a file, not a folder.");
    // Here the movie folder can be created, so the failure comes only at the image folder.
    QTest::newRow("image is a file")
        << QStringLiteral("Documents/Tarnovex/Image")
        << QStringLiteral("Could not create the default image folder %1/Documents/Tarnovex/Image:"
                          "\n%1/Documents/Tarnovex/Image is a file, not a folder.");
}

void TestStorageFolders::uncreatableFolderTellsAndStoresNothing()
{
    QFETCH(QString, blocker);
    QFETCH(QString, message);
    const QString path = home->path() + QLatin1Char('/') + blocker;
    // Makes the parents only: for Documents/Tarnovex/Image that is Documents/Tarnovex. For
    // Documents it is the home folder, which already exists, and mkpath() accepts that.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    answerMessageBox();
    QVERIFY(!prepareStorageFolders());
    QCOMPARE(messageText, message.arg(home->path()));
    QVERIFY(!QSettings().contains(TarnovexSettings::storageLocationKey));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The QSettings() objects in the cases take their file from these two names, so they have to
    // be set before the tests run.
    QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));
    TestStorageFolders test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storagefolders.moc"

// Opening the user guide: handed to the desktop, and where the desktop has no browser, a
// message that says where the guide is.
#include "helplocation.h"

#include <QtTest>
#include <QtWidgets>

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void openUrl(const QUrl &url) { opened.append(url); }
};

class TestHelpOpening : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void openedByTheDesktop();
    void noBrowserSaysWhereTheGuideIs();
    void openerAnswers_data();
    void openerAnswers();
    void noGuideNoMessage();

private:
    // Answers the next message boxes, keeping their texts.
    void watchBoxes();
    QStringList texts;
    QTemporaryDir dir;
    QString guide;
    QString expectedText() const;
};

void TestHelpOpening::initTestCase()
{
    // No opener on this process's PATH: a desktop without a browser, also on a developer's
    // machine that has one.
    qputenv("PATH", QFile::encodeName(dir.path()));
    guide = dir.filePath(QStringLiteral("Help/index.html"));
    QVERIFY(QDir().mkpath(QFileInfo(guide).path()));
    QFile file(guide);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><body>guide</body></html>");
}

void TestHelpOpening::watchBoxes()
{
    if (findChild<QTimer *>(QStringLiteral("boxWatch")))
        return;
    auto *poll = new QTimer(this);
    poll->setObjectName(QStringLiteral("boxWatch"));
    connect(poll, &QTimer::timeout, this, [this] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            texts << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    poll->start(20);
}

void TestHelpOpening::openedByTheDesktop()
{
    UrlRecorder desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "openUrl");
    texts.clear();
    watchBoxes();
    openHelpDocument(guide);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(desktop.opened, QList<QUrl> {QUrl::fromLocalFile(guide)});
    QVERIFY(texts.isEmpty());
}

QString TestHelpOpening::expectedText() const
{
    return QStringLiteral("The user guide could not be opened: no web browser was found.\nIt is at ")
        + QDir::toNativeSeparators(guide);
}

void TestHelpOpening::noBrowserSaysWhereTheGuideIs()
{
    texts.clear();
    watchBoxes();
    openHelpDocument(guide);
    QCOMPARE(texts, QStringList {expectedText()});
}

// xdg-open is there; what it answers decides. It exits 3 where no tool for the file is found
// and 4 where the opening failed.
void TestHelpOpening::openerAnswers_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("told");
    QTest::newRow("opened") << 0 << false;
    QTest::newRow("no browser") << 3 << true;
    QTest::newRow("failed") << 4 << true;
}

void TestHelpOpening::openerAnswers()
{
    QFETCH(int, exitCode);
    QFETCH(bool, told);
    const QString opener = dir.filePath(QStringLiteral("xdg-open"));
    const QString asked = dir.filePath(QStringLiteral("asked"));
    {
        QFile script(opener);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\nexit %2\n")
                         .arg(asked)
                         .arg(exitCode)
                         .toUtf8());
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    }
    const auto removeOpener = qScopeGuard([&] {
        QFile::remove(opener);
        QFile::remove(asked);
    });
    texts.clear();
    watchBoxes();
    openHelpDocument(guide);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(asked), 30000);
    QFile answer(asked);
    QVERIFY(answer.open(QIODevice::ReadOnly));
    QCOMPARE(QUrl(QString::fromUtf8(answer.readAll().trimmed())), QUrl::fromLocalFile(guide));
    if (told) {
        QTRY_COMPARE_WITH_TIMEOUT(texts, QStringList {expectedText()}, 30000);
    } else {
        // The opener has ended once no process of it is left.
        QTRY_VERIFY_WITH_TIMEOUT(qApp->findChildren<QProcess *>().isEmpty(), 30000);
        QCoreApplication::processEvents();
        QVERIFY(texts.isEmpty());
    }
}

void TestHelpOpening::noGuideNoMessage()
{
    texts.clear();
    watchBoxes();
    openHelpDocument(QString());
    QCoreApplication::processEvents();
    QVERIFY(texts.isEmpty());
}

QTEST_MAIN(TestHelpOpening)
#include "tst_helpopening.moc"

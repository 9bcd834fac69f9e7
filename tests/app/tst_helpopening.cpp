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
    void noGuideNoMessage();

private:
    // Answers the next message boxes, keeping their texts.
    void watchBoxes();
    QStringList texts;
    QTemporaryDir dir;
    QString guide;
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
    auto *poll = new QTimer(this);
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

void TestHelpOpening::noBrowserSaysWhereTheGuideIs()
{
    texts.clear();
    watchBoxes();
    openHelpDocument(guide);
    QCOMPARE(texts,
             QStringList {QStringLiteral("The user guide could not be opened: no web browser was "
                                         "found.\nIt is at ")
                          + QDir::toNativeSeparators(guide)});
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

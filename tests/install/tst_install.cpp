// The installed program: `cmake --install` into a fresh prefix puts the executable, the
// desktop entry, the icon and the user guide where a Linux desktop looks for them, and the
// Help action finds the installed guide.
#include "helplocation.h"

#include <QImage>
#include <QtTest>

#ifndef TARNOVEX_BUILD_DIR
#error "TARNOVEX_BUILD_DIR names the build tree to install from"
#endif

namespace {

// The keys of the [Desktop Entry] group.
QMap<QString, QString> desktopEntry(const QString &path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.contains(QLatin1Char('=')))
            keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return keys;
}

QStringList filesUnder(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    files.sort();
    return files;
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void executable();
    void desktopEntryValid();
    void icon();
    void userGuide();

private:
    QTemporaryDir prefix;
};

void TestInstall::initTestCase()
{
    QVERIFY(prefix.isValid());
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(TARNOVEX_BUILD_DIR),
                   QStringLiteral("--prefix"), prefix.path()});
    QVERIFY(install.waitForFinished(120000));
    const QByteArray output = install.readAll();
    QVERIFY2(install.exitCode() == 0, output.constData());
    qInfo().noquote() << "installed:" << filesUnder(prefix.path()).join(QLatin1Char(' '));
}

void TestInstall::executable()
{
    const QFileInfo program(prefix.filePath(QStringLiteral("bin/tarnovex")));
    QVERIFY(program.isFile());
    QVERIFY(program.isExecutable());
    // Nothing but the program: no tests, bench tools or libraries in the tree.
    QCOMPARE(QDir(prefix.filePath(QStringLiteral("bin"))).entryList(QDir::Files),
             QStringList {QStringLiteral("tarnovex")});
    QVERIFY(!QFileInfo::exists(prefix.filePath(QStringLiteral("lib"))));
}

void TestInstall::desktopEntryValid()
{
    const QString entry = prefix.filePath(QStringLiteral("share/applications/tarnovex.desktop"));
    QVERIFY(QFileInfo(entry).isFile());

    const QString validator
        = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate (package desktop-file-utils)");
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {entry});
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray complaints = validate.readAll();
    QVERIFY2(validate.exitCode() == 0 && complaints.trimmed().isEmpty(), complaints.constData());

    const QMap<QString, QString> keys = desktopEntry(entry);
    QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Tarnovex"));
    QCOMPARE(keys.value(QStringLiteral("Exec")), QStringLiteral("tarnovex"));
    QCOMPARE(keys.value(QStringLiteral("Icon")), QStringLiteral("tarnovex"));
    QCOMPARE(keys.value(QStringLiteral("Categories")),
             QStringLiteral("AudioVideo;Video;Recorder;"));
    // Exec names the program installed in bin/.
    QVERIFY(QFileInfo(prefix.filePath(QStringLiteral("bin/")) + keys.value(QStringLiteral("Exec")))
                .isExecutable());
}

void TestInstall::icon()
{
    const QString path
        = prefix.filePath(QStringLiteral("share/icons/hicolor/128x128/apps/tarnovex.png"));
    QImage image;
    QVERIFY2(image.load(path), qPrintable(path));
    QCOMPARE(image.size(), QSize(128, 128)); // the size the folder name promises
    // The same picture the window carries.
    QImage own(QStringLiteral(TARNOVEX_SOURCE_DIR "/src/resources/res/tarnovex.png"));
    QCOMPARE(image.convertToFormat(QImage::Format_ARGB32),
             own.convertToFormat(QImage::Format_ARGB32));
}

void TestInstall::userGuide()
{
    const QString guide = prefix.filePath(QStringLiteral("share/tarnovex/Help"));
    QVERIFY(QFileInfo(guide + QStringLiteral("/index.html")).isFile());
    // Every file of the guide, pictures included.
    QCOMPARE(filesUnder(guide), filesUnder(QStringLiteral(TARNOVEX_SOURCE_DIR "/docs/help")));

    // The Help action of the installed program finds it from bin/.
    QCOMPARE(helpDocumentPath(prefix.filePath(QStringLiteral("bin"))),
             guide + QStringLiteral("/index.html"));
    // A Help folder beside the executable comes first (the build tree).
    QDir(prefix.path()).mkpath(QStringLiteral("bin/Help"));
    QFile beside(prefix.filePath(QStringLiteral("bin/Help/index.html")));
    QVERIFY(beside.open(QIODevice::WriteOnly));
    beside.close();
    QCOMPARE(helpDocumentPath(prefix.filePath(QStringLiteral("bin"))), beside.fileName());
    QVERIFY(beside.remove());
    // No guide anywhere: nothing to open.
    QTemporaryDir bare;
    QVERIFY(QDir(bare.path()).mkpath(QStringLiteral("bin")));
    QCOMPARE(helpDocumentPath(bare.filePath(QStringLiteral("bin"))), QString());
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"

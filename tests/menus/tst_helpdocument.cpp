// The user guide as the build places it beside the program (Help/index.html, where the Help
// action looks): every picture and link resolves, every picture is used, and what it says
// about shortcuts, version and the settings file matches the program.
#include "menuprobe.h"

using namespace MenuProbe;

#ifndef TARNOVEX_HELP_DIR
#error "TARNOVEX_HELP_DIR names the built help folder"
#endif

namespace {

QString helpDir()
{
    return QStringLiteral(TARNOVEX_HELP_DIR);
}

QString readPage()
{
    QFile file(helpDir() + QStringLiteral("/index.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList attributeValues(const QString &page, const QString &attribute)
{
    QStringList values;
    const QRegularExpression expr(attribute + QStringLiteral("=\"([^\"]*)\""));
    auto it = expr.globalMatch(page);
    while (it.hasNext())
        values.append(it.next().captured(1));
    return values;
}

// The text between two markers, tags removed and white space simplified.
QString plainText(const QString &html)
{
    QString text = html;
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    return text.simplified();
}

} // namespace

class TestHelpDocument : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pageIsThere();
    void localReferencesResolve();
    void everyPictureIsUsed();
    void shortcutTableMatchesActions();
    void versionAndSettingsFile();

private:
    QString page;
};

void TestHelpDocument::initTestCase()
{
    useProgramSettings();
    page = readPage();
}

void TestHelpDocument::pageIsThere()
{
    QVERIFY2(QFileInfo(helpDir() + QStringLiteral("/index.html")).isFile(), qPrintable(helpDir()));
    QVERIFY(page.startsWith(QLatin1String("<!DOCTYPE html>")));
    QVERIFY(page.contains(QLatin1String("<meta charset=\"utf-8\">")));
    QVERIFY(page.contains(QLatin1String("</html>")));
    // The pop-up menu's rotation entries are written with the masculine ordinal, as on screen.
    QVERIFY(page.contains(QStringLiteral("180\u00BA Mirror")));
}

void TestHelpDocument::localReferencesResolve()
{
    const QStringList ids = attributeValues(page, QStringLiteral("id"));
    QStringList references = attributeValues(page, QStringLiteral("src"));
    references += attributeValues(page, QStringLiteral("href"));
    QVERIFY(references.size() > 10);
    for (const QString &reference : std::as_const(references)) {
        QVERIFY2(!reference.contains(QLatin1String("://")),
                 qPrintable(reference)); // nothing from outside
        if (reference.startsWith(QLatin1Char('#'))) {
            QVERIFY2(ids.contains(reference.mid(1)), qPrintable(reference));
            continue;
        }
        const QString path = helpDir() + QLatin1Char('/') + reference;
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        if (reference.endsWith(QLatin1String(".png"))) {
            const QImage image(path);
            QVERIFY2(!image.isNull(), qPrintable(path));
            QVERIFY2(image.width() >= 100 && image.height() >= 50, qPrintable(path));
        }
    }
    // Every picture has a description for readers that cannot see it.
    const QRegularExpression imgExpr(QStringLiteral("<img [^>]*>"));
    auto it = imgExpr.globalMatch(page);
    while (it.hasNext()) {
        const QString tag = it.next().captured(0);
        QVERIFY2(tag.contains(QLatin1String("alt=\"")) && !tag.contains(QLatin1String("alt=\"\"")),
                 qPrintable(tag));
    }
}

void TestHelpDocument::everyPictureIsUsed()
{
    const QStringList used = attributeValues(page, QStringLiteral("src"));
    const QStringList pictures
        = QDir(helpDir() + QStringLiteral("/images")).entryList({QStringLiteral("*.png")});
    QVERIFY(!pictures.isEmpty());
    for (const QString &picture : pictures)
        QVERIFY2(used.contains(QStringLiteral("images/") + picture), qPrintable(picture));
}

// Each row of the shortcut table names a key and the menu entry; the program's action with
// that shortcut must carry that menu text.
void TestHelpDocument::shortcutTableMatchesActions()
{
    const int start = page.indexOf(QLatin1String("id=\"shortcuts\""));
    const int end = page.indexOf(QLatin1String("</table>"), start);
    QVERIFY(start > 0 && end > start);
    const QString table = page.mid(start, end - start);

    MainWindow window;
    QStringList covered;
    const QRegularExpression rowExpr(
        QStringLiteral("<tr><td>(.*?)</td><td>.*?</td><td>(.*?)</td></tr>"));
    auto it = rowExpr.globalMatch(table);
    while (it.hasNext()) {
        const auto row = it.next();
        const QString keys = plainText(row.captured(1)); // "F5", "Ctrl+Meta+F"
        const QString menu = plainText(row.captured(2)); // "Record > Record Start", "(none)"
        const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
        QVERIFY2(!sequence.isEmpty(), qPrintable(keys));
        QAction *found = nullptr;
        const QList<QAction *> actions = window.findChildren<QAction *>();
        for (QAction *a : actions) {
            if (a->shortcut() == sequence)
                found = a;
        }
        QVERIFY2(found, qPrintable(keys));
        const QString entry = menu.section(QLatin1String(" > "), -1);
        if (menu == QLatin1String("(none)")) {
            QVERIFY2(window.actions().contains(found), qPrintable(keys));
        } else {
            // "Pause / Resume": the pause entry's text changes while paused.
            const QString shown = QString(found->text()).remove(QLatin1Char('&'));
            const QStringList names = entry.split(QLatin1String(" / "));
            QVERIFY2(
                names.contains(shown)
                    || (shown == QLatin1String("Record Pause")
                        && names.contains(QLatin1String("Pause"))),
                qPrintable(keys + QStringLiteral(": ") + shown + QStringLiteral(" vs ") + entry));
        }
        covered.append(sequence.toString(QKeySequence::PortableText));
    }
    // And every shortcut of the program is in the table.
    const QList<QAction *> actions = window.findChildren<QAction *>();
    for (QAction *a : actions) {
        if (!a->shortcut().isEmpty())
            QVERIFY2(covered.contains(a->shortcut().toString(QKeySequence::PortableText)),
                     qPrintable(a->shortcut().toString()));
    }
}

void TestHelpDocument::versionAndSettingsFile()
{
    MainWindow window;
    action(&window, QStringLiteral("Version"))->trigger();
    auto *box = window.findChild<QDialog *>();
    QVERIFY(box);
    const QString version = box->findChildren<QLineEdit *>().constFirst()->text(); // "v2.0.1"
    QVERIFY(version.startsWith(QLatin1Char('v')));
    QVERIFY2(page.contains(QStringLiteral("version ") + version.mid(1)), qPrintable(version));
    box->close();

#ifdef Q_OS_LINUX
    // The settings file the guide names is the one the program writes.
    QSettings settings;
    QString file = settings.fileName();
    const QString home = QDir::homePath();
    QVERIFY(file.startsWith(home + QLatin1Char('/')));
    file.replace(0, home.size(), QStringLiteral("~"));
    QVERIFY2(page.contains(QStringLiteral("<code>") + file + QStringLiteral("</code>")),
             qPrintable(file));
    for (const char *key :
         {"controlPanel/micVolume", "controlPanel/micMuted", "filePreviewPanel/storageLocation",
          "runTime/sizeLimit", "informationPanel/doctorName", "informationPanel/hospitalName"})
        QVERIFY2(page.contains(QLatin1String(key)), key);
#endif
}

QTEST_MAIN(TestHelpDocument)
#include "tst_helpdocument.moc"

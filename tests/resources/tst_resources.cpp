// Checks the compiled-in resource collection: every picture the interface names is there at the
// pixel size the fixed widget sizes rely on, the frame series are complete, the animation
// animates and every button state looks different from the normal one.

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QSize>
#include <QtTest>

namespace {

// One picture that must be compiled in. The same list drives two checks: pictureSizes() gets a row
// for each entry, and collectionHoldsNothingElse() compares the set of paths with what is really
// there, so adding or dropping a picture means changing collection().
struct Entry
{
    // Also the name of the test row, so a failure points at the picture.
    QString path; // below :/res/
    QSize size;
};

// Padded to two digits: 1 gives 01.png and 24 gives 24.png. The expected list and the frame checks
// both build their names here, so they cannot disagree on the padding.
QString frameName(int n)
{
    return QStringLiteral("%1.png").arg(n, 2, 10, QLatin1Char('0'));
}

// The whole collection, as the style sheets, labels and the splash address it.
QList<Entry> collection()
{
    QList<Entry> list;
    auto add = [&](const QString &path, int w, int h) {
        list.append({path, QSize(w, h)});
    };
    // File name endings, appended to a stem that already ends in an underscore.
    const QStringList states
        = {QStringLiteral("normal"), QStringLiteral("hover"), QStringLiteral("disabled")};

    add(QStringLiteral("brand.png"), 650, 450);
    add(QStringLiteral("tarnovex.png"), 128, 128);
    add(QStringLiteral("mp4background.png"), 512, 512);
    add(QStringLiteral("WaitingForCamera/signal.png"), 340, 79);
    // Frames count from 1. The limits 24 here and 6 below are repeated in frameSeries_data(),
    // recordingAnimationMoves() and levelFramesRise(); change them together.
    for (int i = 1; i <= 24; ++i)
        add(QStringLiteral("Ani/ing/") + frameName(i), 32, 32);
    for (int i = 1; i <= 6; ++i)
        add(QStringLiteral("Ani/levels/") + frameName(i), 5, 21);

    add(QStringLiteral("ControlPanel/background.png"), 40, 70);
    add(QStringLiteral("ControlPanel/frame_volume_control_normal.png"), 120, 40);
    // Sizes differ from button to button but not between the states of one button, so one row
    // covers up to three pictures.
    const struct
    {
        const char *stem;
        int w;
        int h;
        bool disabled;
    } panelButtons[] = {
        {"button_volume_", 40, 40, true},           {"button_muted_", 40, 40, true},
        {"button_resolution_", 111, 40, true},      {"button_rotation_", 107, 40, true},
        {"button_image_capture_", 80, 50, true},    {"button_video_capture_", 80, 50, true},
        {"button_video_capturing_", 80, 50, false}, {"button_live_", 69, 40, true},
    };
    for (const auto &b : panelButtons) {
        for (const QString &state : states) {
            // Leaves out the one picture that is not meant to exist: 8 buttons in 3 states make 23
            // entries, not 24. Were such a file added, collectionHoldsNothingElse() would report
            // it as not expected.
            if (state == QLatin1String("disabled") && !b.disabled)
                continue;
            add(QStringLiteral("ControlPanel/") + QLatin1String(b.stem) + state
                    + QStringLiteral(".png"),
                b.w, b.h);
        }
    }

    // Two icons each, 01 and 02, so 22 entries. pairedPicturesDiffer_data() repeats these names to
    // compare the two icons of each pair.
    const char *adjustments[]
        = {"brightness", "contrast", "hue",   "saturation", "white",   "gamma",
           "backlight",  "gain",     "color", "sharpness",  "exposure"};
    for (const char *name : adjustments) {
        add(QStringLiteral("VideoConfig/icon_") + QLatin1String(name) + QStringLiteral("01.png"),
            14, 14);
        add(QStringLiteral("VideoConfig/icon_") + QLatin1String(name) + QStringLiteral("02.png"),
            14, 14);
    }
    add(QStringLiteral("VideoConfig/bg_click_auto.png"), 50, 20);
    add(QStringLiteral("VideoConfig/bg_noclick_auto_on.png"), 50, 20);

    add(QStringLiteral("FilePreviewPanel/header_background.png"), 20, 24);
    add(QStringLiteral("InformationPanel/header_background.png"), 20, 24);
    // Two buttons of one panel and three of the other, in each state: 15 pictures, all 14 by 14.
    for (const QString &state : states) {
        for (const char *b : {"remove", "folder"})
            add(QStringLiteral("FilePreviewPanel/button_") + QLatin1String(b) + QLatin1Char('_')
                    + state + QStringLiteral(".png"),
                14, 14);
        for (const char *b : {"edit", "save", "refresh"})
            add(QStringLiteral("InformationPanel/button_") + QLatin1String(b) + QLatin1Char('_')
                    + state + QStringLiteral(".png"),
                14, 14);
    }
    add(QStringLiteral("FolderShortCuts/movies_folder.png"), 14, 14);
    add(QStringLiteral("FolderShortCuts/images_folder.png"), 14, 14);
    add(QStringLiteral("MediaPlayer/icon_play.png"), 50, 50);
    add(QStringLiteral("MediaPlayer/icon_pause.png"), 50, 50);
    return list;
}

// The pixel helpers below read scan lines as QRgb, which needs exactly this layout: 32 bits a
// pixel, colour not multiplied by alpha. A picture that cannot be read stays a null image through
// the conversion, so callers can still test isNull().
QImage load(const QString &path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// Mean absolute difference per channel, 0..255, over all pixels (alpha included).
double meanDifference(const QImage &a, const QImage &b)
{
    // The largest possible difference stands for a size mismatch. It must be settled before the
    // loops, which use the width and height of a for both pictures and would read past the end of
    // a smaller b.
    if (a.size() != b.size())
        return 255;
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            sum += qAbs(qRed(pa[x]) - qRed(pb[x])) + qAbs(qGreen(pa[x]) - qGreen(pb[x]))
                + qAbs(qBlue(pa[x]) - qBlue(pb[x])) + qAbs(qAlpha(pa[x]) - qAlpha(pb[x]));
        }
    }
    // Four channels to a pixel: if red alone is off by 10 everywhere, the result is 10 / 4 = 2.5.
    return double(sum) / (4.0 * a.width() * a.height());
}

// Pixels where some channel (alpha included) moves by more than threshold: how much of the
// picture visibly changes.
int changedPixels(const QImage &a, const QImage &b, int threshold = 32)
{
    // A size mismatch counts every pixel of a as changed, so it looks like a great difference.
    // Callers that want the pictures alike in size must compare the sizes first.
    if (a.size() != b.size())
        return a.width() * a.height();
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // The largest change of a single channel decides, not the sum: a shift of 20 in all
            // four channels adds up to 80 but still counts as unchanged at the default threshold
            // of 32.
            const int d = qMax(
                qMax(qAbs(qRed(pa[x]) - qRed(pb[x])), qAbs(qGreen(pa[x]) - qGreen(pb[x]))),
                qMax(qAbs(qBlue(pa[x]) - qBlue(pb[x])), qAbs(qAlpha(pa[x]) - qAlpha(pb[x]))));
            if (d > threshold)
                ++changed;
        }
    }
    return changed;
}

// At a glance: at least 2 % of the picture, and never fewer than 4 pixels, changes clearly.
bool visiblyDifferent(const QImage &a, const QImage &b)
{
    // The floor of 4 matters for the small icons: 14 x 14 is 196 pixels, and 196 / 50 gives only
    // 3. A 40 x 40 button needs 1600 / 50 = 32 changed pixels.
    return changedPixels(a, b) >= qMax(4, a.width() * a.height() / 50);
}

// Both measures go into the failure message, since a strong change in a small spot hardly moves
// the mean.
QString differenceText(const QImage &a, const QImage &b)
{
    return QStringLiteral("%1 of %2 pixels changed, mean difference %3")
        .arg(changedPixels(a, b))
        .arg(a.width() * a.height())
        .arg(meanDifference(a, b));
}

// Light the picture gives off over a black ground: mean of luminance times coverage, 0..255.
double meanLight(const QImage &image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The three weights add up to 1, so opaque white gives 255.
            const double luma = 0.2126 * qRed(p[x]) + 0.7152 * qGreen(p[x]) + 0.0722 * qBlue(p[x]);
            // The colour is stored without its alpha applied, so coverage has to be multiplied in
            // here: white at alpha 128 adds 128, and a fully transparent pixel adds nothing
            // whatever colour it holds.
            sum += luma * qAlpha(p[x]) / 255.0;
        }
    }
    return sum / (image.width() * image.height());
}

} // namespace

// Each test loads its pictures afresh and the class keeps no state, so the tests can run alone or
// in any order. A slot ending in _data fills the table for the slot it is named after, which then
// runs once for each row.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void pictureSizes_data();
    void pictureSizes();
    void collectionHoldsNothingElse();
    void frameSeries_data();
    void frameSeries();
    void recordingAnimationMoves();
    void levelFramesRise();
    void buttonStates_data();
    void buttonStates();
    void pairedPicturesDiffer_data();
    void pairedPicturesDiffer();
};

void TestResources::pictureSizes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    for (const Entry &e : collection())
        QTest::newRow(qPrintable(e.path)) << e.path << e.size;
}

// Goes from existence to decoding to size, so the first failure tells a file left out of the
// resources from one that is damaged or has the wrong dimensions.
void TestResources::pictureSizes()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QString resource = QStringLiteral(":/res/") + path;
    QVERIFY2(QFile::exists(resource), qPrintable(resource + QStringLiteral(" is missing")));
    const QImage image = load(resource);
    QVERIFY2(!image.isNull(), qPrintable(resource + QStringLiteral(" does not decode")));
    QCOMPARE(image.size(), size);

    // real artwork: something visible, and more than one flat colour
    QSet<QRgb> colours;
    bool visible = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            visible = visible || qAlpha(px) > 0;
            // Alpha is part of the value, so a picture in a single colour passes if its opacity
            // varies, as with soft edges.
            colours.insert(px);
        }
    }
    QVERIFY2(visible, "the picture is fully transparent");
    QVERIFY2(colours.size() > 1, "the picture is one flat colour");

    // the dialog addresses its pictures without the slash after the colon
    if (path.startsWith(QLatin1String("VideoConfig/"))) {
        // Both spellings must lead to the same bytes, and QImage must accept the short one as well
        // as QFile does.
        const QString slashless = QStringLiteral(":res/") + path;
        QVERIFY2(QFile::exists(slashless), qPrintable(slashless));
        QFile a(resource);
        QFile b(slashless);
        QVERIFY(a.open(QIODevice::ReadOnly));
        QVERIFY(b.open(QIODevice::ReadOnly));
        QCOMPARE(b.readAll(), a.readAll());
        QCOMPARE(load(slashless), image);
    }
}

void TestResources::collectionHoldsNothingElse()
{
    // Compared as sets in both directions, so a forgotten file and a stray one both fail. An entry
    // listed twice in collection() would go unnoticed here.
    QSet<QString> expected;
    for (const Entry &e : collection())
        expected.insert(QStringLiteral(":/res/") + e.path);

    QSet<QString> found;
    // Yields full paths starting with :/res, hence the same prefix on the expected ones. Only
    // files are listed, so the folders themselves do not turn up as extras.
    QDirIterator it(QStringLiteral(":/res"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.insert(it.next());

    QStringList missing = QStringList((expected - found).values());
    QStringList extra = QStringList((found - expected).values());
    // A QSet has no fixed order; sorting keeps the message the same from run to run.
    missing.sort();
    extra.sort();
    QVERIFY2(missing.isEmpty() && extra.isEmpty(),
             qPrintable(QStringLiteral("missing: ") + missing.join(u' ')
                        + QStringLiteral("; not expected: ") + extra.join(u' ')));
}

void TestResources::frameSeries_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("count");
    QTest::newRow("recording") << QStringLiteral(":/res/Ani/ing") << 24;
    QTest::newRow("levels") << QStringLiteral(":/res/Ani/levels") << 6;
}

void TestResources::frameSeries()
{
    QFETCH(QString, folder);
    QFETCH(int, count);
    // the animation label loads folder + "/%1.png" with two-digit numbers from 01
    for (int n = 1; n <= count; ++n) {
        const QString file = folder + QLatin1Char('/') + frameName(n);
        QVERIFY2(!QImage(file).isNull(), qPrintable(file));
    }
    // The series must stop right at its count: 25.png after 24 frames, 07.png after 6.
    const QString beyond = folder + QLatin1Char('/') + frameName(count + 1);
    QVERIFY2(!QFile::exists(beyond), qPrintable(beyond + QStringLiteral(" should not exist")));
    QVERIFY2(!QFile::exists(folder + QStringLiteral("/00.png")), "00.png should not exist");
    // Catches files that the checks by name miss, such as a 1.png without its leading zero.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), count);
}

void TestResources::recordingAnimationMoves()
{
    const int count = 24;
    QList<QImage> frames;
    for (int n = 1; n <= count; ++n)
        frames.append(load(QStringLiteral(":/res/Ani/ing/") + frameName(n)));

    // Starting at the far ends of the 0..255 range lets the first step set both values.
    double smallest = 255;
    double largest = 0;
    // 24 frames give 23 steps between neighbours; the step from the last back to the first is
    // judged separately below. Index i holds picture i + 1, hence the numbers in the message.
    for (int i = 0; i + 1 < count; ++i) {
        const double d = meanDifference(frames.at(i), frames.at(i + 1));
        QVERIFY2(d > 1.0,
                 qPrintable(QStringLiteral("frames %1 and %2 barely differ (%3)")
                                .arg(i + 1)
                                .arg(i + 2)
                                .arg(d)));
        smallest = qMin(smallest, d);
        largest = qMax(largest, d);
    }
    // an even pace: no step is much bigger than another
    QVERIFY2(largest < 2 * smallest,
             qPrintable(QStringLiteral("steps from %1 to %2").arg(smallest).arg(largest)));
    // and the loop closes: from the last frame back to the first is an ordinary step
    const double wrap = meanDifference(frames.last(), frames.first());
    // The bounds are looser than for the steps themselves: with steps from 4 to 6, the wrap may
    // lie between 2 and 9.
    QVERIFY2(
        wrap > 0.5 * smallest && wrap < 1.5 * largest,
        qPrintable(
            QStringLiteral("wrap step %1, steps %2..%3").arg(wrap).arg(smallest).arg(largest)));
    // not merely a blink: frames half a turn apart differ more than neighbours
    QVERIFY(meanDifference(frames.at(0), frames.at(count / 2)) > largest);
}

void TestResources::levelFramesRise()
{
    // With -1 to start from, the first frame already has to give more than 4. Each later one must
    // add more than 5, so the sixth ends above 29.
    double previous = -1;
    for (int n = 1; n <= 6; ++n) {
        const double light = meanLight(load(QStringLiteral(":/res/Ani/levels/") + frameName(n)));
        QVERIFY2(
            light > previous + 5,
            qPrintable(QStringLiteral("frame %1 is not clearly fuller than frame %2 (%3 vs %4)")
                           .arg(n)
                           .arg(n - 1)
                           .arg(light)
                           .arg(previous)));
        previous = light;
    }
}

void TestResources::buttonStates_data()
{
    QTest::addColumn<QString>("stem");
    QTest::addColumn<bool>("hasDisabled");
    for (const char *stem :
         {"volume", "muted", "resolution", "rotation", "image_capture", "video_capture", "live"})
        QTest::newRow(stem) << QStringLiteral(":/res/ControlPanel/button_") + QLatin1String(stem)
                + QLatin1Char('_')
                            << true;
    // The one row without a disabled picture, matching the false in the panelButtons table of
    // collection().
    QTest::newRow("video_capturing")
        << QStringLiteral(":/res/ControlPanel/button_video_capturing_") << false;
    for (const char *stem : {"remove", "folder"})
        QTest::newRow(stem) << QStringLiteral(":/res/FilePreviewPanel/button_")
                + QLatin1String(stem) + QLatin1Char('_')
                            << true;
    for (const char *stem : {"edit", "save", "refresh"})
        QTest::newRow(stem) << QStringLiteral(":/res/InformationPanel/button_")
                + QLatin1String(stem) + QLatin1Char('_')
                            << true;
}

void TestResources::buttonStates()
{
    QFETCH(QString, stem);
    QFETCH(bool, hasDisabled);
    const QImage normal = load(stem + QStringLiteral("normal.png"));
    const QImage hover = load(stem + QStringLiteral("hover.png"));
    QVERIFY(!normal.isNull());
    QVERIFY(!hover.isNull());
    // Has to come before visiblyDifferent(), which would take a mere size mismatch for a visible
    // change and pass.
    QCOMPARE(hover.size(), normal.size());

    // hover is visibly different and brighter
    QVERIFY2(visiblyDifferent(normal, hover), qPrintable(differenceText(normal, hover)));
    // At least a tenth more light: a normal picture at 50 needs a hover picture above 55.
    QVERIFY2(
        meanLight(hover) > meanLight(normal) * 1.1,
        qPrintable(
            QStringLiteral("hover %1, normal %2").arg(meanLight(hover)).arg(meanLight(normal))));

    if (!hasDisabled) {
        // The flag is checked both ways: a disabled picture that turns up after all fails the row
        // instead of being passed over.
        QVERIFY(!QFile::exists(stem + QStringLiteral("disabled.png")));
        return;
    }
    const QImage disabled = load(stem + QStringLiteral("disabled.png"));
    QVERIFY(!disabled.isNull());
    QCOMPARE(disabled.size(), normal.size());
    // disabled is visibly different and dimmer
    QVERIFY2(visiblyDifferent(normal, disabled), qPrintable(differenceText(normal, disabled)));
    // At least a fifth less light: a normal picture at 50 needs a disabled one below 40.
    QVERIFY2(meanLight(disabled) < meanLight(normal) * 0.8,
             qPrintable(QStringLiteral("disabled %1, normal %2")
                            .arg(meanLight(disabled))
                            .arg(meanLight(normal))));
}

void TestResources::pairedPicturesDiffer_data()
{
    QTest::addColumn<QString>("unchecked");
    QTest::addColumn<QString>("checked");
    const QString cp = QStringLiteral(":/res/ControlPanel/");
    for (const char *state : {"normal", "hover", "disabled"})
        QTest::addRow("muted %s", state)
            << cp + QStringLiteral("button_volume_") + QLatin1String(state) + QStringLiteral(".png")
            << cp + QStringLiteral("button_muted_") + QLatin1String(state) + QStringLiteral(".png");
    // No disabled row, because the capturing button has no such picture.
    for (const char *state : {"normal", "hover"})
        QTest::addRow("recording %s", state) << cp + QStringLiteral("button_video_capture_")
                + QLatin1String(state) + QStringLiteral(".png")
                                             << cp + QStringLiteral("button_video_capturing_")
                + QLatin1String(state) + QStringLiteral(".png");
    const QString ip = QStringLiteral(":/res/InformationPanel/");
    for (const char *state : {"normal", "hover", "disabled"})
        QTest::addRow("editing %s", state)
            << ip + QStringLiteral("button_edit_") + QLatin1String(state) + QStringLiteral(".png")
            << ip + QStringLiteral("button_save_") + QLatin1String(state) + QStringLiteral(".png");
    QTest::newRow("play/pause") << QStringLiteral(":/res/MediaPlayer/icon_play.png")
                                << QStringLiteral(":/res/MediaPlayer/icon_pause.png");
    QTest::newRow("folder shortcuts") << QStringLiteral(":/res/FolderShortCuts/movies_folder.png")
                                      << QStringLiteral(":/res/FolderShortCuts/images_folder.png");
    // This row and the slider icons use the spelling without the slash, as the dialog does;
    // pictureSizes() checks that both spellings give the same file.
    QTest::newRow("auto on/off") << QStringLiteral(":res/VideoConfig/bg_click_auto.png")
                                 << QStringLiteral(":res/VideoConfig/bg_noclick_auto_on.png");
    // the icons at the two ends of each video quality slider
    for (const char *name : {"brightness", "contrast", "hue", "saturation", "white", "gamma",
                             "backlight", "gain", "color", "sharpness", "exposure"})
        QTest::addRow("ends of %s", name) << QStringLiteral(":res/VideoConfig/icon_")
                + QLatin1String(name) + QStringLiteral("01.png")
                                          << QStringLiteral(":res/VideoConfig/icon_")
                + QLatin1String(name) + QStringLiteral("02.png");
}

// Toggled buttons swap their picture, slider ends show opposite icons: each pair must be told
// apart at a glance.
void TestResources::pairedPicturesDiffer()
{
    QFETCH(QString, unchecked);
    QFETCH(QString, checked);
    const QImage a = load(unchecked);
    const QImage b = load(checked);
    QVERIFY(!a.isNull());
    QVERIFY(!b.isNull());
    // As in buttonStates(), unequal sizes would otherwise count as a visible difference.
    QCOMPARE(a.size(), b.size());
    QVERIFY2(visiblyDifferent(a, b), qPrintable(differenceText(a, b)));
}

// Reading resources and pixels through QImage needs no window system, so the test also runs
// without a display.
QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"

// The snapshot page: where pictures of every shape land on the page, and black wherever no
// picture is.
#include "tarnoveximageviewwidget.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// A stored snapshot: a white JPG of the given size.
QString writeSnapshot(const QString &dir, const QSize &size)
{
    // Plain white survives JPG compression as a bright colour, which brightBox can tell from the
    // black page.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // The size is the file name, such as 1000x500.jpg, so a second snapshot of the same size
    // overwrites the first.
    const QString path
        = QStringLiteral("%1/%2x%3.jpg").arg(dir).arg(size.width()).arg(size.height());
    return picture.save(path, "JPG") ? path : QString();
}

// The page as it paints itself.
QImage paintedPage(TarnovexImageViewWidget &page)
{
    // The conversion gives 32-bit pixels with plain alpha, which the helpers below rely on when
    // they read scan lines as QRgb.
    return page.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The bounding box of the picture's (bright) pixels; every other pixel must be opaque black.
QRect brightBox(const QImage &painted, QString *why)
{
    // Starts null, and uniting a null rectangle with a pixel gives that pixel. A page without
    // bright pixels therefore returns a null rectangle.
    QRect box;
    for (int y = 0; y < painted.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(painted.constScanLine(y));
        for (int x = 0; x < painted.width(); ++x) {
            const QRgb p = line[x];
            // The threshold leaves room for small compression changes in the white, while the
            // black outside must match exactly. The first pixel that is neither is described in
            // why, which the caller passes in empty.
            if (qGray(p) > 128 && qAlpha(p) == 255) {
                box |= QRect(x, y, 1, 1);
            } else if (p != qRgba(0, 0, 0, 255) && why->isEmpty()) {
                *why = QStringLiteral("pixel (%1, %2) is %3, not black")
                           .arg(x)
                           .arg(y)
                           .arg(p, 8, 16, QLatin1Char('0'));
            }
        }
    }
    return box;
}

// Stricter than a look at brightness: one pixel that is nearly black or not fully opaque makes it
// false.
bool allBlack(const QImage &painted)
{
    for (int y = 0; y < painted.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(painted.constScanLine(y));
        for (int x = 0; x < painted.width(); ++x) {
            if (line[x] != qRgba(0, 0, 0, 255))
                return false;
        }
    }
    return true;
}

} // namespace

// The _data functions supply the rows that Qt Test runs the functions of the same name with, one
// call per row.
class TestImageView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void construction();
    void fitting_data();
    void fitting();
    void secondPictureFittedAtOnce();
    void unreadableFileShowsBlack_data();
    void unreadableFileShowsBlack();
    void clearedPageShowsBlack();

private:
    // Shared by the tests, so files written by one are still there for the next. The folder is
    // removed along with this object.
    QTemporaryDir dir;
};

// Runs once before the tests; if it fails, Qt Test does not run them.
void TestImageView::initTestCase()
{
    QVERIFY(dir.isValid());
}

// The state before any picture is set: no image, a null picture rectangle and no background drawn
// by the system.
void TestImageView::construction()
{
    TarnovexImageViewWidget page;
    QCOMPARE(page.sizeHint(), QSize(640, 480));
    QVERIFY(page.testAttribute(Qt::WA_NoSystemBackground));
    QVERIFY(!page.autoFillBackground());
    QCOMPARE(page.sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
    QCOMPARE(page.sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
    QCOMPARE(page.palette().color(QPalette::Inactive, QPalette::Window), QColor(Qt::black));
    QVERIFY(!page.hasImage());
    QVERIFY(page.pictureRect().isNull());
}

// A picture larger than the page in both directions is shrunk to fit, and one smaller in both is
// enlarged. One larger in a single direction keeps its size, is centred and gets cut, so its
// rectangle begins at a negative coordinate.
void TestImageView::fitting_data()
{
    QTest::addColumn<QSize>("page");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("expected");

    const QSize wide(1000, 500);
    // The height decides: 1920 * 500 / 1080 is 888.9, cut to 888, and (1000 - 888) / 2 leaves 56
    // on the left.
    QTest::newRow("1920x1080 shrunk") << wide << QSize(1920, 1080) << QRect(56, 0, 888, 500);
    QTest::newRow("800x600 taller: kept, top and bottom cut")
        << wide << QSize(800, 600) << QRect(100, -50, 800, 600);
    // 400 * 500 / 300 is 666.7, cut to 666, and (1000 - 666) / 2 is 167.
    QTest::newRow("400x300 enlarged") << wide << QSize(400, 300) << QRect(167, 0, 666, 500);
    QTest::newRow("1200x400 wider: kept, sides cut")
        << wide << QSize(1200, 400) << QRect(-100, 50, 1200, 400);
    QTest::newRow("1000x500 exact") << wide << QSize(1000, 500) << QRect(0, 0, 1000, 500);
    // Here the width decides: a third of the size is 640x360, and (480 - 360) / 2 is 60.
    QTest::newRow("640x480 page, 1920x1080")
        << QSize(640, 480) << QSize(1920, 1080) << QRect(0, 60, 640, 360);
}

void TestImageView::fitting()
{
    QFETCH(QSize, page);
    QFETCH(QSize, picture);
    QFETCH(QRect, expected);

    TarnovexImageViewWidget view;
    view.resize(page);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setImage(writeSnapshot(dir.path(), picture));
    QVERIFY(view.hasImage());
    QCOMPARE(view.pictureRect(), expected);

    QString why;
    const QRect painted = brightBox(paintedPage(view), &why);
    // pictureRect may reach past the page but painting cannot. For 800x600 the rectangle (100,
    // -50, 800, 600) shows as (100, 0, 800, 500).
    QCOMPARE(painted, expected & view.rect());
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestImageView::secondPictureFittedAtOnce()
{
    TarnovexImageViewWidget view;
    view.resize(1000, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Covers the whole page in white, so whatever the next picture fails to repaint would show in
    // its 56-pixel bars.
    view.setImage(writeSnapshot(dir.path(), QSize(1000, 500)));
    QString why;
    QCOMPARE(brightBox(paintedPage(view), &why), QRect(0, 0, 1000, 500));

    // A narrower picture next: the bars the first one covered are black again.
    view.setImage(writeSnapshot(dir.path(), QSize(1920, 1080)));
    QCOMPARE(view.pictureRect(), QRect(56, 0, 888, 500));
    QCOMPARE(brightBox(paintedPage(view), &why), QRect(56, 0, 888, 500));
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // The page resized: fitted again.
    view.resize(640, 480);
    // Polled, so the new fit may arrive with later events and not within resize itself.
    QTRY_COMPARE_WITH_TIMEOUT(view.pictureRect(), QRect(0, 60, 640, 360), 30000);
}

void TestImageView::unreadableFileShowsBlack_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("corrupt file") << QByteArray("\xff\xd8\xff\xe0 this is not a picture", 24);
}

void TestImageView::unreadableFileShowsBlack()
{
    QFETCH(QByteArray, content);
    const QString path = dir.filePath(QStringLiteral("broken.jpg"));
    // Both rows use this path in the shared folder, so a file left by an earlier run must go
    // before the missing-file case.
    QFile::remove(path);
    if (!content.isEmpty()) {
        // The inner block closes the file, so its content is on disk before the page reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    TarnovexImageViewWidget view;
    view.resize(1000, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setImage(path);
    QVERIFY(!view.hasImage());
    QVERIFY(allBlack(paintedPage(view)));
}

// Clears the page in both ways the call allows, with an empty path and with no argument.
void TestImageView::clearedPageShowsBlack()
{
    TarnovexImageViewWidget view;
    view.resize(1000, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setImage(writeSnapshot(dir.path(), QSize(1000, 500)));
    // Shows that the picture really was painted; without this a page that stayed black throughout
    // would pass.
    QVERIFY(!allBlack(paintedPage(view)));
    view.setImage(QString());
    QVERIFY(!view.hasImage());
    view.repaint();
    QVERIFY(allBlack(paintedPage(view)));
    view.setImage(writeSnapshot(dir.path(), QSize(1000, 500)));
    view.setImage();
    QVERIFY(allBlack(paintedPage(view)));
}

QTEST_MAIN(TestImageView)
#include "tst_imageview.moc"

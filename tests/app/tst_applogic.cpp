/*
 * Checks the window placement and the storage settings arithmetic as plain functions, values in
 * and values out, with no window or disk involved. Each _data slot fills a table and the slot of
 * the same name runs once per row, fetching columns by the names given there.
 */
#include "tarnovexsettings.h"
#include "windowplacement.h"

#include <QtTest>

class TestAppLogic : public QObject
{
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void freeSpace_data();
    void freeSpace();
    void sizeLimitChoice_data();
    void sizeLimitChoice();
    void sizeLimitBytes();
};

void TestAppLogic::placement_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("windowAt");
    QTest::addColumn<QPoint>("splashAt");

    // Half of each difference: (1920 - 640) / 2 = 640 and (1080 - 480) / 2 = 300. The splash lies
    // 100 px further right and down.
    QTest::newRow("full hd, 640x480") << QSize(1920, 1080) << QSize(640, 480) << QPoint(640, 300)
                                      << QPoint(740, 400);
    // 361 / 2 = 180.5 and 321 / 2 = 160.5 lose their fractions.
    QTest::newRow("odd difference truncates") << QSize(1001, 801) << QSize(640, 480)
                                              << QPoint(180, 160) << QPoint(280, 260);
    QTest::newRow("same size") << QSize(800, 600) << QSize(800, 600) << QPoint(0, 0)
                               << QPoint(100, 100);
    // Differences -1 and -3 truncate toward zero: 0 and -1, not -1 and -2.
    QTest::newRow("larger by 1 and 3") << QSize(800, 600) << QSize(801, 603) << QPoint(0, -1)
                                       << QPoint(100, 99);
    QTest::newRow("much larger") << QSize(1024, 768) << QSize(1500, 1000) << QPoint(-238, -116)
                                 << QPoint(-138, -16);
}

void TestAppLogic::placement()
{
    QFETCH(QSize, screen);
    QFETCH(QSize, window);
    QFETCH(QPoint, windowAt);
    QFETCH(QPoint, splashAt);
    const QPoint at = centredWindowPosition(screen, window);
    QCOMPARE(at, windowAt);
    // Fed with the computed position, so a wrong window position is reported first by the check
    // above.
    QCOMPARE(splashPositionFor(at), splashAt);
}

void TestAppLogic::freeSpace_data()
{
    QTest::addColumn<qint64>("available");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");

    QTest::newRow("12.345% truncates") << qint64(12345) << qint64(100000) << "12%";
    QTest::newRow("12.9% truncates") << qint64(129) << qint64(1000) << "12%";
    // Both values are -1, so the ratio is still 1 and the text reads 100%.
    QTest::newRow("invalid volume") << qint64(-1) << qint64(-1) << "100%";
    QTest::newRow("full disk") << qint64(0) << qint64(500) << "0%";
    QTest::newRow("empty disk") << qint64(500) << qint64(500) << "100%";
    // 4 TB disks: the product must not overflow 32 bits.
    QTest::newRow("large volume") << qint64(3) * 1024 * 1024 * 1024 * 1024
                                  << qint64(4) * 1024 * 1024 * 1024 * 1024 << "75%";
    // A total of zero must give a text and not a division by zero.
    QTest::newRow("zero total") << qint64(0) << qint64(0) << "0%";
}

void TestAppLogic::freeSpace()
{
    QFETCH(qint64, available);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    QCOMPARE(TarnovexSettings::freeSpaceText(available, total), text);
}

void TestAppLogic::sizeLimitChoice_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("chosenGigabytes");

    for (int gb : {0, 1, 2, 3, 4, 5, 10})
        QTest::addRow("%d accepted", gb) << gb << gb;
    // A value that is not on offer selects the 2 GB choice, even when it lies between two offered
    // ones, as 6 does.
    for (int gb : {6, 7, 9, 11, 100, -1})
        QTest::addRow("%d falls back", gb) << gb << 2;
}

void TestAppLogic::sizeLimitChoice()
{
    QFETCH(int, stored);
    QFETCH(int, chosenGigabytes);
    const int index = TarnovexSettings::sizeLimitChoiceIndex(stored);
    // The index is checked through the table it points into, so reordering the choices does not
    // break the test.
    QCOMPARE(TarnovexSettings::sizeLimitChoices[index], chosenGigabytes);
}

void TestAppLogic::sizeLimitBytes()
{
    QCOMPARE(TarnovexSettings::sizeLimitBytesFor(0), qint64(0));
    // 2 * 1024^3 is one more than a signed 32-bit int can hold, so the multiplication has to be
    // done in 64 bits.
    QCOMPARE(TarnovexSettings::sizeLimitBytesFor(2), qint64(2147483648));
    QCOMPARE(TarnovexSettings::sizeLimitBytesFor(10), qint64(10737418240));
}

// No application object is created, so a case added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestAppLogic)
#include "tst_applogic.moc"

// Which files the player page hands to Qt's player: MP4 box layouts, whole or cut off, pass;
// anything else is refused before the player sees it.
#include "moviestructure.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// The size field counts its own 8 header bytes as well as the payload: box("ftyp", "isom") is 12
// bytes long and starts with 0 0 0 12.
QByteArray box(const char *type, const QByteArray &payload)
{
    QByteArray size(4, '\0');
    qToBigEndian<quint32>(quint32(8 + payload.size()), size.data());
    return size + QByteArray(type, 4) + payload;
}

// A 32-bit size of 1 says that the real size follows the type as 64 bits, so the header grows to
// 16 bytes: a payload of 300 gives 316.
QByteArray wideBox(const char *type, const QByteArray &payload)
{
    QByteArray head(4, '\0');
    qToBigEndian<quint32>(1, head.data());
    QByteArray size(8, '\0');
    qToBigEndian<quint64>(quint64(16 + payload.size()), size.data());
    return head + QByteArray(type, 4) + size + payload;
}

// The same bytes on every run, so a failing row can be repeated. They start 13, 151, 38, 176 and
// stay within 0 to 250.
QByteArray noise(int n)
{
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(char((i * 7919 + 13) % 251));
    return bytes;
}

// The layout of a recorded movie: header, then fragments.
QByteArray recorded()
{
    // Sizes in order: 24, 116, 24 and 4008 bytes, 4172 in all. The rows below cut at offsets that
    // depend on them. The explicit length 16 keeps the zero bytes inside the literal.
    return box("ftyp", QByteArray("iso4\0\0\0\0iso4mp41", 16))
        + box("moov", box("mvhd", QByteArray(100, '\1')))
        + box("moof", box("mfhd", QByteArray(8, '\0'))) + box("mdat", QByteArray(4000, '\x55'));
}

} // namespace

class TestMovieStructure : public QObject
{
    Q_OBJECT
private slots:
    void layouts_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("refused");
        QTest::newRow("recorded movie") << recorded() << false;
        // Leaves 2672 bytes: the mdat header at offset 164 is whole, but only 2500 of its 4000
        // payload bytes remain.
        QTest::newRow("cut off in its last fragment") << recorded().left(recorded().size() - 1500)
                                                      << false;
        QTest::newRow("cut off in a box header") << recorded() + QByteArray("\0\0\0", 3) << false;
        QTest::newRow("64-bit box size")
            << box("ftyp", "isom") + wideBox("mdat", QByteArray(300, '\2')) << false;
        QTest::newRow("last box up to the end (size 0)")
            << box("ftyp", "isom") + QByteArray("\0\0\0\0mdat", 8) + QByteArray(50, '\3') << false;
        QTest::newRow("QuickTime starting with its movie box")
            << box("moov", QByteArray(40, '\4')) + box("mdat", "x") << false;
        // 32 bytes are the whole ftyp box and the 8-byte moov header. That header claims 116
        // bytes, so the next box header after it is read from noise.
        QTest::newRow("noise after the header") << recorded().left(32) + noise(200000) << true;
        QTest::newRow("text file") << QByteArray("Patient notes, not a movie.\n") << true;
        QTest::newRow("JPEG picture")
            << QByteArray("\xff\xd8\xff\xe0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0", 20) + noise(500)
            << true;
        QTest::newRow("box size below 8")
            << box("ftyp", "isom") + QByteArray("\0\0\0\4free", 8) + QByteArray(20, '\0') << true;
        QTest::newRow("64-bit size below 16")
            << box("ftyp", "isom") + QByteArray("\0\0\0\1mdat\0\0\0\0\0\0\0\x08", 16) + "data"
            << true;
        // The same three bytes pass above as the tail of a complete movie; alone they are refused.
        QTest::newRow("too short") << QByteArray("\0\0\0", 3) << true;
        QTest::newRow("empty") << QByteArray() << true;
    }

    void layouts()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Case_261219_101500.mp4"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
        // Closing flushes the buffered bytes, so the check reads the whole content from the path.
        file.close();
        const QString problem = movieStructureProblem(path);
        // Passes when exactly one holds: the row is to be refused, or no problem was reported.
        QVERIFY2(problem.isEmpty() != refused, qPrintable(problem));
    }

    // A file that cannot be read is left to the player, which reports it.
    void missingFileLeftToPlayer()
    {
        QTemporaryDir dir;
        QCOMPARE(movieStructureProblem(dir.filePath(QStringLiteral("Gone_261219_101500.mp4"))),
                 QString());
    }
};

QTEST_GUILESS_MAIN(TestMovieStructure)
#include "tst_moviestructure.moc"

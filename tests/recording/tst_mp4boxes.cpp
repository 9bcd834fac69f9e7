// The MP4 box reading and rewriting the muxer applies to what it writes, on byte fixtures laid
// out as ISO base media boxes: the movie's length, tracks that carried nothing, each track's
// start in a fragment and the fragment index.
#include "mp4boxes.h"

#include <QTest>
#include <QtEndian>

namespace {

QByteArray be32(quint32 v)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(v, bytes.data());
    return bytes;
}

QByteArray be64(quint64 v)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(v, bytes.data());
    return bytes;
}

QByteArray box(const char *type, const QByteArray &payload = {})
{
    return be32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// A box with a version byte and three flag bytes before its payload.
QByteArray fullBox(const char *type, int version, const QByteArray &payload)
{
    return box(type, char(version) + QByteArray(3, '\0') + payload);
}

quint32 at32(const QByteArray &bytes, qsizetype offset)
{
    return qFromBigEndian<quint32>(bytes.constData() + offset);
}

quint64 at64(const QByteArray &bytes, qsizetype offset)
{
    return qFromBigEndian<quint64>(bytes.constData() + offset);
}

quint8 *bytesOf(QByteArray &bytes)
{
    return reinterpret_cast<quint8 *>(bytes.data());
}

// Movie header: creation and modification times, time scale, duration, then the rest of mvhd.
QByteArray mvhd(int version, quint32 timescale)
{
    const QByteArray times = version == 1 ? be64(0) + be64(0) : be32(0) + be32(0);
    const QByteArray duration = version == 1 ? be64(0) : be32(0);
    return fullBox("mvhd", version, times + be32(timescale) + duration + QByteArray(80, '\0'));
}

QByteArray mehd(int version)
{
    return fullBox("mehd", version, version == 1 ? be64(7) : be32(7));
}

QByteArray track(quint32 timescale, int sampleDescriptions, bool withStsd = true)
{
    const QByteArray mdhd = fullBox("mdhd", 0, be32(0) + be32(0) + be32(timescale) + be32(0));
    const QByteArray stsd = withStsd
        ? fullBox("stsd", 0, be32(quint32(sampleDescriptions)) + QByteArray(16, 'd'))
        : QByteArray();
    return box("trak",
               fullBox("tkhd", 0, QByteArray(80, '\0'))
                   + box("mdia", mdhd + box("minf", box("stbl", stsd + box("stts")))));
}

QByteArray traf(quint32 trackId, int tfdtVersion, quint64 decodeTime)
{
    const QByteArray tfdt = fullBox(
        "tfdt", tfdtVersion, tfdtVersion == 1 ? be64(decodeTime) : be32(quint32(decodeTime)));
    return box("traf", fullBox("tfhd", 0, be32(trackId)) + tfdt + fullBox("trun", 0, be32(0)));
}

// A fragment index of one track: entries of time and moof offset (8 bytes each in version 1,
// 4 in version 0) and one byte each for the traf, trun and sample numbers.
QByteArray tfra(int version, quint32 trackId, const QList<quint64> &times, quint32 count = 0)
{
    QByteArray entries;
    for (quint64 time : times) {
        entries += version == 1 ? be64(time) + be64(4096) : be32(quint32(time)) + be32(4096);
        entries += QByteArray("\x01\x01\x01", 3);
    }
    return fullBox("tfra", version,
                   be32(trackId) + be32(0) + be32(count ? count : quint32(times.size())) + entries);
}

QList<quint64> tfraTimes(const QByteArray &mfra, qsizetype tfraAt, int version, int count)
{
    QList<quint64> times;
    const int entrySize = version == 1 ? 19 : 11;
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = tfraAt + 24 + i * entrySize;
        times.append(version == 1 ? at64(mfra, entry) : at32(mfra, entry));
    }
    return times;
}

} // namespace

class TestMp4Boxes : public QObject
{
    Q_OBJECT
private slots:
    void findsBoxesAndStopsAtBrokenOnes();
    void movieLength_data();
    void movieLength();
    void emptyTracksBecomeFree();
    void fragmentDecodeTimes();
    void fragmentIndexMovedToTrackStarts();
};

void TestMp4Boxes::findsBoxesAndStopsAtBrokenOnes()
{
    QByteArray bytes = box("ftyp", "isom") + box("free", QByteArray(12, 'x')) + box("moov");
    quint8 *begin = bytesOf(bytes);
    quint8 *end = begin + bytes.size();
    QCOMPARE(Mp4Boxes::findBox(begin, end, "moov") - begin, 12 + 20);
    QVERIFY(!Mp4Boxes::findBox(begin, end, "mdat"));
    // One byte short: the last box runs past the end and is not taken.
    QVERIFY(!Mp4Boxes::findBox(begin, end - 1, "moov"));
    // A size below a box header's ends the walk.
    QByteArray broken = be32(4) + QByteArray("free") + box("moov");
    QVERIFY(!Mp4Boxes::findBox(bytesOf(broken), bytesOf(broken) + broken.size(), "moov"));
}

void TestMp4Boxes::movieLength_data()
{
    QTest::addColumn<int>("mvhdVersion");
    QTest::addColumn<int>("mehdVersion");
    QTest::addColumn<quint32>("timescale");
    QTest::addColumn<quint64>("lengthNs");
    QTest::addColumn<quint64>("expected"); // in the movie's time scale; 7 = left as it was

    QTest::newRow("milliseconds") << 0 << 0 << 1000u << quint64(2'500'000'000) << quint64(2500);
    QTest::newRow("rounded") << 0 << 0 << 1000u << quint64(1'000'600'000) << quint64(1001);
    QTest::newRow("long header, 64-bit length, 14 h at 90 kHz")
        << 1 << 1 << 90000u << quint64(14) * 3600 * 1'000'000'000 << quint64(4'536'000'000);
    QTest::newRow("32-bit length clamped")
        << 0 << 0 << 90000u << quint64(14) * 3600 * 1'000'000'000 << quint64(0xffffffffu);
    QTest::newRow("no length: left as it is") << 0 << 0 << 1000u << quint64(0) << quint64(7);
}

void TestMp4Boxes::movieLength()
{
    QFETCH(int, mvhdVersion);
    QFETCH(int, mehdVersion);
    QFETCH(quint32, timescale);
    QFETCH(quint64, lengthNs);
    QFETCH(quint64, expected);

    const QByteArray header = mvhd(mvhdVersion, timescale);
    QByteArray movie = box("moov", header + track(timescale, 1) + box("mvex", mehd(mehdVersion)));
    Mp4Boxes::setMovieLength(bytesOf(movie), std::size_t(movie.size()), lengthNs);
    const qsizetype mehdAt = movie.indexOf("mehd") - 4;
    QCOMPARE(mehdVersion == 1 ? at64(movie, mehdAt + 12) : at32(movie, mehdAt + 12), expected);

    // Without a movie extension there is nothing to set, and nothing else changes.
    QByteArray plain = box("moov", header + track(timescale, 1));
    const QByteArray before = plain;
    Mp4Boxes::setMovieLength(bytesOf(plain), std::size_t(plain.size()), lengthNs);
    QCOMPARE(plain, before);
}

void TestMp4Boxes::emptyTracksBecomeFree()
{
    const QByteArray recorded = track(90000, 1);
    QByteArray movie = box("moov",
                           mvhd(0, 1000) + recorded + track(48000, 0) + track(0, 1)
                               + track(48000, 1, false) + box("mvex"));
    const QByteArray before = movie;
    Mp4Boxes::blankEmptyTracks(bytesOf(movie), std::size_t(movie.size()));

    QList<QByteArray> types;
    for (qsizetype at = 8 + mvhd(0, 1000).size(); at < movie.size(); at += at32(movie, at))
        types.append(movie.mid(at + 4, 4));
    // The one that carried pictures stays; no sample description, a time scale of 0 and no
    // sample description box at all each make a free box.
    QCOMPARE(types, (QList<QByteArray> {"trak", "free", "free", "free", "mvex"}));
    // Only the type changed: sizes and contents stay, so the file's layout is the same.
    QCOMPARE(movie.size(), before.size());
    QCOMPARE(movie.count("free"), 3);
    QCOMPARE(QByteArray(movie).replace("free", "trak"), before);
}

void TestMp4Boxes::fragmentDecodeTimes()
{
    const QByteArray moof = box("moof",
                                fullBox("mfhd", 0, be32(3)) + traf(1, 1, quint64(1) << 33)
                                    + box("traf", fullBox("tfhd", 0, be32(9))) + traf(2, 0, 4800));
    const auto times = Mp4Boxes::fragmentDecodeTimes(
        reinterpret_cast<const quint8 *>(moof.constData()), std::size_t(moof.size()));
    // The track fragment without a decode time is left out.
    QCOMPARE(times, (QList<QPair<quint32, quint64>> {{1, quint64(1) << 33}, {2, 4800}}));

    const QByteArray notMoof = box("mdat", moof);
    QVERIFY(Mp4Boxes::fragmentDecodeTimes(reinterpret_cast<const quint8 *>(notMoof.constData()),
                                          std::size_t(notMoof.size()))
                .isEmpty());
    // Cut off: the box claims more than there is.
    QVERIFY(Mp4Boxes::fragmentDecodeTimes(reinterpret_cast<const quint8 *>(moof.constData()),
                                          std::size_t(moof.size() - 1))
                .isEmpty());
}

void TestMp4Boxes::fragmentIndexMovedToTrackStarts()
{
    const QByteArray pictures = tfra(1, 1, {91000, 136000, 181000});
    const QByteArray sound = tfra(0, 2, {100, 400});
    const QByteArray other = tfra(0, 3, {5000, 6000});
    const QByteArray overlong = tfra(0, 4, {7000}, 5); // claims five entries, holds one
    QByteArray mfra
        = box("mfra", pictures + sound + other + overlong + fullBox("mfro", 0, be32(0)));
    // Track 1 starts at 1000 in its fragments, track 2 at 300 (its index already earlier),
    // track 4 at 0; track 3 is not known.
    Mp4Boxes::moveFragmentIndex(bytesOf(mfra), std::size_t(mfra.size()),
                                {{1, 1000}, {2, 300}, {4, 0}});

    qsizetype at = 8;
    QCOMPARE(tfraTimes(mfra, at, 1, 3), (QList<quint64> {1000, 46000, 91000}));
    at += pictures.size();
    QCOMPARE(tfraTimes(mfra, at, 0, 2), (QList<quint64> {100, 400}));
    at += sound.size();
    QCOMPARE(tfraTimes(mfra, at, 0, 2), (QList<quint64> {5000, 6000}));
    at += other.size();
    QCOMPARE(tfraTimes(mfra, at, 0, 1), (QList<quint64> {7000}));
    // The moof offsets stay.
    QCOMPARE(at64(mfra, 8 + 24 + 8), quint64(4096));
}

QTEST_APPLESS_MAIN(TestMp4Boxes)
#include "tst_mp4boxes.moc"

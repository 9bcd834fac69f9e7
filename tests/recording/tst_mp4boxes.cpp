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

// A track with its id and time scale in the given header versions.
QByteArray trak(quint32 id, quint32 timescale, int version = 0)
{
    const QByteArray times = version == 1 ? be64(0) + be64(0) : be32(0) + be32(0);
    const QByteArray length = version == 1 ? be64(0) : be32(0);
    const QByteArray tkhd
        = fullBox("tkhd", version, times + be32(id) + be32(0) + length + QByteArray(60, '\0'));
    const QByteArray mdhd = fullBox("mdhd", version, times + be32(timescale) + length + be32(0));
    return box("trak", tkhd + box("mdia", mdhd + box("minf", box("stbl", box("stsd")))));
}

QByteArray trex(quint32 id, quint32 duration, quint32 size, quint32 flags)
{
    return fullBox("trex", 0, be32(id) + be32(1) + be32(duration) + be32(size) + be32(flags));
}

// The duration field of the nth box `type` (a full box) in `bytes`: `at0` / `at1` bytes from
// its start in version 0 / 1.
quint64 durationOf(const QByteArray &bytes, const char *type, int nth, int at0, int at1)
{
    qsizetype at = -1;
    for (int i = 0; i <= nth; ++i)
        at = bytes.indexOf(type, at + 1);
    const qsizetype boxAt = at - 4;
    return bytes.at(boxAt + 8) == 1 ? at64(bytes, boxAt + at1) : at32(bytes, boxAt + at0);
}

constexpr quint32 nonSync = 0x10000;

// A movie of a 90 kHz picture track (key frames marked in the samples) and a 48 kHz sound one.
QByteArray twoTrackMovie(int version)
{
    return box("moov",
               mvhd(version, 1000) + trak(1, 90000, version) + trak(2, 48000, version)
                   + box("mvex", mehd(version) + trex(1, 3000, 10, nonSync) + trex(2, 1152, 0, 0)));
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
    void tracksAndStatedLength();
    void fragmentRead_data();
    void fragmentRead();
    void trackLengthsSet_data();
    void trackLengthsSet();
    void fragmentIndexWrittenAndReadBack();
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

void TestMp4Boxes::tracksAndStatedLength()
{
    const QByteArray movie = twoTrackMovie(0);
    const auto *data = reinterpret_cast<const quint8 *>(movie.constData());
    const auto tracks = Mp4Boxes::movieTracks(data, std::size_t(movie.size()));
    QCOMPARE(tracks.size(), 2);
    QCOMPARE(tracks.at(0).trackId, 1u);
    QCOMPARE(tracks.at(0).timeScale, 90000u);
    QCOMPARE(tracks.at(0).sampleDuration, 3000u);
    QCOMPARE(tracks.at(0).sampleSize, 10u);
    QCOMPARE(tracks.at(0).sampleFlags, nonSync);
    QCOMPARE(tracks.at(1).trackId, 2u);
    QCOMPARE(tracks.at(1).timeScale, 48000u);
    QCOMPARE(tracks.at(1).sampleDuration, 1152u);
    QCOMPARE(Mp4Boxes::movieTimeScale(data, std::size_t(movie.size())), 1000u);
    // The movie extension's length (7) is what players take; without one, the movie header's.
    QCOMPARE(Mp4Boxes::statedMovieLength(data, std::size_t(movie.size())), 7);
    const QByteArray plain = box("moov", mvhd(0, 1000) + trak(1, 90000));
    QCOMPARE(Mp4Boxes::statedMovieLength(reinterpret_cast<const quint8 *>(plain.constData()),
                                         std::size_t(plain.size())),
             0);
    QVERIFY(Mp4Boxes::movieTracks(data, 20).isEmpty()); // cut off
}

void TestMp4Boxes::fragmentRead_data()
{
    QTest::addColumn<QByteArray>("traf");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<quint64>("decodeTime"); // ~0: none
    QTest::addColumn<quint64>("duration");
    QTest::addColumn<quint32>("samples");
    QTest::addColumn<quint32>("syncRun"); // 0: no sync sample
    QTest::addColumn<quint32>("syncSample");
    QTest::addColumn<quint64>("syncOffset");
    QTest::addColumn<qint64>("dataBegin"); // from the fragment header's start
    QTest::addColumn<qint64>("dataEnd");

    // Sample sizes and durations from the track's defaults, the first one a key frame.
    QTest::newRow("track defaults")
        << box("traf",
               fullBox("tfhd", 0, be32(1)) + fullBox("tfdt", 1, be64(9000))
                   + box("trun", QByteArray("\0\0\0\x05", 4) + be32(3) + be32(500) + be32(0)))
        << true << quint64(9000) << quint64(9000) << 3u << 1u << 1u << quint64(0) << qint64(500)
        << qint64(530);
    // Duration, size and flags for each sample; the key frame is the second.
    QByteArray samples;
    for (const auto &[duration, size, flags] : QList<std::tuple<quint32, quint32, quint32>> {
             {1000, 5, nonSync}, {2000, 6, 0}, {3000, 7, nonSync}})
        samples += be32(duration) + be32(size) + be32(flags);
    QTest::newRow("per sample") << box(
        "traf",
        fullBox("tfhd", 0, be32(1)) + fullBox("tfdt", 0, be32(45000))
            + box("trun", QByteArray("\0\0\x07\x01", 4) + be32(3) + be32(400) + samples))
                                << true << quint64(45000) << quint64(6000) << 3u << 1u << 2u
                                << quint64(1000) << qint64(400) << qint64(418);
    // The fragment's own defaults (500 units, 4 bytes), two runs one after the other, no
    // decode time and no key frame (the track's flags).
    const QByteArray plainRun = QByteArray(4, '\0');
    QTest::newRow("fragment defaults, two runs")
        << box("traf",
               fullBox("tfhd", 0, be32(1) + be32(500) + be32(4)).replace(11, 1, "\x18")
                   + box("trun", plainRun + be32(2)) + box("trun", plainRun + be32(3)))
        << true << ~quint64(0) << quint64(2500) << 5u << 0u << 0u << quint64(0) << qint64(0)
        << qint64(20);
    QTest::newRow("sound: every sample a sync sample") << box(
        "traf",
        fullBox("tfhd", 0, be32(2)) + fullBox("tfdt", 0, be32(2304))
            + box("trun",
                  QByteArray("\0\0\x02\x01", 4) + be32(2) + be32(300) + be32(417) + be32(418)))
                                                       << true << quint64(2304) << quint64(2304)
                                                       << 2u << 1u << 1u << quint64(0)
                                                       << qint64(300) << qint64(1135);
    QTest::newRow("a track the movie does not have")
        << box("traf", fullBox("tfhd", 0, be32(9)) + box("trun", plainRun + be32(0))) << false
        << quint64(0) << quint64(0) << 0u << 0u << 0u << quint64(0) << qint64(0) << qint64(0);
    QTest::newRow("a run claiming more samples than it holds")
        << box("traf",
               fullBox("tfhd", 0, be32(2))
                   + box("trun", QByteArray("\0\0\x01\x00", 4) + be32(3) + be32(1152)))
        << false << quint64(0) << quint64(0) << 0u << 0u << 0u << quint64(0) << qint64(0)
        << qint64(0);
}

void TestMp4Boxes::fragmentRead()
{
    QFETCH(QByteArray, traf);
    QFETCH(bool, readable);
    QFETCH(quint64, decodeTime);
    QFETCH(quint64, duration);
    QFETCH(quint32, samples);
    QFETCH(quint32, syncRun);
    QFETCH(quint32, syncSample);
    QFETCH(quint64, syncOffset);
    QFETCH(qint64, dataBegin);
    QFETCH(qint64, dataEnd);

    const QByteArray movie = twoTrackMovie(0);
    const auto tracks = Mp4Boxes::movieTracks(reinterpret_cast<const quint8 *>(movie.constData()),
                                              std::size_t(movie.size()));
    const QByteArray moof = box("moof", fullBox("mfhd", 0, be32(1)) + traf);
    const auto *data = reinterpret_cast<const quint8 *>(moof.constData());
    constexpr quint64 moofAt = 100000; // in the file
    QList<Mp4Boxes::TrackRun> runs;
    QCOMPARE(Mp4Boxes::readFragment(data, std::size_t(moof.size()), moofAt, tracks, &runs),
             readable);
    // Cut off, no fragment is read.
    QVERIFY(!Mp4Boxes::readFragment(data, std::size_t(moof.size() - 1), moofAt, tracks, &runs));
    if (!readable)
        return;
    QVERIFY(Mp4Boxes::readFragment(data, std::size_t(moof.size()), moofAt, tracks, &runs));
    QCOMPARE(runs.size(), 1);
    const Mp4Boxes::TrackRun &run = runs.first();
    QCOMPARE(run.hasDecodeTime, decodeTime != ~quint64(0));
    if (run.hasDecodeTime)
        QCOMPARE(run.decodeTime, decodeTime);
    QCOMPARE(run.duration, duration);
    QCOMPARE(run.samples, samples);
    QCOMPARE(run.syncRun, syncRun);
    QCOMPARE(run.syncSample, syncSample);
    QCOMPARE(run.syncOffset, syncOffset);
    QCOMPARE(qint64(run.dataBegin - moofAt), dataBegin);
    QCOMPARE(qint64(run.dataEnd - moofAt), dataEnd);
}

void TestMp4Boxes::trackLengthsSet_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<quint64>("pictures"); // track 1, 90 kHz
    QTest::addColumn<quint64>("movie"); // expected, ms: the longer track's
    QTest::addColumn<quint64>("picturesMdhd"); // expected

    // Sound (track 2, 48 kHz) is 11 s in every row.
    QTest::newRow("10 s of pictures") << 0 << quint64(900000) << quint64(11000) << quint64(900000);
    QTest::newRow("long header") << 1 << quint64(900000) << quint64(11000) << quint64(900000);
    QTest::newRow("14 h of pictures: 32-bit media length clamped")
        << 0 << quint64(90000) * 3600 * 14 << quint64(50'400'000) << quint64(0xffffffffu);
    QTest::newRow("14 h of pictures, 64-bit")
        << 1 << quint64(90000) * 3600 * 14 << quint64(50'400'000) << quint64(4'536'000'000);
}

void TestMp4Boxes::trackLengthsSet()
{
    QFETCH(int, version);
    QFETCH(quint64, pictures);
    QFETCH(quint64, movie);
    QFETCH(quint64, picturesMdhd);

    // A third track the table does not name keeps its length.
    QByteArray moov = twoTrackMovie(version);
    moov = box("moov", moov.mid(8) + trak(3, 1000, version));
    Mp4Boxes::setTrackLengths(bytesOf(moov), std::size_t(moov.size()),
                              {{1, pictures}, {2, 528000}});
    QCOMPARE(durationOf(moov, "mdhd", 0, 24, 32), picturesMdhd);
    QCOMPARE(durationOf(moov, "mdhd", 1, 24, 32), quint64(528000));
    QCOMPARE(durationOf(moov, "mdhd", 2, 24, 32), quint64(0));
    QCOMPARE(durationOf(moov, "tkhd", 0, 28, 36), pictures * 1000 / 90000);
    QCOMPARE(durationOf(moov, "tkhd", 1, 28, 36), quint64(11000));
    QCOMPARE(durationOf(moov, "tkhd", 2, 28, 36), quint64(0));
    QCOMPARE(durationOf(moov, "mvhd", 0, 24, 32), movie);
    QCOMPARE(durationOf(moov, "mehd", 0, 12, 12), movie);
    QCOMPARE(Mp4Boxes::statedMovieLength(bytesOf(moov), std::size_t(moov.size())), qint64(movie));

    // Nothing to set without a movie header.
    QByteArray other = box("moof", trak(1, 90000));
    const QByteArray before = other;
    Mp4Boxes::setTrackLengths(bytesOf(other), std::size_t(other.size()), {{1, pictures}});
    QCOMPARE(other, before);
}

void TestMp4Boxes::fragmentIndexWrittenAndReadBack()
{
    const QList<Mp4Boxes::TrackIndex> tracks {
        {1, {{0, 1431, 1, 1, 1}, {quint64(1) << 33, quint64(5) << 32, 1, 2, 300}}},
        {2, {{1, 6218, 1, 1, 1}, {11521, 11816, 2, 1, 70000}}},
        {3, {}},
    };
    QByteArray mfra = Mp4Boxes::fragmentIndex(tracks);
    QCOMPARE(mfra.mid(4, 4), QByteArray("mfra"));
    QCOMPARE(qsizetype(at32(mfra, 0)), mfra.size());
    // mfro at the end gives the index's size: players find the index from the file's end.
    QCOMPARE(mfra.mid(mfra.size() - 12, 4), QByteArray("mfro"));
    QCOMPARE(qsizetype(at32(mfra, mfra.size() - 4)), mfra.size());
    QList<Mp4Boxes::TrackIndex> read;
    QVERIFY(Mp4Boxes::readFragmentIndex(bytesOf(mfra), std::size_t(mfra.size()), &read));
    QCOMPARE(read.size(), tracks.size());
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        QCOMPARE(read.at(i).trackId, tracks.at(i).trackId);
        QCOMPARE(read.at(i).entries, tracks.at(i).entries);
    }
    // The muxer's own rewriting reads it too: track 2 moved back to start at 0.
    Mp4Boxes::moveFragmentIndex(bytesOf(mfra), std::size_t(mfra.size()), {{2, 0}});
    QVERIFY(Mp4Boxes::readFragmentIndex(bytesOf(mfra), std::size_t(mfra.size()), &read));
    QCOMPARE(read.at(1).entries.at(1).time, quint64(11520));
    QCOMPARE(read.at(1).entries.at(1).sampleNumber, 70000u);

    // Cut off, or an mfro that does not give the size: no index.
    QVERIFY(!Mp4Boxes::readFragmentIndex(bytesOf(mfra), std::size_t(mfra.size() - 1), &read));
    QByteArray wrong = mfra;
    wrong[wrong.size() - 1] = char(wrong.at(wrong.size() - 1) + 1);
    QVERIFY(!Mp4Boxes::readFragmentIndex(bytesOf(wrong), std::size_t(wrong.size()), &read));
}

QTEST_APPLESS_MAIN(TestMp4Boxes)
#include "tst_mp4boxes.moc"

// Fragments of a fragmented movie moved to the start of a new file and cut in two at a sample,
// on fragment headers laid out as the muxer writes them (mfhd, then one traf with tfhd, tfdt
// and a trun giving each sample's duration, size and flags).
#include "mp4boxes.h"
#include "mp4fragmentedit.h"

#include <QTest>

#include <numeric>

namespace {

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    Mp4Boxes::writeBe32(reinterpret_cast<quint8 *>(b.data()), v);
    return b;
}

QByteArray box(const char *type, const QByteArray &payload)
{
    return be32(quint32(payload.size() + 8)) + type + payload;
}

struct Sample
{
    quint32 duration;
    quint32 size;
    bool sync;
};

// A fragment header for `samples` of track `track` from decode time `time` (tfdt version
// `tfdtVersion`), its data offset pointing past the sample box's header that follows it.
QByteArray fragmentHeader(quint32 track, quint64 time, const QList<Sample> &samples,
                          int tfdtVersion = 1, quint32 sequence = 7)
{
    const QByteArray mfhd = box("mfhd", be32(0) + be32(sequence));
    const QByteArray tfhd = box("tfhd", be32(0) + be32(track));
    QByteArray tfdtPayload = be32(quint32(tfdtVersion) << 24);
    if (tfdtVersion == 1)
        tfdtPayload += be32(quint32(time >> 32)) + be32(quint32(time));
    else
        tfdtPayload += be32(quint32(time));
    const QByteArray tfdt = box("tfdt", tfdtPayload);
    QByteArray entries;
    for (const Sample &s : samples)
        entries += be32(s.duration) + be32(s.size) + be32(s.sync ? 0x02000000 : 0x01010000);
    QByteArray trun
        = box("trun", be32(0x000701) + be32(quint32(samples.size())) + be32(0) + entries);
    const QByteArray traf = box("traf", tfhd + tfdt + trun);
    QByteArray moof = box("moof", mfhd + traf);
    // data offset: the trun's offset field, past its header, version/flags and count
    const int trunAt = int(moof.indexOf("trun")) - 4;
    Mp4Boxes::writeBe32(reinterpret_cast<quint8 *>(moof.data()) + trunAt + 16,
                        quint32(moof.size() + 8));
    return moof;
}

QByteArray payloadFor(const QList<Sample> &samples)
{
    QByteArray payload;
    char fill = 'a';
    for (const Sample &s : samples)
        payload += QByteArray(int(s.size), fill++);
    return payload;
}

// Splits a whole fragment (moof + mdat) back into its header and its samples' bytes, and reads
// the samples that the header's data offset points at.
bool readWhole(const QByteArray &whole, Mp4FragmentEdit::Samples *samples, QByteArray *data)
{
    const quint32 headerSize
        = Mp4Boxes::readBe32(reinterpret_cast<const quint8 *>(whole.constData()));
    const QByteArray moof = whole.left(int(headerSize));
    if (!Mp4FragmentEdit::readSamples(moof, samples) || whole.mid(int(headerSize) + 4, 4) != "mdat")
        return false;
    const int trunAt = int(moof.indexOf("trun")) - 4;
    const quint32 offset
        = Mp4Boxes::readBe32(reinterpret_cast<const quint8 *>(moof.constData()) + trunAt + 16);
    *data = whole.mid(int(offset));
    return Mp4Boxes::readBe32(reinterpret_cast<const quint8 *>(whole.constData()) + headerSize)
        == quint32(whole.size()) - headerSize;
}

} // namespace

class TestMp4FragmentEdit : public QObject
{
    Q_OBJECT

private slots:
    void readsTheMuxersLayout();
    void takesWhatTheRunLeavesOut();
    void movesBackToTheStart_data();
    void movesBackToTheStart();
    void cutsAtASample_data();
    void cutsAtASample();
    void refusesWhatItCannotCut();
};

void TestMp4FragmentEdit::readsTheMuxersLayout()
{
    const QList<Sample> samples {{1152, 300, true}, {1152, 310, true}, {1152, 290, true}};
    Mp4FragmentEdit::Samples read;
    QVERIFY(Mp4FragmentEdit::readSamples(fragmentHeader(2, 44100, samples), &read));
    QCOMPARE(read.trackId, 2u);
    QCOMPARE(read.decodeTime, quint64(44100));
    QCOMPARE(read.durations, (QList<quint32> {1152, 1152, 1152}));
    QCOMPARE(read.sizes, (QList<quint32> {300, 310, 290}));
    QCOMPARE(read.duration(), quint64(3456));
    QVERIFY(read.firstIsSync);
    const QList<Sample> picture {{3000, 5000, false}, {3000, 900, false}};
    QVERIFY(Mp4FragmentEdit::readSamples(fragmentHeader(1, 0, picture), &read));
    QVERIFY(!read.firstIsSync);
}

// A fragment of one picture: the muxer gives its duration and size in the track fragment's
// header and only its flags in the run; a run with nothing per sample takes the movie header's
// defaults for the track.
void TestMp4FragmentEdit::takesWhatTheRunLeavesOut()
{
    const QByteArray mfhd = box("mfhd", be32(0) + be32(9));
    const QByteArray tfdt = box("tfdt", be32(0) + be32(3000));
    const QByteArray inHeader
        = box("moof",
              mfhd
                  + box("traf",
                        box("tfhd", be32(0x18) + be32(1) + be32(3000) + be32(777)) + tfdt
                            + box("trun", be32(0x000005) + be32(1) + be32(0) + be32(0x02000000))));
    Mp4FragmentEdit::Samples read;
    QVERIFY(Mp4FragmentEdit::readSamples(inHeader, &read));
    QCOMPARE(read.durations, (QList<quint32> {3000}));
    QCOMPARE(read.sizes, (QList<quint32> {777}));
    QVERIFY(read.firstIsSync);

    const QByteArray bare = box("moof",
                                mfhd
                                    + box("traf",
                                          box("tfhd", be32(0) + be32(2)) + tfdt
                                              + box("trun", be32(0x000001) + be32(2) + be32(0))));
    QVERIFY(!Mp4FragmentEdit::readSamples(bare, &read)); // nothing tells the sizes
    Mp4Boxes::TrackDefaults defaults;
    defaults.trackId = 2;
    defaults.sampleDuration = 1152;
    defaults.sampleSize = 418;
    defaults.sampleFlags = 0x02000000;
    QVERIFY(Mp4FragmentEdit::readSamples(bare, &read, {defaults}));
    QCOMPARE(read.durations, (QList<quint32> {1152, 1152}));
    QCOMPARE(read.sizes, (QList<quint32> {418, 418}));
    QVERIFY(read.firstIsSync);
    Mp4FragmentEdit::Cut cut;
    QVERIFY(Mp4FragmentEdit::cutFragment(bare, QByteArray(836, 'x'), 1, &cut, {defaults}));
}

void TestMp4FragmentEdit::movesBackToTheStart_data()
{
    QTest::addColumn<int>("tfdtVersion");
    QTest::addColumn<quint64>("time");
    QTest::addColumn<quint64>("shift");
    QTest::addColumn<bool>("moved");
    QTest::newRow("64-bit time") << 1 << quint64(0x1'0000'0010) << quint64(0x10) << true;
    QTest::newRow("32-bit time") << 0 << quint64(90000 * 3600) << quint64(90000 * 3599) << true;
    QTest::newRow("to zero") << 1 << quint64(5000) << quint64(5000) << true;
    QTest::newRow("would start before zero") << 1 << quint64(5000) << quint64(5001) << false;
}

void TestMp4FragmentEdit::movesBackToTheStart()
{
    QFETCH(int, tfdtVersion);
    QFETCH(quint64, time);
    QFETCH(quint64, shift);
    QFETCH(bool, moved);
    const QList<Sample> samples {{3000, 100, true}, {3000, 50, false}};
    const QByteArray original = fragmentHeader(1, time, samples, tfdtVersion, 40);
    QByteArray moof = original;
    QCOMPARE(Mp4FragmentEdit::moveBack(moof, shift, 3), moved);
    QCOMPARE(moof.size(), original.size());
    Mp4FragmentEdit::Samples read;
    QVERIFY(Mp4FragmentEdit::readSamples(moof, &read));
    QCOMPARE(read.decodeTime, moved ? time - shift : time);
    QCOMPARE(read.sizes, (QList<quint32> {100, 50}));
    const int mfhdAt = int(moof.indexOf("mfhd")) - 4;
    QCOMPARE(Mp4Boxes::readBe32(reinterpret_cast<const quint8 *>(moof.constData()) + mfhdAt + 12),
             moved ? 3u : 40u);
}

void TestMp4FragmentEdit::cutsAtASample_data()
{
    QTest::addColumn<int>("keep");
    QTest::newRow("after the first") << 1;
    QTest::newRow("in the middle") << 2;
    QTest::newRow("before the last") << 3;
}

void TestMp4FragmentEdit::cutsAtASample()
{
    QFETCH(int, keep);
    const QList<Sample> samples {
        {1152, 300, true}, {1152, 310, true}, {1152, 290, true}, {1151, 305, true}};
    const quint64 start = 441000;
    const QByteArray moof = fragmentHeader(2, start, samples);
    const QByteArray payload = payloadFor(samples);
    Mp4FragmentEdit::Cut cut;
    QVERIFY(Mp4FragmentEdit::cutFragment(moof, payload, keep, &cut));

    Mp4FragmentEdit::Samples first;
    Mp4FragmentEdit::Samples second;
    QByteArray firstData;
    QByteArray secondData;
    QVERIFY(readWhole(cut.first, &first, &firstData));
    QVERIFY(readWhole(cut.second, &second, &secondData));
    QCOMPARE(first.trackId, 2u);
    QCOMPARE(second.trackId, 2u);
    QCOMPARE(first.durations.size(), keep);
    QCOMPARE(second.durations.size(), samples.size() - keep);
    // The second starts where the first ends; together they hold every sample once.
    QCOMPARE(first.decodeTime, start);
    QCOMPARE(second.decodeTime, start + first.duration());
    QCOMPARE(first.duration() + second.duration(), quint64(1152 * 3 + 1151));
    QCOMPARE(firstData + secondData, payload);
    QCOMPARE(firstData.size(), int(std::accumulate(first.sizes.cbegin(), first.sizes.cend(), 0u)));
    QVERIFY(second.firstIsSync);
}

void TestMp4FragmentEdit::refusesWhatItCannotCut()
{
    const QList<Sample> samples {{1152, 300, true}, {1152, 310, true}};
    const QByteArray moof = fragmentHeader(2, 0, samples);
    Mp4FragmentEdit::Cut cut;
    QVERIFY(!Mp4FragmentEdit::cutFragment(moof, payloadFor(samples), 0, &cut));
    QVERIFY(!Mp4FragmentEdit::cutFragment(moof, payloadFor(samples), 2, &cut));
    QVERIFY(!Mp4FragmentEdit::cutFragment(moof, payloadFor(samples).chopped(1), 1, &cut));
    // Two track fragments in one header: not the muxer's layout.
    QByteArray two = moof;
    const int trafAt = int(two.indexOf("traf")) - 4;
    const QByteArray traf = two.mid(trafAt);
    two += traf;
    Mp4Boxes::writeBe32(reinterpret_cast<quint8 *>(two.data()), quint32(two.size()));
    Mp4FragmentEdit::Samples read;
    QVERIFY(!Mp4FragmentEdit::readSamples(two, &read));
    QVERIFY(!Mp4FragmentEdit::cutFragment(two, payloadFor(samples), 1, &cut));
}

QTEST_APPLESS_MAIN(TestMp4FragmentEdit)
#include "tst_mp4fragmentedit.moc"

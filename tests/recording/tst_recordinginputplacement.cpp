// The pure parts of a recording's queued inputs: how many pictures a lagging input holds before
// it leaves pictures out, by count and by their time on the way to the muxer, and where sound
// goes over pauses. Times in ms for the tables,
// nanoseconds for the code.
#include "picturebacklogbound.h"
#include "soundplacement.h"

#include <QTest>

namespace {
constexpr quint64 ms = 1000000;
constexpr qint64 none = -1; // in the tables: SoundPlacement::none
quint64 nsOf(qint64 msOrNone)
{
    return msOrNone < 0 ? SoundPlacement::none : quint64(msOrNone) * ms;
}
} // namespace

class TestRecordingInputPlacement : public QObject
{
    Q_OBJECT

private slots:
    void picturesHeld_data();
    void picturesHeld();
    void pictureTimeBound_data();
    void pictureTimeBound();
    void paceFollowsTheMuxer();
    void soundPlaced_data();
    void soundPlaced();
    void missingSound_data();
    void missingSound();
};

void TestRecordingInputPlacement::picturesHeld_data()
{
    QTest::addColumn<qint64>("frameNs"); // 0: unknown rate
    QTest::addColumn<int>("queued");
    QTest::addColumn<qint64>("queuedBytes");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("taken");
    const qint64 vga = 640 * 480 * 2;
    const qint64 uhd = 3840 * 2160 * 2;
    QTest::newRow("empty queue") << qint64(33333333) << 0 << qint64(0) << vga << true;
    QTest::newRow("under a second at 30 fps") << qint64(33333333) << 29 << 29 * vga << vga << true;
    QTest::newRow("a second at 30 fps") << qint64(33333333) << 30 << 30 * vga << vga << false;
    QTest::newRow("slow camera keeps four") << qint64(500000000) << 3 << 3 * vga << vga << true;
    QTest::newRow("slow camera, four held") << qint64(500000000) << 4 << 4 * vga << vga << false;
    QTest::newRow("unknown rate, 29 held") << qint64(0) << 29 << 29 * vga << vga << true;
    QTest::newRow("unknown rate, 30 held") << qint64(0) << 30 << 30 * vga << vga << false;
    QTest::newRow("4K memory bound") << qint64(33333333) << 16 << 16 * uhd << uhd << false;
    QTest::newRow("4K under the memory bound") << qint64(33333333) << 15 << 15 * uhd << uhd << true;
    QTest::newRow("huge picture to an empty queue")
        << qint64(33333333) << 0 << qint64(0) << qint64(512) * 1024 * 1024 << true;
}

void TestRecordingInputPlacement::picturesHeld()
{
    QFETCH(qint64, frameNs);
    QFETCH(int, queued);
    QFETCH(qint64, queuedBytes);
    QFETCH(qint64, size);
    QFETCH(bool, taken);
    PictureBacklogBound bound;
    bound.setPictureDuration(quint64(frameNs));
    QCOMPARE(bound.takes(std::size_t(queued), quint64(queuedBytes), quint64(size), 0,
                         PictureBacklogBound::Clock::now()),
             taken);
}

void TestRecordingInputPlacement::pictureTimeBound_data()
{
    // The camera at 30 fps; the muxer gets a picture every `paceMs` while others wait. The
    // pictures taken are followed to the muxer until the first one reaches it, then `onTheirWay`
    // pictures are taken without reaching it, the newest `takenMsAgo` ago, and one comes.
    QTest::addColumn<int>("paceMs");
    QTest::addColumn<int>("onTheirWay");
    QTest::addColumn<int>("queued"); // of those, still in the input's queue
    QTest::addColumn<int>("takenMsAgo");
    QTest::addColumn<bool>("taken");
    QTest::newRow("keeping up") << 20 << 2 << 1 << 0 << true;
    QTest::newRow("pace within the aim") << 60 << 3 << 2 << 0 << true; // 4 x 60 ms
    QTest::newRow("pace over the aim") << 60 << 4 << 3 << 0 << false; // 5 x 60 ms
    // The picture that comes 12 frames (400 ms) after the oldest on its way: over the 350 ms
    // span whatever the pace.
    QTest::newRow("span over the bound") << 1 << 12 << 11 << 0 << false;
    QTest::newRow("span within the bound") << 1 << 10 << 9 << 0 << true;
    // Nothing waits in the input's queue: taken, however slow the muxer.
    QTest::newRow("empty queue") << 300 << 4 << 0 << 0 << true;
    // Pictures taken over a second ago no longer count as on their way.
    QTest::newRow("lost on the way") << 300 << 4 << 3 << 1100 << true;
}

void TestRecordingInputPlacement::pictureTimeBound()
{
    QFETCH(int, paceMs);
    QFETCH(int, onTheirWay);
    QFETCH(int, queued);
    QFETCH(int, takenMsAgo);
    QFETCH(bool, taken);
    using namespace std::chrono;
    constexpr quint64 frame = 33333333;
    PictureBacklogBound bound;
    bound.setLimits({250, 350});
    bound.setPictureDuration(frame);
    bound.watchMuxer();
    PictureBacklogBound::Clock::time_point t {};
    // Two pictures reach the muxer, the second `paceMs` after the first with one behind it.
    bound.pictureTaken(0, t);
    bound.pictureTaken(frame, t);
    bound.pictureTaken(2 * frame, t);
    bound.pictureMuxed(0, t);
    t += milliseconds(paceMs);
    bound.pictureMuxed(frame, t);
    bound.pictureMuxed(2 * frame, t + milliseconds(paceMs)); // its pace kept: none behind it
    t += milliseconds(paceMs);
    QCOMPARE(bound.onItsWay(), std::size_t(0));
    quint64 start = 3 * frame;
    for (int i = 0; i < onTheirWay; ++i, start += frame)
        bound.pictureTaken(start, t);
    QCOMPARE(bound.onItsWay(), std::size_t(onTheirWay));
    t += milliseconds(takenMsAgo);
    QCOMPARE(bound.takes(std::size_t(queued), 0, 1, start, t), taken);
}

void TestRecordingInputPlacement::paceFollowsTheMuxer()
{
    // A pace learnt while the encoder started slowly does not hold once pictures reach the
    // muxer faster with none waiting behind them.
    using namespace std::chrono;
    constexpr quint64 frame = 33333333;
    PictureBacklogBound bound;
    bound.setLimits({250, 350});
    bound.watchMuxer();
    PictureBacklogBound::Clock::time_point t {};
    for (int i = 0; i < 3; ++i)
        bound.pictureTaken(quint64(i) * frame, t);
    bound.pictureMuxed(0, t);
    t += milliseconds(400);
    bound.pictureMuxed(frame, t);
    QCOMPARE(bound.paceNs(), qint64(400) * qint64(ms));
    t += milliseconds(30);
    bound.pictureMuxed(2 * frame, t);
    QCOMPARE(bound.paceNs(), qint64(30) * qint64(ms));
}

void TestRecordingInputPlacement::soundPlaced_data()
{
    QTest::addColumn<qint64>("qtPtsMs");
    QTest::addColumn<qint64>("arrivedMs");
    QTest::addColumn<qint64>("pictureShiftMs");
    QTest::addColumn<qint64>("segmentStartMs");
    QTest::addColumn<qint64>("ptsNs"); // expected, without the codec delay taken off yet
    QTest::addColumn<bool>("lessDelay");
    // No pause: Qt's stamp, the codec delay taken off.
    QTest::newRow("no pause") << qint64(5000) << qint64(5000) << none << qint64(0)
                              << qint64(5000) * qint64(ms) << true;
    // After a pause Qt moved the sound 2040 ms, the pictures 2000 ms: the pictures' shift.
    QTest::newRow("pictures' shift") << qint64(2960) << qint64(5000) << qint64(2000) << qint64(0)
                                     << qint64(3000) * qint64(ms) << true;
    QTest::newRow("pictures not resumed")
        << qint64(2960) << qint64(5000) << none << qint64(0) << qint64(2960) * qint64(ms) << true;
    QTest::newRow("shift beyond the arrival") << qint64(2960) << qint64(1000) << qint64(2000)
                                              << qint64(0) << qint64(2960) * qint64(ms) << true;
    // At the segment's start the delay is not taken off (it would go before the start).
    QTest::newRow("at the segment start")
        << qint64(10) << qint64(10) << none << qint64(0) << qint64(10) * qint64(ms) << false;
    QTest::newRow("unknown stamp")
        << none << none << none << qint64(0) << qint64(SoundPlacement::none) << false;
}

void TestRecordingInputPlacement::soundPlaced()
{
    QFETCH(qint64, qtPtsMs);
    QFETCH(qint64, arrivedMs);
    QFETCH(qint64, pictureShiftMs);
    QFETCH(qint64, segmentStartMs);
    QFETCH(qint64, ptsNs);
    QFETCH(bool, lessDelay);
    const SoundPlacement::Placed placed = SoundPlacement::place(
        nsOf(qtPtsMs), nsOf(arrivedMs), nsOf(pictureShiftMs), nsOf(segmentStartMs));
    const quint64 expected
        = lessDelay ? quint64(ptsNs) - SoundPlacement::codecDelay : quint64(ptsNs);
    QCOMPARE(placed.pts, expected);
    // How much earlier it goes than it came (none where it would go later).
    const bool earlier = arrivedMs >= 0 && ptsNs >= 0 && nsOf(arrivedMs) >= expected;
    QCOMPARE(placed.shift, earlier ? nsOf(arrivedMs) - expected : quint64(0));
}

void TestRecordingInputPlacement::missingSound_data()
{
    // The missing span is [1000, 1100) ms once moved 500 ms earlier; sound up to `until` is in.
    QTest::addColumn<qint64>("atMs");
    QTest::addColumn<qint64>("lengthMs");
    QTest::addColumn<qint64>("untilMs");
    QTest::addColumn<bool>("used");
    QTest::addColumn<qint64>("placedMs");
    QTest::addColumn<qint64>("cutStartMs");
    QTest::addColumn<qint64>("cutEndMs");
    QTest::newRow("inside") << qint64(1520) << qint64(20) << qint64(1000) << true << qint64(1020)
                            << qint64(0) << qint64(0);
    QTest::newRow("before the span") << qint64(1460) << qint64(20) << qint64(1000) << false
                                     << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("after the span") << qint64(1600) << qint64(20) << qint64(1000) << false
                                    << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("across the start") << qint64(1490) << qint64(20) << qint64(1000) << true
                                      << qint64(990) << qint64(10) << qint64(0);
    QTest::newRow("across the end") << qint64(1590) << qint64(20) << qint64(1000) << true
                                    << qint64(1090) << qint64(0) << qint64(10);
    QTest::newRow("partly pushed already") << qint64(1520) << qint64(20) << qint64(1030) << true
                                           << qint64(1020) << qint64(10) << qint64(0);
    QTest::newRow("pushed already") << qint64(1520) << qint64(20) << qint64(1040) << false
                                    << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("came before the shift") << qint64(400) << qint64(20) << qint64(1000) << false
                                           << qint64(0) << qint64(0) << qint64(0);
}

void TestRecordingInputPlacement::missingSound()
{
    QFETCH(qint64, atMs);
    QFETCH(qint64, lengthMs);
    QFETCH(qint64, untilMs);
    QFETCH(bool, used);
    QFETCH(qint64, placedMs);
    QFETCH(qint64, cutStartMs);
    QFETCH(qint64, cutEndMs);
    const SoundPlacement::MissingPart part = SoundPlacement::missingPart(
        nsOf(atMs), nsOf(lengthMs), 500 * ms, nsOf(untilMs), 1000 * ms, 100 * ms);
    QCOMPARE(part.used, used);
    if (!used)
        return;
    QCOMPARE(part.placed, nsOf(placedMs));
    QCOMPARE(part.cutStart, nsOf(cutStartMs));
    QCOMPARE(part.cutEnd, nsOf(cutEndMs));
}

QTEST_APPLESS_MAIN(TestRecordingInputPlacement)
#include "tst_recordinginputplacement.moc"

// The sound of a recording placed against its pictures: cut to the span of the pictures, gaps
// filled with silence, so both tracks start and end together. Times in ms for the table,
// nanoseconds for the class.
#include "recordingbranchtiming.h"

#include <QTest>

namespace {
constexpr quint64 ms = 1000000;
constexpr quint64 frame = 33333333; // 30 fps
} // namespace

using Spans = QList<QPair<int, int>>; // sounds [start, end), ms

class TestRecordingBranchTiming : public QObject
{
    Q_OBJECT

private slots:
    void placesSound_data();
    void placesSound();
    void waitsForPictures();
    void fillsTheEnd();
};

void TestRecordingBranchTiming::placesSound_data()
{
    // Pictures from 1000 ms; each row's sounds come in order, the last one is checked.
    QTest::addColumn<Spans>("sounds");
    QTest::addColumn<int>("picturesEndMs"); // -1: not ended
    QTest::addColumn<bool>("drop");
    QTest::addColumn<int>("silenceBeforeMs");
    QTest::addColumn<int>("trimStartMs");
    QTest::addColumn<int>("trimEndMs");
    QTest::newRow("before the first picture") << Spans {{900, 980}} << -1 << true << 0 << 0 << 0;
    QTest::newRow("across the first picture") << Spans {{980, 1020}} << -1 << false << 0 << 20 << 0;
    QTest::newRow("after the first picture") << Spans {{1040, 1080}} << -1 << false << 40 << 0 << 0;
    QTest::newRow("within the tolerance") << Spans {{1001, 1040}} << -1 << false << 0 << 0 << 0;
    QTest::newRow("a dropout") << Spans {{1000, 1020}, {1100, 1120}} << -1 << false << 80 << 0 << 0;
    QTest::newRow("an overlap") << Spans {{1000, 1040}, {1030, 1060}} << -1 << false << 0 << 10
                                << 0;
    QTest::newRow("across the last picture")
        << Spans {{1000, 2000}, {2000, 2040}} << 2010 << false << 0 << 0 << 30;
    QTest::newRow("after the last picture")
        << Spans {{1000, 2000}, {2020, 2040}} << 2010 << true << 0 << 0 << 0;
}

void TestRecordingBranchTiming::placesSound()
{
    QFETCH(Spans, sounds);
    QFETCH(int, picturesEndMs);
    QFETCH(bool, drop);
    QFETCH(int, silenceBeforeMs);
    QFETCH(int, trimStartMs);
    QFETCH(int, trimEndMs);
    RecordingBranchTiming timing;
    timing.expectPictures();
    timing.pictureTaken(1000 * ms, 1000 * ms + frame);
    if (picturesEndMs >= 0) {
        timing.pictureTaken(quint64(picturesEndMs) * ms - frame, quint64(picturesEndMs) * ms);
        timing.picturesEnded();
    }
    RecordingBranchTiming::SoundPlan plan;
    for (const auto &[start, end] : std::as_const(sounds))
        plan = timing.placeSound(quint64(start) * ms, quint64(end) * ms);
    QCOMPARE(plan.drop, drop);
    if (drop)
        return;
    QCOMPARE(plan.silenceBefore, quint64(silenceBeforeMs) * ms);
    QCOMPARE(plan.trimStart, quint64(trimStartMs) * ms);
    QCOMPARE(plan.trimEnd, quint64(trimEndMs) * ms);
}

void TestRecordingBranchTiming::waitsForPictures()
{
    RecordingBranchTiming alone;
    QVERIFY(alone.soundReady(5000 * ms)); // no pictures to wait for
    const RecordingBranchTiming::SoundPlan asIs = alone.placeSound(100 * ms, 140 * ms);
    QVERIFY(!asIs.drop && asIs.silenceBefore == 0 && asIs.trimStart == 0);

    RecordingBranchTiming timing;
    timing.expectPictures();
    QVERIFY(!timing.soundReady(1040 * ms)); // no picture yet
    timing.pictureTaken(1000 * ms, 1000 * ms + frame);
    QVERIFY(timing.soundReady(1030 * ms));
    QVERIFY(!timing.soundReady(1040 * ms)); // past the pictures taken so far
    timing.pictureTaken(1000 * ms + frame, 1000 * ms + 2 * frame);
    QVERIFY(timing.soundReady(1040 * ms));
    timing.picturesEnded();
    QVERIFY(timing.soundReady(9000 * ms));

    RecordingBranchTiming stalled;
    stalled.expectPictures();
    QVERIFY(!stalled.soundReady(1040 * ms));
    stalled.stopWaitingForPictures();
    QVERIFY(stalled.soundReady(1040 * ms));
    QVERIFY(!stalled.placeSound(1000 * ms, 1040 * ms).drop); // goes on alone
    stalled.picturesEnded();
    QVERIFY(!stalled.placeSound(1040 * ms, 1080 * ms).drop);

    // Stopped before the camera's first picture: the sound held back goes with nothing.
    RecordingBranchTiming unstarted;
    unstarted.expectPictures();
    unstarted.picturesEnded();
    QVERIFY(unstarted.soundReady(1040 * ms));
    QVERIFY(unstarted.placeSound(1000 * ms, 1040 * ms).drop);
    QCOMPARE(unstarted.silenceAtEnd(), quint64(0));
}

void TestRecordingBranchTiming::fillsTheEnd()
{
    RecordingBranchTiming timing;
    timing.expectPictures();
    timing.pictureTaken(1000 * ms, 1000 * ms + frame);
    timing.placeSound(1000 * ms, 1500 * ms);
    QCOMPARE(timing.silenceAtEnd(), quint64(0)); // the pictures go on
    timing.pictureTaken(1966 * ms, 2000 * ms);
    timing.picturesEnded();
    QCOMPARE(timing.silenceAtEnd(), 500 * ms); // the microphone stopped at 1500 ms
    timing.placeSound(1500 * ms, 1999 * ms);
    QCOMPARE(timing.silenceAtEnd(), quint64(0)); // within the tolerance
}

QTEST_APPLESS_MAIN(TestRecordingBranchTiming)
#include "tst_recordingbranchtiming.moc"

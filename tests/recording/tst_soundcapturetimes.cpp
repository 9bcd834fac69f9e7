// A microphone's sound stamped by its capture time: 10 ms segments (48 kHz) read with jitter, late
// on a busy machine, behind a device's latency, from a drifting device clock or after a jump, and
// the stamps given against their true capture times.
#include "soundcapturetimes.h"

#include <QRandomGenerator>
#include <QTest>

namespace {
constexpr int rate = 48000;
constexpr quint64 frames = 480; // 10 ms
constexpr qint64 ms = 1000000;
constexpr qint64 segment = 10 * ms;
constexpr qint64 start = 5000 * ms; // clock time of the first frame
} // namespace

class TestSoundCaptureTimes : public QObject
{
    Q_OBJECT

private slots:
    void followsTheCaptureTime_data();
    void followsTheCaptureTime();
    void restartsAfterAPause();
};

void TestSoundCaptureTimes::followsTheCaptureTime_data()
{
    QTest::addColumn<int>("segments");
    QTest::addColumn<int>("jitterMs"); // each read off by up to this, either way
    QTest::addColumn<int>("lateMs"); // a third of the reads late by up to this (a busy machine)
    QTest::addColumn<int>("firstLateMs"); // the first read late by this
    QTest::addColumn<int>("deviceMs"); // held by the device before it can be read, and reported
    QTest::addColumn<int>("overstatedMs"); // the latency reported, over the truth by up to this
    QTest::addColumn<double>("driftPpm"); // the device's clock runs fast by this
    QTest::addColumn<int>("jumpAt"); // from this segment on the sound comes this much later
    QTest::addColumn<int>("jumpMs");
    QTest::addColumn<int>("maxErrorMs"); // stamps against the true capture time, once settled
    QTest::addColumn<int>("maxMoves"); // stamps not continuous with the one before, at most

    QTest::newRow("steady") << 1000 << 0 << 0 << 0 << 0 << 0 << 0.0 << -1 << 0 << 0 << 0;
    QTest::newRow("jitter") << 6000 << 3 << 0 << 0 << 0 << 0 << 0.0 << -1 << 0 << 4 << 0;
    QTest::newRow("busy machine") << 6000 << 1 << 15 << 0 << 0 << 5 << 0.0 << -1 << 0 << 3 << 0;
    QTest::newRow("late first read") << 1000 << 1 << 0 << 45 << 0 << 0 << 0.0 << -1 << 0 << 2 << 1;
    QTest::newRow("device latency") << 2000 << 1 << 5 << 0 << 40 << 3 << 0.0 << -1 << 0 << 3 << 0;
    QTest::newRow("drifting device")
        << 60000 << 2 << 0 << 0 << 0 << 0 << 100.0 << -1 << 0 << 22 << 4;
    QTest::newRow("sound lost in the server")
        << 2000 << 1 << 0 << 0 << 0 << 0 << 0.0 << 500 << 200 << 2 << 1;
}

void TestSoundCaptureTimes::followsTheCaptureTime()
{
    QFETCH(int, segments);
    QFETCH(int, jitterMs);
    QFETCH(int, lateMs);
    QFETCH(int, firstLateMs);
    QFETCH(int, deviceMs);
    QFETCH(int, overstatedMs);
    QFETCH(double, driftPpm);
    QFETCH(int, jumpAt);
    QFETCH(int, jumpMs);
    QFETCH(int, maxErrorMs);
    QFETCH(int, maxMoves);

    QRandomGenerator random(7);
    const auto upTo = [&random](int maxMs) {
        return random.bounded(maxMs * 1000 + 1) * 1000;
    };
    SoundCaptureTimes times(rate);
    qint64 previousEnd = -1;
    int moves = 0;
    qint64 worst = 0;
    for (int i = 0; i < segments; ++i) {
        // A device that runs fast captures each of its segments in less of the clock's time.
        qint64 truth = start + qint64(double(i) * segment / (1.0 + driftPpm * 1e-6));
        if (jumpAt >= 0 && i >= jumpAt)
            truth += jumpMs * ms;
        qint64 readAt = truth + segment + deviceMs * ms;
        qint64 latency = deviceMs * ms;
        if (jitterMs > 0)
            readAt += random.bounded(-jitterMs * 1000, jitterMs * 1000 + 1) * 1000;
        if (lateMs > 0 && random.bounded(3) == 0)
            readAt += upTo(lateMs);
        if (i == 0)
            readAt += firstLateMs * ms;
        if (overstatedMs > 0)
            latency += upTo(overstatedMs);
        const qint64 placed = qint64(times.place(frames, quint64(readAt), quint64(latency)));
        if (previousEnd >= 0 && placed != previousEnd) {
            ++moves;
            QCOMPARE(times.lastMove(), placed - previousEnd);
        } else {
            QCOMPARE(times.lastMove(), 0);
        }
        previousEnd = placed + segment;
        // Settled: two windows of segments since the start or a jump.
        const int since = jumpAt >= 0 && i >= jumpAt ? i - jumpAt : i;
        if (since >= int(2 * SoundCaptureTimes::window))
            worst = std::max(worst, qAbs(placed - truth));
    }
    qInfo() << "worst" << worst / double(ms) << "ms off, moved" << moves << "times";
    QVERIFY2(worst <= maxErrorMs * ms, qPrintable(QString::number(worst / double(ms))));
    QVERIFY2(moves <= maxMoves, qPrintable(QString::number(moves)));
}

void TestSoundCaptureTimes::restartsAfterAPause()
{
    SoundCaptureTimes times(rate);
    const auto readAt = [](qint64 captured) {
        return quint64(captured + segment);
    };
    for (int i = 0; i < 100; ++i)
        QCOMPARE(qint64(times.place(frames, readAt(start + i * segment), 0)), start + i * segment);
    // Paused for 3 s: the next segment is stamped by its own timing, not counted on.
    times.restart();
    const qint64 resumed = start + 4000 * ms;
    QCOMPARE(qint64(times.place(frames, readAt(resumed), 0)), resumed);
    QCOMPARE(qint64(times.place(frames, readAt(resumed + segment + 2 * ms), 0)), resumed + segment);
}

QTEST_GUILESS_MAIN(TestSoundCaptureTimes)
#include "tst_soundcapturetimes.moc"

/*
 * Steps two waiting animations by hand and compares what they show with the full expected
 * sequence: the grey level of the waiting screen's text and the frame number of an AnimationLabel.
 * The counted cases call update() or step() in a loop that never returns to the event loop, so a
 * started timer cannot slip in extra ticks. waitingScreenTimerDrives() and labelHideWhenStopped()
 * do the opposite and let the real timers run, waiting for a change and not for an exact count.
 */
#include "animationlabel.h"
#include "waitingforcamerawidget.h"

#include <QtTest>
#include <QtWidgets>

namespace {
// Reads the level out of the message's own markup, the first six-digit lower-case colour in it.
// Without a match the result is empty, so a comparison with a level fails.
QString greyOf(const WaitingForCameraWidget &w)
{
    static const QRegularExpression colour(QStringLiteral("color: #([0-9a-f]{6});"));
    const QRegularExpressionMatch m = colour.match(w.messageText());
    return m.hasMatch() ? m.captured(1) : QString();
}

// A grey has three equal channels, so one channel is written three times: 192 is c0 and gives
// c0c0c0. Levels below 16 would give only one digit per channel; the cases stay between 62 and
// 192.
QString hex(int level)
{
    return QString::number(level, 16).repeated(3);
}
} // namespace

class TestWaitingAnimation : public QObject
{
    Q_OBJECT
private slots:
    void waitingScreenAtConstruction();
    void waitingScreenFullCycle();
    void waitingScreenStopStart();
    void waitingScreenTimerDrives();

    void labelCyclesThroughAllFrames();
    void labelClimbsToEndFrame();
    void labelEndFrameZeroRests();
    void labelRestartsFromFrameZero();
    void labelHideWhenStopped();
    void labelWithoutFrames();
};

void TestWaitingAnimation::waitingScreenAtConstruction()
{
    WaitingForCameraWidget w;
    QCOMPARE(greyOf(w), QStringLiteral("c0c0c0"));
    QVERIFY(!w.isRunning());
    QVERIFY(w.messageText().contains(QStringLiteral("Please connect Tarnovex cameras.")));
    auto *picture = w.findChild<QLabel *>(QStringLiteral("SignalImageLabel"));
    QVERIFY(picture);
    QCOMPARE(picture->pixmap().size(), QSize(340, 79));
    auto *message = w.findChild<QLabel *>(QStringLiteral("WaitingForCameraMessage"));
    QVERIFY(message);
    // The colour is part of the text's markup, so the label has to treat it as rich text.
    QCOMPARE(message->textFormat(), Qt::RichText);
}

void TestWaitingAnimation::waitingScreenFullCycle()
{
    WaitingForCameraWidget w;
    w.start();
    // 192 down to 62 and back up, in steps of 10: 26 ticks for a whole breath.
    QStringList expected;
    // 13 levels going down. The lowest, 62, appears once, since the way up begins at 72.
    for (int level = 182; level >= 62; level -= 10)
        expected << hex(level);
    for (int level = 72; level <= 192; level += 10)
        expected << hex(level);
    expected << hex(182) << hex(172); // and on into the next breath
    QStringList seen;
    for (int tick = 0; tick < expected.size(); ++tick) {
        w.update();
        seen << greyOf(w);
    }
    QCOMPARE(seen, expected);
    // Index 12 is the 13th tick: 192 - 13 * 10 = 62, which is 3e.
    QCOMPARE(seen.at(12), QStringLiteral("3e3e3e")); // after 13 ticks
    QCOMPARE(seen.at(25), QStringLiteral("c0c0c0")); // after 26 ticks
}

void TestWaitingAnimation::waitingScreenStopStart()
{
    WaitingForCameraWidget w;
    w.start();
    for (int tick = 0; tick < 17; ++tick) // down to 62, then rising to 102
        w.update();
    QCOMPARE(greyOf(w), hex(102));
    w.stop();
    QVERIFY(!w.isRunning());
    QCOMPARE(greyOf(w), hex(102)); // keeps its last level
    w.start();
    QVERIFY(w.isRunning());
    // Starting again resets the level to the brightest; it does not go on from 102.
    QCOMPARE(greyOf(w), hex(192));
    w.update();
    QCOMPARE(greyOf(w), hex(182)); // darker again, not still rising
}

void TestWaitingAnimation::waitingScreenTimerDrives()
{
    WaitingForCameraWidget w;
    w.start();
    // Two steps of its own timer, each a new level.
    QTRY_VERIFY_WITH_TIMEOUT(greyOf(w) != hex(192), 20000);
    const QString firstStep = greyOf(w);
    // The second change shows that the timer repeats and does not fire just once.
    QTRY_VERIFY_WITH_TIMEOUT(greyOf(w) != firstStep, 20000);
    w.stop();
    const QString frozen = greyOf(w);
    // The event loop runs during this wait, so a timer that was still active would get its chance
    // to change the level.
    QTest::qWait(300);
    QCOMPARE(greyOf(w), frozen);
}

void TestWaitingAnimation::labelCyclesThroughAllFrames()
{
    AnimationLabel label;
    label.loadFrames(QStringLiteral(":/res/Ani/ing"), 24, true);
    QCOMPARE(label.frameCount(), 24);
    // The last argument of loadFrames() makes the label hide while it is not running; start()
    // shows it.
    QVERIFY(label.isHidden());
    label.start();
    // 1000 / 24 in whole milliseconds. With 6 frames it is 1000 / 6 = 166, so one cycle takes
    // about a second whatever the number of frames.
    QCOMPARE(label.interval(), 41);
    QVERIFY(!label.isHidden());
    QCOMPARE(label.shownFrame(), 0);
    QList<int> seen;
    // One tick more than there are frames, to cover the step from 23 back to 0 and the one after
    // it.
    for (int tick = 0; tick < 25; ++tick) {
        label.step();
        seen << label.shownFrame();
    }
    QList<int> expected;
    for (int i = 1; i < 24; ++i)
        expected << i;
    expected << 0 << 1; // frame 01 again after frame 24
    QCOMPARE(seen, expected);
    QVERIFY(!label.pixmap().isNull());
}

void TestWaitingAnimation::labelClimbsToEndFrame()
{
    AnimationLabel label;
    label.loadFrames(QStringLiteral(":/res/Ani/levels"), 6, false);
    label.start();
    QCOMPARE(label.interval(), 166);
    label.stop(); // resting on frame 0
    // The end frame itself is never shown: ticks give 1, 2, 3, and the tick that would show 4 goes
    // to 0 instead and clears endFrame. From then on the label rests.
    label.endFrame = 4;
    QList<int> seen;
    for (int tick = 0; tick < 6; ++tick) {
        label.step();
        seen << label.shownFrame();
    }
    QCOMPARE(seen, (QList<int>{1, 2, 3, 0, 0, 0}));
    QCOMPARE(label.endFrame, 0);
    QCOMPARE(label.frameIndex, 0);
}

void TestWaitingAnimation::labelEndFrameZeroRests()
{
    AnimationLabel label;
    label.loadFrames(QStringLiteral(":/res/Ani/levels"), 6, false);
    // Zero means rest on frame 0, not "no end": a started label whose endFrame is left alone
    // cycles, as in labelCyclesThroughAllFrames().
    label.endFrame = 0;
    for (int tick = 0; tick < 3; ++tick) {
        label.step();
        QCOMPARE(label.shownFrame(), 0);
    }
    // An end beyond the last frame is never reached: the label keeps cycling.
    label.endFrame = 99;
    QList<int> seen;
    for (int tick = 0; tick < 7; ++tick) {
        label.step();
        seen << label.shownFrame();
    }
    QCOMPARE(seen, (QList<int>{1, 2, 3, 4, 5, 0, 1}));
}

void TestWaitingAnimation::labelRestartsFromFrameZero()
{
    AnimationLabel label;
    label.loadFrames(QStringLiteral(":/res/Ani/ing"), 24, true);
    label.start();
    for (int tick = 0; tick < 5; ++tick)
        label.step();
    QCOMPARE(label.shownFrame(), 5);
    // Called while the label is still running, so this is a restart without a stop() in between.
    label.start();
    QCOMPARE(label.shownFrame(), 0);
    QCOMPARE(label.frameIndex, 0);
    QVERIFY(label.isRunning());
    label.step();
    QCOMPARE(label.shownFrame(), 1);
}

void TestWaitingAnimation::labelHideWhenStopped()
{
    // A child is visible only when its parent is, so the labels need a shown parent. The parent
    // also owns and deletes them.
    QWidget parent;
    auto *hiding = new AnimationLabel(&parent);
    hiding->loadFrames(QStringLiteral(":/res/Ani/ing"), 24, true);
    auto *showing = new AnimationLabel(&parent);
    showing->loadFrames(QStringLiteral(":/res/Ani/levels"), 6, false);
    parent.show();
    // Showing a parent shows its children except those hidden explicitly, as this one was when its
    // frames were loaded.
    QVERIFY(!hiding->isVisible());
    QVERIFY(showing->isVisible());
    hiding->toggle(true);
    QVERIFY(hiding->isVisible());
    QVERIFY(hiding->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(hiding->shownFrame() > 0, 20000); // the timer steps it
    hiding->toggle(false);
    QVERIFY(!hiding->isVisible());
    QVERIFY(!hiding->isRunning());
    QCOMPARE(hiding->shownFrame(), 0);
    showing->start();
    showing->stop();
    QVERIFY(showing->isVisible());
    QCOMPARE(showing->shownFrame(), 0);
}

void TestWaitingAnimation::labelWithoutFrames()
{
    // Zero and a negative count both have to end as an empty label, where shownFrame() is -1 and
    // step() changes nothing.
    for (int count : {0, -3}) {
        AnimationLabel label;
        label.loadFrames(QStringLiteral(":/res/Ani/ing"), count, false);
        QCOMPARE(label.frameCount(), 0);
        QCOMPARE(label.shownFrame(), -1);
        label.start();
        // The interval comes from the frame count, so no frames needs a value of its own. It must
        // stay above 0, since a QTimer with interval 0 fires on every pass of the event loop.
        QVERIFY(label.interval() > 0);
        label.step();
        label.endFrame = 3;
        label.step();
        QCOMPARE(label.shownFrame(), -1);
        QCOMPARE(label.frameIndex, 0);
        label.stop();
        QVERIFY(!label.isRunning());
    }
}

QTEST_MAIN(TestWaitingAnimation)
#include "tst_waitinganimation.moc"

// The station state as a table: every action and every control's look in states reached by
// the events a team goes through, and the values the fields and each recording carry.
#include "stationstate.h"

#include <QtTest>

using Action = StationState::Action;
using Page = StationState::Page;
using Recording = StationState::Recording;
using Fields = StationState::Fields;

namespace {

// What the fields hold when a recording starts or a file is opened for review. It differs from
// stored in every value, so a check shows which of the two sets the state kept.
const EntryValues typed {QStringLiteral("case12"), QStringLiteral("Dr. Vale"),
                         QStringLiteral("Anna Brook"), QStringLiteral("St. Mary"),
                         QStringLiteral("left knee\nsecond line")};
// Stands for what the fields show while a file is under review. It is passed with a second review,
// where it must not replace typed.
const EntryValues stored {QStringLiteral("old"), QStringLiteral("Dr. Old"),
                          QStringLiteral("Other Patient"), QStringLiteral("Elsewhere"),
                          QStringLiteral("reviewed")};

// Events by name, as the window reports them.
void apply(StationState &s, const QString &event)
{
    // Each word makes one call on the state. The words stopped, ended and failed are separate
    // calls with different results: after "cam rec", ended leads to Stopped but failed to Ended,
    // and stopped between two parts changes nothing unless a stop was asked for. An unknown word
    // fails the test instead of being skipped.
    if (event == QLatin1String("cam"))
        s.cameraSetUp();
    else if (event == QLatin1String("lost"))
        s.cameraLost();
    else if (event == QLatin1String("img"))
        s.review(Page::Image, QStringLiteral("/r/Image/a.jpg"), typed);
    else if (event == QLatin1String("mov"))
        s.review(Page::Movie, QStringLiteral("/r/Movie/a.mp4"), typed);
    else if (event == QLatin1String("live"))
        s.live();
    else if (event == QLatin1String("edit"))
        s.editStarted();
    else if (event == QLatin1String("save"))
        s.editEnded();
    else if (event == QLatin1String("rec"))
        s.recordingStarted(typed);
    else if (event == QLatin1String("pause"))
        s.paused();
    else if (event == QLatin1String("resume"))
        s.resumed();
    else if (event == QLatin1String("split"))
        s.splitPaused();
    else if (event == QLatin1String("cont"))
        s.splitResumed();
    else if (event == QLatin1String("stop"))
        s.stopRequested();
    else if (event == QLatin1String("stopped"))
        s.recorderStopped();
    else if (event == QLatin1String("ended"))
        s.recordingEnded();
    else if (event == QLatin1String("failed"))
        s.recorderEndedRecording();
    else if (event == QLatin1String("full"))
        s.fullScreenEntered(Qt::WindowMaximized);
    else if (event == QLatin1String("normal"))
        s.fullScreenLeft();
    else if (event == QLatin1String("mute"))
        s.setMuted(true);
    else
        QTest::qFail(qPrintable(QStringLiteral("unknown event ") + event), __FILE__, __LINE__);
}

// Plays the words from left to right on a fresh state: "cam rec pause" calls cameraSetUp,
// recordingStarted(typed) and paused. Empty parts are dropped, so an empty string gives the
// untouched starting state, not an unknown event.
StationState after(const QString &events)
{
    StationState s;
    for (const QString &e : events.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        apply(s, e);
    return s;
}

// One letter a column of the action table, in the order of StationState::Action.
const char actionLetters[] = "STPBNLROZDQGFWEIVMU";
// Indexed by the value of Action, like actionLetters and the action strings of the table. All of
// them must grow in the same place when an action is added, or a failure would be reported under
// the wrong name.
const char *const actionNames[] = {"record start",
                                   "record stop",
                                   "record pause",
                                   "record button",
                                   "snapshot",
                                   "live",
                                   "resolution",
                                   "rotation",
                                   "size limit",
                                   "record device",
                                   "video quality",
                                   "storage path",
                                   "full screen (F9)",
                                   "full screen (Ctrl+Meta+F)",
                                   "leave full screen (Escape)",
                                   "entry edit",
                                   "review edit",
                                   "mute",
                                   "volume"};

// The view: fields enabled, edit button shown, refresh button shown, record look (Idle,
// Recording, Paused, Finishing), record button checked, animation running, time shown.
QString viewText(const StationState::View &v)
{
    // Indexed by the value of recordLook, so the letters must follow the order of its enum. A
    // running recording on the live page gives "...Ryyy": three flags off, look Recording, then
    // button checked, animation running and time shown.
    const char looks[] = "IRPF";
    QString text;
    const auto flag = [&text](bool on) {
        text += on ? QLatin1Char('y') : QLatin1Char('.');
    };
    flag(v.fieldsEnabled);
    flag(v.editButtonShown);
    flag(v.refreshButtonShown);
    text += QLatin1Char(looks[int(v.recordLook)]);
    flag(v.recordButtonChecked);
    flag(v.animationRunning);
    flag(v.timeShown);
    return text;
}

} // namespace

// Drives StationState alone, with no window, camera or recorder, by calling its methods in the
// order events would come. The table checks the actions and the view in many states; the other
// tests check the values kept and the transitions between states.
class TestStationState : public QObject
{
    Q_OBJECT
private slots:
    void table_data();
    void table();
    void entryValuesSetAsideWhileReviewing();
    void recordingKeepsItsValues();
    void setUpWhileReviewingPutsEntryBack();
    void stopBetweenPartsEndsRecording();
    void fullScreenRemembersWindowState();
    void cameraLostDuringRecordingAndReview();
    void deviceChoiceApplies_data();
    void deviceChoiceApplies();
};

void TestStationState::table_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("actions"); // actionLetters' order: y open, . closed
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("recording");

    const int waiting = int(Page::Waiting), live = int(Page::Live), image = int(Page::Image),
              movie = int(Page::Movie);
    const int stopped = int(Recording::Stopped), running = int(Recording::Running),
              paused = int(Recording::Paused), splitting = int(Recording::Splitting),
              finishing = int(Recording::Finishing), ended = int(Recording::Ended);

    //                                               STPBNLROZDQGFWEIVMU
    QTest::newRow("no camera") << ""
                               << "..................y"
                               << "...I..." << waiting << stopped;
    // A stored file can be shown without a camera. Live, the way back, is then the one open
    // action; volume, open on the waiting page, closes.
    QTest::newRow("no camera, image") << "img"
                                      << ".....y............."
                                      << "...I..." << image << stopped;
    // A movie differs from an image in one action and one flag: review edit opens and the edit
    // button is shown.
    QTest::newRow("no camera, movie") << "mov"
                                      << ".....y..........y.."
                                      << ".y.I..." << movie << stopped;
    // Read by place, y at 1, 4, 5, 7 to 14, 16, 18 and 19 opens record start, record button,
    // snapshot, resolution through Ctrl+Meta+F, entry edit, mute and volume. Stop, pause, live,
    // Escape and review edit stay closed.
    QTest::newRow("idle") << "cam"
                          << "y..yy.yyyyyyyy.y.yy"
                          << "y..I..." << live << stopped;
    // Muting closes volume, while mute itself stays open so that it can be undone.
    QTest::newRow("idle, muted") << "cam mute"
                                 << "y..yy.yyyyyyyy.y.y."
                                 << "y..I..." << live << stopped;
    // With a file on show the controls from resolution through record device close, while video
    // quality, storage path and F9 stay open. Ctrl+Meta+F closes although F9 does not.
    QTest::newRow("idle, image") << "cam img"
                                 << ".....y....yyy......"
                                 << "...I..." << image << stopped;
    QTest::newRow("idle, movie") << "cam mov"
                                 << ".....y....yyy...y.."
                                 << ".y.I..." << movie << stopped;
    // Editing changes no action. It shows in the view, where the fields become enabled and the
    // refresh button appears.
    QTest::newRow("idle, movie edited") << "cam mov edit"
                                        << ".....y....yyy...y.."
                                        << "yyyI..." << movie << stopped;
    QTest::newRow("idle, movie saved") << "cam mov edit save"
                                       << ".....y....yyy...y.."
                                       << ".y.I..." << movie << stopped;
    QTest::newRow("idle, image edit refused") << "cam img edit"
                                              << ".....y....yyy......"
                                              << "...I..." << image << stopped;
    QTest::newRow("idle, back live") << "cam mov live"
                                     << "y..yy.yyyyyyyy.y.yy"
                                     << "y..I..." << live << stopped;
    // The fields and entry edit close for the length of the recording, and so do storage path and
    // the controls from resolution through record device. Video quality stays open.
    QTest::newRow("recording") << "cam rec"
                               << ".yyyy.....y.yy...yy"
                               << "...Ryyy" << live << running;
    // The actions are those of a running recording. The look changes to P and the animation stops,
    // with the button still checked and the time still shown.
    QTest::newRow("paused") << "cam rec pause"
                            << ".yyyy.....y.yy...yy"
                            << "...Py.y" << live << paused;
    QTest::newRow("resumed") << "cam rec pause resume"
                             << ".yyyy.....y.yy...yy"
                             << "...Ryyy" << live << running;
    // The view looks as if the recording went on without a break. Pause closes, while stop stays
    // open, so the user can still end the recording here.
    QTest::newRow("between parts") << "cam rec split"
                                   << ".y.yy.....y.yy...yy"
                                   << "...Ryyy" << live << splitting;
    QTest::newRow("next part") << "cam rec split cont"
                               << ".yyyy.....y.yy...yy"
                               << "...Ryyy" << live << running;
    // After a stop request record start and the record button stay closed until recorderStopped
    // arrives, so no new recording begins while the old one is being finished. The time stays
    // shown.
    QTest::newRow("finishing") << "cam rec stop"
                               << "....y.....y.yy...yy"
                               << "...F..y" << live << finishing;
    QTest::newRow("finished") << "cam rec stop stopped"
                              << "y..yy.yyyyyyyy.y.yy"
                              << "y..I..." << live << stopped;
    QTest::newRow("finishing after pause") << "cam rec pause stop"
                                           << "....y.....y.yy...yy"
                                           << "...F..y" << live << finishing;
    QTest::newRow("finishing between parts") << "cam rec split stop"
                                             << "....y.....y.yy...yy"
                                             << "...F..y" << live << finishing;
    // Here a stop was asked for first, so recorderStopped ends the recording; without the request
    // it would stay between parts.
    QTest::newRow("stopped between parts") << "cam rec split stop stopped"
                                           << "y..yy.yyyyyyyy.y.yy"
                                           << "y..I..." << live << stopped;
    QTest::newRow("ended by the recorder") << "cam rec ended"
                                           << "y..yy.yyyyyyyy.y.yy"
                                           << "y..I..." << live << stopped;
    // Ended by the recorder (an error, a pulled camera): nothing starts until the user is told.
    QTest::newRow("ended by the recorder, not told") << "cam rec failed"
                                                     << "....y.....y.yy...yy"
                                                     << "...F..y" << live << ended;
    QTest::newRow("ended by the recorder, paused") << "cam rec pause failed"
                                                   << "....y.....y.yy...yy"
                                                   << "...F..y" << live << ended;
    QTest::newRow("ended by the recorder, between parts") << "cam rec split failed"
                                                          << "....y.....y.yy...yy"
                                                          << "...F..y" << live << ended;
    // A second failure report changes nothing. It is recordingEnded that takes Ended to Stopped
    // and opens record start again.
    QTest::newRow("ended by the recorder, told") << "cam rec failed failed ended"
                                                 << "y..yy.yyyyyyyy.y.yy"
                                                 << "y..I..." << live << stopped;
    QTest::newRow("ended by the recorder, camera lost") << "cam rec failed lost"
                                                        << "..................y"
                                                        << "...I..." << waiting << stopped;
    // A stop already asked for wins over the failure: the state stays Finishing and does not
    // become Ended.
    QTest::newRow("failing while finishing") << "cam rec stop failed"
                                             << "....y.....y.yy...yy"
                                             << "...F..y" << live << finishing;
    QTest::newRow("failing while idle") << "cam failed"
                                        << "y..yy.yyyyyyyy.y.yy"
                                        << "y..I..." << live << stopped;
    // Reviewing does not disturb the recording: stop, pause and the record button stay open and
    // the record look is unchanged, while snapshot closes.
    QTest::newRow("recording, movie") << "cam rec mov"
                                      << ".yyy.y....y.y...y.."
                                      << ".y.Ryyy" << movie << running;
    QTest::newRow("recording, movie edited") << "cam rec mov edit"
                                             << ".yyy.y....y.y...y.."
                                             << "yyyRyyy" << movie << running;
    QTest::newRow("recording, back live") << "cam rec mov live"
                                          << ".yyyy.....y.yy...yy"
                                          << "...Ryyy" << live << running;
    // Recording events still count behind a reviewed file: the pause comes while the image is on
    // show and changes the record look.
    QTest::newRow("paused, image") << "cam rec img pause"
                                   << ".yyy.y....y.y......"
                                   << "...Py.y" << image << paused;
    QTest::newRow("between parts, movie") << "cam rec split mov"
                                          << ".y.y.y....y.y...y.."
                                          << ".y.Ryyy" << movie << splitting;
    QTest::newRow("finishing, movie") << "cam rec stop mov"
                                      << ".....y....y.y...y.."
                                      << ".y.F..y" << movie << finishing;
    // Losing the camera gives the same answers as never having had one, whether it happens while
    // recording or while reviewing.
    QTest::newRow("camera lost while recording") << "cam rec lost"
                                                 << "..................y"
                                                 << "...I..." << waiting << stopped;
    QTest::newRow("camera lost while reviewing") << "cam mov lost"
                                                 << "..................y"
                                                 << "...I..." << waiting << stopped;
    QTest::newRow("full screen") << "cam full"
                                 << "y..yy.yyyyyyyyyy.yy"
                                 << "y..I..." << live << stopped;
    QTest::newRow("full screen, recording") << "cam rec full"
                                            << ".yyyy.....y.yyy..yy"
                                            << "...Ryyy" << live << running;
    // Besides Escape, Ctrl+Meta+F opens here, which the same page keeps closed outside full
    // screen. In all the full-screen rows F9, Ctrl+Meta+F and Escape are open together.
    QTest::newRow("full screen, movie") << "cam mov full"
                                        << ".....y....yyyyy.y.."
                                        << ".y.I..." << movie << stopped;
    // Full screen outlasts the camera, so its three actions must stay open on the waiting page,
    // where they are otherwise closed; without them the user could not get out.
    QTest::newRow("full screen, camera lost") << "cam full lost"
                                              << "............yyy...y"
                                              << "...I..." << waiting << stopped;
    QTest::newRow("full screen, no camera, movie") << "mov full"
                                                   << ".....y......yyy.y.."
                                                   << ".y.I..." << movie << stopped;
    QTest::newRow("full screen left") << "cam full lost normal"
                                      << "..................y"
                                      << "...I..." << waiting << stopped;
}

void TestStationState::table()
{
    QFETCH(QString, events);
    QFETCH(QString, actions);
    QFETCH(QString, view);
    QFETCH(int, page);
    QFETCH(int, recording);
    // A string of the wrong length would leave actions unchecked or be read past its end by at(i),
    // so the length is compared first.
    QCOMPARE(actions.size(), StationState::actionCount);
    const StationState s = after(events);
    for (int i = 0; i < StationState::actionCount; ++i) {
        const bool expected = actions.at(i) == QLatin1Char('y');
        // The message names the action, for example "record pause (P): open, expected closed". The
        // first mismatch ends the row, so later actions are not reported.
        QVERIFY2(s.allows(Action(i)) == expected,
                 qPrintable(QStringLiteral("%1 (%2): %3, expected %4")
                                .arg(QLatin1String(actionNames[i]))
                                .arg(QLatin1Char(actionLetters[i]))
                                .arg(s.allows(Action(i)) ? "open" : "closed",
                                     expected ? "open" : "closed")));
    }
    QCOMPARE(viewText(s.view()), view);
    QCOMPARE(int(s.page()), page);
    QCOMPARE(int(s.recording()), recording);
}

void TestStationState::entryValuesSetAsideWhileReviewing()
{
    StationState s = after(QStringLiteral("cam"));
    // Passes typed as the contents of the fields at the moment the review starts; these are the
    // values to be put back afterwards.
    s.review(Page::Movie, QStringLiteral("/r/Movie/a.mp4"), typed);
    QCOMPARE(s.fields(), Fields::Reviewed);
    QCOMPARE(s.reviewedPath(), QStringLiteral("/r/Movie/a.mp4"));
    // A second file: the fields hold the first one's values, which are no entry values.
    s.review(Page::Image, QStringLiteral("/r/Image/b.jpg"), stored);
    // Values are set aside on the step from entry to review. Going from one file to another passes
    // stored and must leave typed in place.
    QCOMPARE(s.setAsideValues(), typed);
    s.editStarted(); // not for an image
    QCOMPARE(s.fields(), Fields::Reviewed);
    s.live();
    QCOMPARE(s.fields(), Fields::Entry);
    QCOMPARE(s.setAsideValues(), typed);
    QVERIFY(s.reviewedPath().isEmpty());
    // Typed again and reviewed again: the newer values are set aside.
    EntryValues next = typed;
    next.patient = QStringLiteral("Next Patient");
    s.review(Page::Movie, QStringLiteral("/r/Movie/a.mp4"), next);
    QCOMPARE(s.setAsideValues(), next);
}

void TestStationState::recordingKeepsItsValues()
{
    StationState s = after(QStringLiteral("cam"));
    // The recording takes its values here. Review, edit and a change of part follow while the
    // fields hold other things, and the values must stay those of the start, so that both parts
    // carry the same ones.
    s.recordingStarted(typed);
    s.review(Page::Movie, QStringLiteral("/r/Movie/a.mp4"), typed);
    s.editStarted();
    s.splitPaused();
    // Passes stored with a file already on show: neither the recording's values nor the set-aside
    // ones may take it over.
    s.review(Page::Movie, QStringLiteral("/r/Movie/b.mp4"), stored);
    s.splitResumed();
    QCOMPARE(s.recordingValues(), typed);
    QCOMPARE(s.setAsideValues(), typed);
    s.live();
    QCOMPARE(s.recording(), Recording::Running);
    QCOMPARE(s.recordingValues(), typed);
}

void TestStationState::setUpWhileReviewingPutsEntryBack()
{
    StationState s = after(QStringLiteral("cam mov"));
    QCOMPARE(s.fields(), Fields::Reviewed);
    s.cameraSetUp(); // Record Device applied, or a camera plugged in
    QCOMPARE(s.fields(), Fields::Entry);
    QCOMPARE(s.page(), Page::Live);
    // The values outlast the set-up, so they can still be put back once fields() has turned to
    // Entry.
    QCOMPARE(s.setAsideValues(), typed);
    // In entry mode a set-up keeps the fields as they are: nothing to put back.
    s.cameraSetUp();
    QCOMPARE(s.fields(), Fields::Entry);
}

void TestStationState::stopBetweenPartsEndsRecording()
{
    // The recorder reports stopped between two parts: the recording goes on.
    StationState s = after(QStringLiteral("cam rec split"));
    // The same call has two results in this test: between parts it changes nothing, and after
    // stopRequested it ends the recording.
    s.recorderStopped();
    QCOMPARE(s.recording(), Recording::Splitting);
    QVERIFY(s.allows(Action::RecordStop));
    QVERIFY(!s.allows(Action::RecordStart));
    // Stopped by the user there: the next part is not started.
    s.stopRequested();
    // A resume that arrives after the stop request must not bring the recording back to Running.
    s.splitResumed();
    QCOMPARE(s.recording(), Recording::Finishing);
    s.recorderStopped();
    QCOMPARE(s.recording(), Recording::Stopped);
    // Nor may a late resume start anything once the recording has ended.
    s.splitResumed();
    QCOMPARE(s.recording(), Recording::Stopped);
    QVERIFY(s.allows(Action::RecordStart));
}

void TestStationState::fullScreenRemembersWindowState()
{
    StationState s = after(QStringLiteral("cam"));
    // The argument is the window state to go back to. It is taken at the first call and held until
    // fullScreenLeft; if the second call replaced it, the state to restore would be full screen
    // itself.
    s.fullScreenEntered(Qt::WindowMaximized);
    // The window system restating full screen is no new before-state.
    s.fullScreenEntered(Qt::WindowFullScreen);
    QCOMPARE(s.stateBeforeFullScreen(), Qt::WindowStates(Qt::WindowMaximized));
    s.cameraLost();
    QVERIFY(s.allows(Action::FullScreenMenu));
    QVERIFY(s.allows(Action::LeaveFullScreen));
    s.fullScreenLeft();
    QVERIFY(!s.allows(Action::FullScreenMenu));
    // After leaving, the next entry counts as new, so even WindowNoState must replace the
    // maximised state remembered before.
    s.fullScreenEntered(Qt::WindowNoState);
    QCOMPARE(s.stateBeforeFullScreen(), Qt::WindowStates(Qt::WindowNoState));
}

void TestStationState::cameraLostDuringRecordingAndReview()
{
    // Recording and review go on together here, so one camera loss has to undo both and still keep
    // the typed values.
    StationState s = after(QStringLiteral("cam rec mov"));
    s.cameraLost();
    QCOMPARE(s.recording(), Recording::Stopped);
    QCOMPARE(s.page(), Page::Waiting);
    QCOMPARE(s.fields(), Fields::Entry);
    QCOMPARE(s.setAsideValues(), typed);
    s.cameraSetUp();
    // Nothing left from the lost recording may block the next one: a new set-up is enough to
    // record again.
    QVERIFY(s.allows(Action::RecordStart));
}

// The Record Device choice: on a quiet camera, and with the camera gone (it falls back as after
// a pull), never while a recording runs or finishes, or a stored file is shown.
void TestStationState::deviceChoiceApplies_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<bool>("applies");
    QTest::newRow("no camera yet") << QString() << true;
    QTest::newRow("live") << QStringLiteral("cam") << true;
    QTest::newRow("camera lost") << QStringLiteral("cam lost") << true;
    QTest::newRow("recording") << QStringLiteral("cam rec") << false;
    // Closed after the stop request as well; the next row shows that recorderStopped opens the
    // choice again.
    QTest::newRow("finishing") << QStringLiteral("cam rec stop") << false;
    QTest::newRow("finished") << QStringLiteral("cam rec stop stopped") << true;
    // A file on show closes the choice even without a recording, in line with the record device
    // action in the table's "idle, movie" row.
    QTest::newRow("movie on show") << QStringLiteral("cam mov") << false;
}

void TestStationState::deviceChoiceApplies()
{
    QFETCH(QString, events);
    QFETCH(bool, applies);
    QCOMPARE(after(events).devicesMayChange(), applies);
}

// A core application is enough, as these tests make no window, so they also run without a display.
QTEST_GUILESS_MAIN(TestStationState)
#include "tst_stationstate.moc"

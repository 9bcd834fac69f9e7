// The four UI states as a table: every control in each state after each other state. A cell
// left as it was keeps what the previous state set; a recording's controls stay with it while
// a stored file is reviewed.
#include "windowprobe.h"

using namespace WindowProbe;

namespace {

// The values double as indexes into stateNames and Row::expected, and stateTable_data() loops from
// Invalid to Media. A new or moved state therefore needs the names, every row's four cells and
// enter() changed with it.
enum State { Invalid, Idle, Recording, Media };
const char *const stateNames[] = {"invalid", "idle", "recording", "media"};

// One line of the table. The rows are brace-initialised, so the member order matters: the name for
// the failure message, the reader, then the cells in the order of State.
struct Row
{
    QString control;
    std::function<QVariant(MainWindow *)> read;
    QVariant expected[4]; // invalid QVariant = unchanged
};

QVariant on()
{
    return true;
}
QVariant off()
{
    return false;
}
// An invalid QVariant can't be a real reading, since the readers return a bool or a string.
// stateTable() puts the value read before the state was entered in its place.
QVariant same()
{
    return QVariant();
}
// On when a recording ran in the state before (it goes on meanwhile), off otherwise.
QVariant withRecording()
{
    // A marker that stateTable() replaces before comparing. Being a string, it can't equal an on()
    // or off() cell.
    return QStringLiteral("with recording");
}

std::function<QVariant(MainWindow *)> actionEnabled(QString text, QKeySequence shortcut = {})
{
    // Captured by copy because the reader outlives the parameters. The action is looked up anew at
    // each read, and the shortcut tells apart entries with the same text, such as the two for Full
    // Screen.
    return [=](MainWindow *w) {
        return QVariant(action(w, text, shortcut)->isEnabled());
    };
}

template<typename T> std::function<QVariant(MainWindow *)> widgetEnabled(const char *name)
{
    // Only the pointer is copied, not the characters, so the name has to live as long as the rows
    // do; the callers pass string literals.
    return [=](MainWindow *w) {
        return QVariant(widget<T>(w, name)->isEnabled());
    };
}

QList<Row> stateRows()
{
    QList<Row> rows;
    for (const char *text : {"640 x 480", "1280 x 720", "1920 x 1080"})
        rows.append({QString::fromLatin1(text),
                     actionEnabled(QString::fromLatin1(text)),
                     {off(), on(), off(), off()}});
    // These are QStringLiteral because º is more than one byte in UTF-8 source, which fromLatin1()
    // would turn into separate characters.
    for (const QString &text : {QStringLiteral("0"), QStringLiteral("180º"),
                                QStringLiteral("Mirror"), QStringLiteral("180º Mirror")})
        rows.append({text, actionEnabled(text), {off(), on(), off(), off()}});
    rows.append({"Record &Start", actionEnabled("Record &Start"), {off(), on(), off(), off()}});
    rows.append(
        {"Record S&top", actionEnabled("Record S&top"), {off(), off(), on(), withRecording()}});
    rows.append({"Pause action enabled",
                 [](MainWindow *w) {
                     // The entry's text changes with the pause state, so each wording is tried and
                     // the first one found is read. With none found the reader gives "missing",
                     // which equals no bool, so the row fails with that word in its message.
                     for (const char *t : {"Record &Pause", "Pause", "Resume"}) {
                         if (QAction *a = action(w, QString::fromLatin1(t)))
                             return QVariant(a->isEnabled());
                     }
                     return QVariant(QStringLiteral("missing"));
                 },
                 {off(), off(), on(), withRecording()}});
    rows.append({"&Live", actionEnabled("&Live"), {off(), off(), off(), on()}});
    for (const char *text : {"&1GB", "&2GB", "&3GB", "&4GB", "&5GB", "1&0GB", "&No Size Limit"})
        rows.append({QString::fromLatin1(text),
                     actionEnabled(QString::fromLatin1(text)),
                     {off(), on(), off(), off()}});
    rows.append({"SnapShot", actionEnabled("SnapShot"), {off(), on(), on(), off()}});
    // The two Full Screen entries differ only in the media state. After recording, F9 stays on
    // while Ctrl+Meta+F goes off; after invalid, both are off.
    rows.append({"Full Screen F9",
                 actionEnabled("Full Screen", QKeySequence(Qt::Key_F9)),
                 {off(), on(), on(), same()}});
    rows.append({"Full Screen Ctrl+Meta+F",
                 actionEnabled("Full Screen", QKeySequence(QStringLiteral("Ctrl+Meta+F"))),
                 {off(), on(), on(), off()}});
    // The camera's set-up waits for a quiet camera; the parts of a recording stay in one root.
    rows.append({"Record Device", actionEnabled("Record Device"), {off(), on(), off(), off()}});
    rows.append({"Video Quality Settings",
                 actionEnabled("Video Quality Settings"),
                 {off(), on(), on(), same()}});
    // Closed during a recording, unlike the quality settings, and media keeps that: media after
    // recording leaves this entry off, media after idle leaves it on.
    rows.append({"Record Storage Path",
                 actionEnabled("Record Storage Path"),
                 {off(), on(), off(), same()}});
    // A stored movie is on show in the media state: its values can be edited.
    rows.append({"InformationEditButton shown",
                 [](MainWindow *w) {
                     // isHidden() reads the widget's own flag, so the result doesn't depend on
                     // whether its parents are on show.
                     return QVariant(!widget<QPushButton>(w, "InformationEditButton")->isHidden());
                 },
                 {off(), off(), off(), on()}});
    rows.append({"InformationRefreshButton shown",
                 [](MainWindow *w) {
                     return QVariant(
                         !widget<QPushButton>(w, "InformationRefreshButton")->isHidden());
                 },
                 {off(), off(), off(), off()}});
    for (const char *name : {"InformationFileNameEdit", "InformationDoctorNameEdit",
                             "InformationPatientNameEdit", "InformationHospitalNameEdit"})
        rows.append({QString::fromLatin1(name),
                     widgetEnabled<QLineEdit>(name),
                     {off(), on(), off(), off()}});
    rows.append({"InformationCommentEdit",
                 widgetEnabled<QTextEdit>("InformationCommentEdit"),
                 {off(), on(), off(), off()}});
    rows.append({"ImageCaptureButton",
                 widgetEnabled<QPushButton>("ImageCaptureButton"),
                 {off(), on(), on(), off()}});
    // The record button stops a recording from every page.
    rows.append({"VideoCaptureButton",
                 widgetEnabled<QPushButton>("VideoCaptureButton"),
                 {off(), on(), on(), withRecording()}});
    rows.append({"VideoCaptureButton checked",
                 [](MainWindow *w) {
                     return QVariant(widget<QPushButton>(w, "VideoCaptureButton")->isChecked());
                 },
                 {off(), off(), on(), withRecording()}});
    rows.append({"VideoCaptureAnimationLabel running",
                 [](MainWindow *w) {
                     return QVariant(
                         widget<AnimationLabel>(w, "VideoCaptureAnimationLabel")->isRunning());
                 },
                 {off(), off(), on(), withRecording()}});
    rows.append({"VideoCaptureAnimationLabel shown",
                 [](MainWindow *w) {
                     return QVariant(
                         !widget<AnimationLabel>(w, "VideoCaptureAnimationLabel")->isHidden());
                 },
                 {off(), off(), on(), withRecording()}});
    rows.append({"LiveSetupButton",
                 widgetEnabled<QPushButton>("LiveSetupButton"),
                 {off(), off(), off(), on()}});
    for (const char *name : {"ResolutionSetupButton", "RotationSetupButton"})
        rows.append({QString::fromLatin1(name),
                     widgetEnabled<QPushButton>(name),
                     {off(), on(), off(), off()}});
    rows.append({"VolumeLevelButton",
                 widgetEnabled<QPushButton>("VolumeLevelButton"),
                 {off(), on(), on(), off()}});
    // On for idle and recording holds only while VolumeLevelButton is unchecked;
    // sliderFollowsMute() covers the checked case. Invalid leaves the slider on although the
    // button itself is off.
    rows.append({"VolumeControlSlider",
                 widgetEnabled<QSlider>("VolumeControlSlider"),
                 {on(), on(), on(), off()}});
    return rows;
}

// Calls the window's set-up methods directly, so the recording state here is entered without
// starting a recorder. The parameter is an int because the test data columns are.
void enter(MainWindow *w, int state)
{
    switch (state) {
    case Invalid:
        w->setupInvaildUIState();
        break;
    case Idle:
        w->setupIdleUIState();
        break;
    case Recording:
        w->setupRecordingUIState();
        break;
    case Media:
        w->setupMediaUIState();
        break;
    }
}

} // namespace

// All tests share one window, and nothing resets it between data rows, so each test enters the
// states it needs first and puts back what it changed by hand.
class TestUiStates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void stateTable_data();
    void stateTable();
    void sliderFollowsMute_data();
    void sliderFollowsMute();
    void idleResetsPauseText();
    void liveWithoutCameraWaits();

private:
    MainWindow *window = nullptr;
};

void TestUiStates::initTestCase()
{
    window = new MainWindow;
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestUiStates::cleanupTestCase()
{
    delete window;
}

void TestUiStates::stateTable_data()
{
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("state");
    // Sixteen rows, four states after four, including each state after itself, which shows that
    // entering it twice changes nothing it shouldn't.
    for (int previous = Invalid; previous <= Media; ++previous) {
        for (int state = Invalid; state <= Media; ++state)
            QTest::addRow("%s after %s", stateNames[state], stateNames[previous])
                << previous << state;
    }
}

void TestUiStates::stateTable()
{
    QFETCH(int, previous);
    QFETCH(int, state);
    const QList<Row> rows = stateRows();
    enter(window, previous);
    // Read from the window rather than worked out from previous, because media keeps a recording's
    // controls. In a full run "media after media" follows "recording after media", so Stop is
    // still on and the marked cells expect on.
    const bool recordingBefore = action(window, "Record S&top")->isEnabled();
    // Runs parallel to rows by index, and must be filled before the second enter() or the
    // unchanged cells would be compared with themselves.
    QList<QVariant> before;
    for (const Row &row : rows)
        before << row.read(window);
    enter(window, state);
    for (int i = 0; i < rows.size(); ++i) {
        QVariant expected = rows[i].expected[state].isValid() ? rows[i].expected[state] : before[i];
        // For Record Stop, media after recording turns the marker into true, and media after idle
        // into false.
        if (expected == withRecording())
            expected = recordingBefore;
        const QVariant actual = rows[i].read(window);
        QVERIFY2(actual == expected,
                 qPrintable(QStringLiteral("%1: %2, expected %3")
                                .arg(rows[i].control, actual.toString(), expected.toString())));
    }
    // The date is never touched by a state: whatever it was before, it stays.
    auto *date = widget<QLineEdit>(window, "InformationDateEdit");
    // Both values are tried, since a state that always enabled or always disabled the field would
    // pass with one of them. The value is set after the previous state, so only the state under
    // test can change it.
    for (const bool enabled : {true, false}) {
        enter(window, previous);
        date->setEnabled(enabled);
        enter(window, state);
        QCOMPARE(date->isEnabled(), enabled);
        QVERIFY(date->isReadOnly());
    }
    date->setEnabled(true);
}

void TestUiStates::sliderFollowsMute_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("sliderEnabled");
    QTest::newRow("idle, muted") << int(Idle) << true << false;
    QTest::newRow("idle, sound") << int(Idle) << false << true;
    QTest::newRow("recording, muted") << int(Recording) << true << false;
    QTest::newRow("recording, sound") << int(Recording) << false << true;
    // Without a camera the mute button has no say: the slider stays on, as in the table.
    QTest::newRow("invalid, muted") << int(Invalid) << true << true;
}

void TestUiStates::sliderFollowsMute()
{
    QFETCH(int, state);
    QFETCH(bool, muted);
    QFETCH(bool, sliderEnabled);
    // Set before the state is entered, so the check sees what the set-up method makes of the mute
    // button.
    widget<QPushButton>(window, "VolumeLevelButton")->setChecked(muted);
    enter(window, state);
    QCOMPARE(widget<QSlider>(window, "VolumeControlSlider")->isEnabled(), sliderEnabled);
    widget<QPushButton>(window, "VolumeLevelButton")->setChecked(false);
}

void TestUiStates::idleResetsPauseText()
{
    window->setupRecordingUIState();
    QAction *pause = nullptr;
    // Found by its status tip, because the text is the very thing this test changes.
    for (QAction *a : window->findChildren<QAction *>()) {
        if (a->statusTip() == QLatin1String("Pause recording"))
            pause = a;
    }
    QVERIFY(pause);
    // Stands in for a paused recording, so that idle has a text to put back.
    pause->setText(QStringLiteral("Resume"));
    window->setupIdleUIState();
    QCOMPARE(pause->text(), QStringLiteral("Pause"));
}

void TestUiStates::liveWithoutCameraWaits()
{
    // Controls and page are set separately to imitate a review without opening a file.
    window->setupMediaUIState();
    window->playerStack()->setCurrentIndex(MainWindow::MoviePage);
    QAction *live = action(window, "&Live");
    QVERIFY(live->isEnabled());
    live->trigger();
    QCOMPARE(window->playerStack()->currentIndex(), int(MainWindow::WaitingPage));
    QVERIFY(!live->isEnabled());
    // This tells the invalid state from idle: &Live is off in both, but image capture would be on
    // in idle.
    QVERIFY(!widget<QPushButton>(window, "ImageCaptureButton")->isEnabled());
}

TARNOVEX_WINDOW_TEST_MAIN(TestUiStates)

#include "tst_uistates.moc"

// The window by keyboard alone, on the real window with the bench's camera and microphone: the
// tab order, Tab out of the comment, the names assistive tools read, and the one record key a
// foot switch sends, whichever control or window of the program has the focus.
#include "../recording/recordingprobe.h"
#include "../window/windowprobe.h"

#include "testbench.h"

#include <QAccessible>
#include <QMediaRecorder>

using namespace WindowProbe;

namespace {

// Drives one MainWindow with synthetic key and mouse events and checks where the focus lands, what
// the buttons are called and whether the recorder starts and stops. The window is built once, over
// a temporary settings store and a camera plugged into the bench, and the test slots then share it
// in the order they are declared. A test that records therefore starts by checking that the window
// is idle and waits for it to be idle again after stopping. Focus and recorder state change
// through the event loop, so most checks poll with a time limit instead of reading the state once.
const QString fullHd = QStringLiteral("Tarnovex Full HD Camera");
// Upper bound for the waits on the recorder and the file list; polling goes on as soon as the
// condition holds, so the full time is spent only on a failure.
constexpr int reportMs = 20000;

// Falls back to the class name, so a widget without an object name can still be recognised in a
// failed comparison.
QString nameOf(QWidget *w)
{
    if (!w)
        return QStringLiteral("(none)");
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
}

// Tab (or Backtab) from the focus widget, `count` times; the names of the widgets it reached.
QStringList walk(int count, bool backwards)
{
    QStringList reached;
    for (int i = 0; i < count; ++i) {
        // Asked anew at each step, because the key has to go to the widget the previous one
        // reached. If the focus is lost on the third Tab, the list ends with "(none)" as its third
        // entry and the walk stops there, so the caller's comparison fails without a null widget
        // being sent a key.
        QWidget *from = QApplication::focusWidget();
        if (!from)
            break;
        if (backwards)
            QTest::keyClick(from, Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(from, Qt::Key_Tab);
        reached.append(nameOf(QApplication::focusWidget()));
    }
    return reached;
}

QString accessibleName(QWidget *w)
{
    // The query can return null; that reads as an empty name, which the caller reports as missing.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
    return face ? face->text(QAccessible::Name) : QString();
}

bool recording(MainWindow *w)
{
    return w->activeRecorder()
        && w->activeRecorder()->recorderState() == QMediaRecorder::RecordingState;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void tabRunsThroughTheWindow();
    void tabLeavesTheComment();
    void buttonsHaveNamesAndTips();
    void recordKeyWhateverHasFocus_data();
    void recordKeyWhateverHasFocus();
    void heldRecordKeyDoesNotRepeat();
    void enterOpensTheCurrentFile();

private:
    // Declared before the window and so destroyed after it: the folder holding the settings and
    // the storage root outlives the window that uses them.
    std::unique_ptr<QTemporaryDir> store;
    std::unique_ptr<MainWindow> window;
    QString root;
};

void TestKeyboard::initTestCase()
{
    // A failure in this slot keeps the test slots from running, so they can rely on the window and
    // camera being there.
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QMediaDevices::videoInputs();
    store = std::make_unique<QTemporaryDir>();
    // Has to come before the window is built, since the path applies only to QSettings objects
    // created afterwards.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store->path());
    root = RecordingProbe::makeStorageRoot(store->path() + QStringLiteral("/root"));
    // Plugged in and reported by the system before the window is constructed, so the window finds
    // the camera at start-up.
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    window = std::make_unique<MainWindow>();
    window->show();
    window->activateWindow();
    // Without an active window there is no focus widget, and the focus checks in the tests could
    // not succeed.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(idle(window.get()), reportMs);
}

void TestKeyboard::cleanupTestCase()
{
    // The window goes first, while its camera is still plugged in.
    window.reset();
    TestBench::unplugAllCameras();
}

void TestKeyboard::tabRunsThroughTheWindow()
{
    // Idle on the live page: Live, the movie's controls and the information header's buttons
    // are not there to be reached.
    const QStringList ring {
        "ResolutionSetupButton",       "RotationSetupButton",
        "ImageCaptureButton",          "VideoCaptureButton",
        "VolumeControlSlider",         "VolumeLevelButton",
        "InformationDateEdit",         "InformationFileNameEdit",
        "InformationDoctorNameEdit",   "InformationPatientNameEdit",
        "InformationHospitalNameEdit", "InformationCommentEdit",
        "FilePreviewRemoveButton",     "StorageLocationEdit",
        "StorageBrowseButton",         "ThumbnailView",
        "MovieLocationButton",         "ImageLocationButton",
    };
    widget<QWidget>(window.get(), "ResolutionSetupButton")->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE_WITH_TIMEOUT(nameOf(QApplication::focusWidget()), ring.first(), 30000);

    // Once round and back to the start.
    QStringList expected = ring.mid(1);
    // walk() lists the widgets reached, not the one it starts from, so the start comes last: from
    // A in a ring A B C, three Tabs give B C A.
    expected.append(ring.first());
    QCOMPARE(walk(int(ring.size()), false), expected);

    // Backwards the same ring the other way.
    QStringList reversed;
    for (auto it = ring.crbegin(); it != ring.crend(); ++it)
        reversed.append(*it);
    // The backward walk starts at the last stop, which is therefore moved from the front to the
    // end: A B C reversed is C B A, and the expected walk is B A C.
    reversed.removeFirst();
    reversed.append(ring.last());
    widget<QWidget>(window.get(), "ImageLocationButton")->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE_WITH_TIMEOUT(nameOf(QApplication::focusWidget()), ring.last(), 30000);
    QCOMPARE(walk(int(ring.size()), true), reversed);
}

void TestKeyboard::tabLeavesTheComment()
{
    auto *comment = widget<QTextEdit>(window.get(), "InformationCommentEdit");
    comment->clear();
    comment->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), comment, 30000);
    QTest::keyClicks(comment, QStringLiteral("left knee"));

    // Ctrl+Tab is tried first and plain Tab last, because the focus check after the loop looks at
    // where the last key went.
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::NoModifier)}) {
        // Set again on each pass, as the key before may have moved the focus away.
        comment->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), comment, 30000);
        QTest::keyClick(comment, Qt::Key_Tab, modifiers);
        QVERIFY2(!comment->toPlainText().contains(QLatin1Char('\t')),
                 qPrintable(comment->toPlainText()));
    }
    // Plain Tab went on to the file preview; Shift+Tab goes back to the hospital.
    QCOMPARE(nameOf(QApplication::focusWidget()), QStringLiteral("FilePreviewRemoveButton"));
    comment->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), comment, 30000);
    QTest::keyClick(comment, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(nameOf(QApplication::focusWidget()), QStringLiteral("InformationHospitalNameEdit"));
    QCOMPARE(comment->toPlainText(), QStringLiteral("left knee"));
    comment->clear();
}

void TestKeyboard::buttonsHaveNamesAndTips()
{
    // The dialogs too, each opened as a user opens it.
    action(window.get(), "Video Quality Settings")->trigger();
    action(window.get(), "Record Device")->trigger();
    QVERIFY(window->recordDevices());
    // A failed QVERIFY returns from the function at once; the guard hides the dialogs on that path
    // too, so they are not left open over the window the next tests use.
    auto closeDialogs = qScopeGuard([this] {
        for (QDialog *dialog : window->findChildren<QDialog *>())
            dialog->hide();
    });

    // Gathered and checked once at the end, so that one run names all the buttons at fault.
    QStringList missing;
    int looked = 0;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->objectName().startsWith(QLatin1String("qt_")))
            continue; // the toolkit's own (the menu bar's overflow arrow)
        ++looked;
        const QString who = nameOf(button) + QLatin1Char(' ') + button->text();
        if (accessibleName(button).isEmpty())
            missing << who + QStringLiteral(": no accessible name");
        if (button->toolTip().isEmpty())
            missing << who + QStringLiteral(": no tooltip");
    }
    // The control panel, both panels, the player and both dialogs.
    QVERIFY2(looked >= 30, qPrintable(QString::number(looked)));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u'\n')));
}

void TestKeyboard::recordKeyWhateverHasFocus_data()
{
    QTest::addColumn<QString>("focus"); // object name in the window, or a dialog's control
    QTest::newRow("record button") << "VideoCaptureButton";
    QTest::newRow("volume slider") << "VolumeControlSlider";
    QTest::newRow("thumbnails") << "ThumbnailView";
    QTest::newRow("file name field") << "InformationFileNameEdit";
    QTest::newRow("comment field") << "InformationCommentEdit";
    // Not an object name: the test compares against this value, opens the dialog and focuses the
    // first slider found in it.
    QTest::newRow("Video Quality dialog") << "video quality";
}

void TestKeyboard::recordKeyWhateverHasFocus()
{
    QFETCH(QString, focus);
    MainWindow *w = window.get();
    QVERIFY(idle(w));
    auto *name = widget<QLineEdit>(w, "InformationFileNameEdit");
    // Serves twice: the movie's file name must start with "key_", and the unchanged text at the
    // end shows that F8 put nothing into the field.
    name->setText(QStringLiteral("key"));

    QWidget *target = nullptr;
    if (focus == QLatin1String("video quality")) {
        action(w, "Video Quality Settings")->trigger();
        QDialog *dialog = nullptr;
        // Picked by title, since dialogs opened by an earlier test are hidden there, not deleted,
        // and may still be children of the window.
        for (QDialog *d : w->findChildren<QDialog *>()) {
            if (d->windowTitle() == QLatin1String("Video Quality"))
                dialog = d;
        }
        QVERIFY(dialog);
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        target = dialog->findChild<QSlider *>();
    } else {
        target = w->findChild<QWidget *>(focus);
    }
    QVERIFY(target);
    auto hideDialogs = qScopeGuard([w] {
        for (QDialog *d : w->findChildren<QDialog *>())
            d->hide();
        // The dialog row takes the activation away; the next test needs the main window active to
        // give its controls the focus.
        w->activateWindow();
    });
    target->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), target, 30000);

    QTest::keyClick(target, Qt::Key_F8);
    QTRY_VERIFY_WITH_TIMEOUT(recording(w), reportMs);
    // Read while the recording runs and kept for the size check and the removal after it has
    // stopped.
    const QString movie = w->currentMoviePath();
    QVERIFY2(QFileInfo(movie).fileName().startsWith(QLatin1String("key_")), qPrintable(movie));
    // Gives the recorder something to write before it is stopped, so that the size check below
    // means something.
    QVERIFY(RecordingProbe::waitForRecordedMs(w, 500));

    // The focus may have moved with the state (a field disabled while recording), or gone
    // (then the key goes to the active window): the key stops the recording from there.
    QWidget *now = QApplication::focusWidget();
    if (!now)
        now = QApplication::activeWindow();
    QVERIFY(now);
    QTest::keyClick(now, Qt::Key_F8);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), reportMs);
    QVERIFY(QFileInfo(movie).size() > 0);
    QCOMPARE(name->text(), QStringLiteral("key")); // the key typed nothing
    QFile::remove(movie);
}

void TestKeyboard::heldRecordKeyDoesNotRepeat()
{
    MainWindow *w = window.get();
    QVERIFY(idle(w));
    QAction *key = w->recordKeyAction();
    QVERIFY(key);
    QCOMPARE(key->shortcut(), QKeySequence(Qt::Key_F8));
    // Counts the action's triggers themselves, which the recorder's state alone would not show:
    // two extra toggles would leave it recording again.
    QSignalSpy pressed(key, &QAction::triggered);
    QWidget *target = widget<QWidget>(w, "VideoCaptureButton");
    target->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), target, 30000);

    // A foot switch held down: the keyboard repeats the key; only the first press counts.
    QTest::simulateEvent(target, true, Qt::Key_F8, Qt::NoModifier, QString(), false);
    // The last argument marks these presses as auto-repeat. If they counted, the spy would reach
    // six: the real press and five repeats.
    for (int i = 0; i < 5; ++i)
        QTest::simulateEvent(target, true, Qt::Key_F8, Qt::NoModifier, QString(), true);
    QTest::simulateEvent(target, false, Qt::Key_F8, Qt::NoModifier, QString(), false);
    QTRY_COMPARE_WITH_TIMEOUT(pressed.size(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(recording(w), reportMs);
    // The wait above ends as soon as the count is 1; handling the pending events first lets a late
    // second trigger show up in the repeated check.
    QCoreApplication::processEvents();
    QCOMPARE(pressed.size(), 1);
    QVERIFY(recording(w));

    const QString movie = w->currentMoviePath();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), reportMs);
    // One trigger started the recording and one stopped it.
    QCOMPARE(pressed.size(), 2);
    QFile::remove(movie);
}

void TestKeyboard::enterOpensTheCurrentFile()
{
    MainWindow *w = window.get();
    QVERIFY(idle(w));
    QVERIFY(RecordingProbe::startRecording(w, QStringLiteral("entered")));
    const QString movie = w->currentMoviePath();
    QVERIFY(RecordingProbe::waitForRecordedMs(w, 500));
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), reportMs);

    // The movie's row, reached and opened by keyboard.
    auto *view = widget<QListView>(w, "ThumbnailView");
    QModelIndex row;
    // The list may take a while to show the new movie, so the rows are searched again until one
    // carries its file name; the lambda leaves the match in row.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QAbstractItemModel *model = view->model();
            for (int i = 0; i < model->rowCount(); ++i) {
                if (model->index(i, 0).data().toString() == QFileInfo(movie).fileName())
                    row = model->index(i, 0);
            }
            return row.isValid();
        },
        reportMs));
    view->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), view, 30000);
    // Set after the focus has arrived, because an item view that gains focus without a current
    // item may choose one itself; Return must act on the movie's row.
    view->setCurrentIndex(row);
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(w->playerStack()->currentIndex(), int(MainWindow::MoviePage), 30000);
    QCOMPARE(w->selectedMoviePath(), movie);

    // With a movie on show its own controls and the information header's edit button are on
    // the tab ring too.
    const QStringList reached = walk(30, false);
    // Thirty Tabs are well over the eighteen stops of the idle ring, which leaves room for the
    // extra controls.
    QVERIFY2(reached.contains(QStringLiteral("MediaPlayButton")), qPrintable(reached.join(u' ')));
    QVERIFY2(reached.contains(QStringLiteral("InformationEditButton")),
             qPrintable(reached.join(u' ')));
    // Compares first occurrences, as the walk may pass a control twice. The two checks above are
    // needed first: indexOf gives -1 for an absent name, which would count as earlier.
    QVERIFY2(reached.indexOf(QStringLiteral("MediaPlayButton"))
                 < reached.indexOf(QStringLiteral("InformationEditButton")),
             qPrintable(reached.join(u' ')));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1); // Live
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), reportMs);
}

TARNOVEX_WINDOW_TEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"

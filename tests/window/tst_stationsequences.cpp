// What a surgical team does every day, on the real window with the bench camera and
// microphone: the right values on every file, a recording that is always stopped by Stop,
// full screen that can always be left, a deleted movie that leaves its review, a visible pause
// and a window that is idle only once the file's end is on the disk. The information files are
// read back with a reader of the test's own.
#include "stationprobe.h"

#include "recordingelements.h"
#include "tarnovexrecorddevicedialog.h"

#include <QScopeGuard>

using namespace WindowProbe;
using namespace RecordingProbe;
using namespace StationProbe;

namespace {
constexpr qint64 splitLimitBytes = 50000; // a part of a second or few of the bench picture
const QString doctorStored = QStringLiteral("Dr. Vale");
const QString hospitalStored = QStringLiteral("North Clinic");

bool showsRed(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    const QColor c = image.pixelColor(image.width() / 8, image.height() / 2);
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}
} // namespace

class TestStationSequences : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void entryValuesBelongToNextRecording();
    void reviewingNeverDisturbsRecording();
    void fullScreenAlwaysLeft();
    void deletedMovieLeavesReview();
    void pauseIsVisibleAndStopEndsIt();
    void idleOnlyOnceFileIsWhole();

private:
    void makeWindow();
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> dir;
    QString root;
    QString cameraId;
};

void TestStationSequences::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(),
             "ffprobe (package ffmpeg) checks the movies");
    QMediaDevices::videoInputs();
}

void TestStationSequences::init()
{
    dir = std::make_unique<QTemporaryDir>();
    root = makeStorageRoot(dir->path() + QStringLiteral("/Records"));
    // The hospital's IT stores these; they are where the entry values start.
    QSettings().setValue(QStringLiteral("informationPanel/doctorName"), doctorStored);
    QSettings().setValue(QStringLiteral("informationPanel/hospitalName"), hospitalStored);
    cameraId = TestBench::plugCamera(camera);
    QVERIFY(TestBench::waitForVideoInput(camera));
    makeWindow();
}

void TestStationSequences::makeWindow()
{
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(idle(window.get()));
}

void TestStationSequences::cleanup()
{
    window.reset();
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0, 20000));
}

void TestStationSequences::entryValuesBelongToNextRecording()
{
    MessageBoxWatcher boxes;
    MainWindow *w = window.get();
    // The camera's set-up at start kept the stored names.
    QCOMPARE(fields(w).at(1), doctorStored);
    QCOMPARE(fields(w).at(3), hospitalStored);

    const QStringList first {"first", doctorStored, "Anna Brook", hospitalStored,
                             "knee, left\nsecond line"};
    const QString firstMovie = recordShort(w, root, first);
    QVERIFY(!firstMovie.isEmpty());
    QCOMPARE(sidecarOf(firstMovie), first);

    // The next patient is typed, then the first movie reviewed: its values are shown.
    QStringList next {"second", doctorStored, "Ben Carter", hospitalStored, "hip"};
    type(w, next);
    QVERIFY(openStored(w, firstMovie));
    QCOMPARE(fields(w), first);
    QVERIFY(!fieldsEnabled(w));
    // Live puts back exactly what was typed, to be typed on.
    action(w, "&Live")->trigger();
    QVERIFY(idle(w));
    QCOMPARE(fields(w), next);
    QVERIFY(fieldsEnabled(w));

    // Reviewed again, then the camera pulled out and plugged in: a set-up after the review
    // puts the typed values back too.
    QVERIFY(openStored(w, firstMovie));
    TestBench::unplugCamera(cameraId);
    QTRY_VERIFY_WITH_TIMEOUT(invalid(w), 20000);
    QCOMPARE(fields(w), next);
    cameraId = TestBench::plugCamera(camera);
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), 20000);
    QCOMPARE(fields(w), next);

    // A set-up while the typed values are shown keeps them as they are now.
    next[2] = QStringLiteral("Ben Carter Jr");
    type(w, next);
    TestBench::unplugCamera(cameraId);
    QTRY_VERIFY_WITH_TIMEOUT(invalid(w), 20000);
    cameraId = TestBench::plugCamera(camera);
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), 20000);
    QCOMPARE(fields(w), next);

    const QString secondMovie = recordShort(w, root, next);
    QVERIFY(!secondMovie.isEmpty());
    QCOMPARE(sidecarOf(secondMovie), next);
    QCOMPARE(sidecarOf(firstMovie), first);
    const Movie m = probe(secondMovie);
    QVERIFY2(playableH264(m), qPrintable(describe(m)));
    QCOMPARE(m.title, next.at(0));
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('\n'))));
}

void TestStationSequences::reviewingNeverDisturbsRecording()
{
    MessageBoxWatcher boxes;
    MainWindow *w = window.get();
    const QStringList old {"old", doctorStored, "Old Patient", hospitalStored, "earlier"};
    const QString oldMovie = recordShort(w, root, old);
    QVERIFY(!oldMovie.isEmpty());

    const QStringList values {"running", "Dr. Moss", "Cara Dean", "South Clinic",
                              "split, in parts"};
    w->setSizeLimitBytesForTest(splitLimitBytes);
    // The Record Device dialog is left open from before the recording.
    w->videoSettings();
    QVERIFY(w->recordDevices() && w->recordDevices()->isVisible());
    QVERIFY(TestBench::feedMicrophone(TestBench::sineTone(440, 20000)));
    QVERIFY(recordWith(w, values, 500));
    QCamera *recordingCamera = w->activeCamera();
    // Its Apply would set the camera up anew: closed while the recording runs.
    QVERIFY(!w->recordDevices()->applyButton()->isEnabled());
    w->updateCurrentMediaDevice(); // as a click that came through
    QCOMPARE(w->activeCamera(), recordingCamera);
    QVERIFY(recordingState(w));
    w->recordDevices()->hide();
    // Another storage root chosen meanwhile: the recording's parts stay under its own.
    const QString otherRoot = makeStorageRoot(dir->path() + QStringLiteral("/Other"));

    // A stored movie reviewed while the recording runs.
    QVERIFY(openStored(w, oldMovie));
    QCOMPARE(fields(w), old);
    QVERIFY(recordingControls(w));
    QVERIFY2(cameraEntriesOpen(w).isEmpty(), qPrintable(cameraEntriesOpen(w)));
    // The recording goes on into its parts, each with the values of the Record press.
    QTRY_VERIFY_WITH_TIMEOUT(moviesNamed(root, values.at(0)).size() >= 2, 60000);
    QCOMPARE(w->activeRecorder()->recorderState(), QMediaRecorder::RecordingState);
    QVERIFY(recordingControls(w));

    // Live returns to the recording, not to idle.
    action(w, "&Live")->trigger();
    QCOMPARE(w->playerStack()->currentIndex(), int(MainWindow::LivePage));
    QVERIFY(recordingState(w));
    QVERIFY(!idle(w));
    QCOMPARE(fields(w), values);
    QVERIFY(!fieldsEnabled(w));
    QVERIFY2(cameraEntriesOpen(w).isEmpty(), qPrintable(cameraEntriesOpen(w)));

    // Reviewed again, and stopped with F4 from there.
    QVERIFY(openStored(w, oldMovie));
    QVERIFY(recordingControls(w));
    QTRY_VERIFY_WITH_TIMEOUT(RecordingElements::holdsFragment(w->currentMoviePath()), 30000);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_F4);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped() && !w->stationState().recordingActive()
                                 && w->stationState().recording()
                                     == StationState::Recording::Stopped,
                             30000);
    // Still reviewing, now with nothing recording.
    QVERIFY(action(w, "&Live")->isEnabled());
    QVERIFY(!action(w, "Record S&top")->isEnabled());
    QVERIFY(!widget<QPushButton>(w, "VideoCaptureButton")->isChecked());
    action(w, "&Live")->trigger();
    QVERIFY(idle(w));
    QCOMPARE(fields(w), values);

    const QStringList parts = moviesNamed(root, values.at(0));
    QVERIFY2(parts.size() >= 2, qPrintable(parts.join(QLatin1Char(' '))));
    for (const QString &part : parts) {
        QCOMPARE(sidecarOf(part), values);
        const Movie m = probe(part);
        QVERIFY2(playableH264(m), qPrintable(part + QLatin1Char(' ') + describe(m)));
        QCOMPARE(m.title, values.at(0));
        QVERIFY2(m.comment.contains(QStringLiteral("Cara Dean")), qPrintable(m.comment));
    }
    QCOMPARE(sidecarOf(oldMovie), old);
    QVERIFY(movies(otherRoot).isEmpty());
    QCOMPARE(w->activeCamera(), recordingCamera);
    QVERIFY(w->recordDevices()->applyButton()->isEnabled());
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('\n'))));
}

void TestStationSequences::fullScreenAlwaysLeft()
{
    MainWindow *w = window.get();
    QAction *f9 = action(w, "Full Screen", QKeySequence(Qt::Key_F9));
    QVERIFY(f9);
    const auto press = [w](Qt::Key key) {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w, 10000));
        QTest::keyClick(w, key);
    };
    const auto maximizedAgain = [w] {
        return QTest::qWaitFor(
            [w] { return !w->isFullScreen() && (w->windowState() & Qt::WindowMaximized); }, 10000);
    };
    w->showMaximized();
    QVERIFY(maximizedAgain());

    // F9 on and off: maximized stays maximized.
    press(Qt::Key_F9);
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen(), 10000);
    press(Qt::Key_F9);
    QVERIFY(maximizedAgain());
    // The Screen menu's entry.
    f9->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen(), 10000);
    f9->trigger();
    QVERIFY(maximizedAgain());
    // Escape.
    press(Qt::Key_F9);
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen(), 10000);
    press(Qt::Key_Escape);
    QVERIFY(maximizedAgain());

    // The camera pulled out while full screen: F9 still leaves it.
    press(Qt::Key_F9);
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen(), 10000);
    TestBench::unplugCamera(cameraId);
    QTRY_VERIFY_WITH_TIMEOUT(invalid(w), 20000);
    QVERIFY(f9->isEnabled());
    press(Qt::Key_F9);
    QTRY_VERIFY_WITH_TIMEOUT(!w->isFullScreen(), 10000);
    QVERIFY(!f9->isChecked());
    // Full screen made by the window system with no camera: Escape leaves it, and the Screen
    // menu's entry does too.
    w->showFullScreen();
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen() && f9->isChecked(), 10000);
    press(Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!w->isFullScreen(), 10000);
    w->showFullScreen();
    QTRY_VERIFY_WITH_TIMEOUT(w->isFullScreen() && f9->isEnabled(), 10000);
    f9->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!w->isFullScreen(), 10000);
    QVERIFY(!f9->isEnabled()); // no camera: nothing to show full screen
}

void TestStationSequences::deletedMovieLeavesReview()
{
    MessageBoxWatcher boxes; // answers the question with its default, Yes
    MainWindow *w = window.get();
    const QStringList gone {"gone", doctorStored, "Dee Fox", hospitalStored, "to delete"};
    const QString movie = recordShort(w, root, gone);
    QVERIFY(!movie.isEmpty());
    const QStringList next {"after", doctorStored, "Eve Gray", hospitalStored, ""};
    type(w, next);
    QVERIFY(openStored(w, movie));
    QCOMPARE(fields(w), gone);

    QTest::mouseClick(widget<QPushButton>(w, "FilePreviewRemoveButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(movie), 10000);
    QCOMPARE(boxes.seen.size(), 1);
    // The entry state, as Live gives it: the typed values, Record open, the review over.
    QVERIFY(idle(w));
    QCOMPARE(fields(w), next);
    QVERIFY(fieldsEnabled(w));
    QVERIFY(!action(w, "&Live")->isEnabled());
    QVERIFY(widget<QPushButton>(w, "ImageCaptureButton")->isEnabled());
    QVERIFY(!w->stationState().reviewing());
    const QString recorded = recordShort(w, root, next);
    QVERIFY(!recorded.isEmpty());
    QCOMPARE(sidecarOf(recorded), next);
}

void TestStationSequences::pauseIsVisibleAndStopEndsIt()
{
    MessageBoxWatcher boxes;
    MainWindow *w = window.get();
    const QStringList values {"paused", doctorStored, "Fay Hill", hospitalStored, "pause"};
    QVERIFY(recordWith(w, values, 1000));
    QPushButton *time = nullptr;
    for (QPushButton *b : w->findChildren<QPushButton *>()) {
        if (b->isVisible() && b->text().count(QLatin1Char(':')) == 2)
            time = b;
    }
    QVERIFY(time);
    auto *animation = widget<AnimationLabel>(w, "VideoCaptureAnimationLabel");
    QVERIFY(showsRed(time));
    QVERIFY(animation->isRunning());

    action(w, "Pause")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->activeRecorder()->recorderState(), QMediaRecorder::PausedState,
                              15000);
    // Paused shows: the time no longer red, the record button's animation still.
    QVERIFY(time->isVisible());
    QVERIFY(!showsRed(time));
    QVERIFY(!animation->isRunning());
    QVERIFY(widget<QPushButton>(w, "VideoCaptureButton")->isChecked());
    QCOMPARE(action(w, "Resume")->isEnabled(), true);
    action(w, "Resume")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->activeRecorder()->recorderState(), QMediaRecorder::RecordingState,
                              15000);
    QVERIFY(showsRed(time));
    QVERIFY(animation->isRunning());

    // Stop while paused ends the recording (it does not resume it).
    action(w, "Pause")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->activeRecorder()->recorderState(), QMediaRecorder::PausedState,
                              15000);
    const QString path = w->currentMoviePath();
    action(w, "Record S&top")->trigger();
    QVERIFY(!recordingState(w));
    QTRY_VERIFY_WITH_TIMEOUT(idle(w) && w->isRecorderStopped(), 20000);
    QVERIFY(!time->isVisible());
    const Movie m = probe(path);
    QVERIFY2(playableH264(m), qPrintable(describe(m)));
    QCOMPARE(sidecarOf(path), values);
    QCOMPARE(moviesNamed(root, values.at(0)).size(), 1);
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('\n'))));
}

void TestStationSequences::idleOnlyOnceFileIsWhole()
{
    MessageBoxWatcher boxes;
    MainWindow *w = window.get();
    const QStringList values {"whole", doctorStored, "Gus Ives", hospitalStored, ""};
    QVERIFY(recordWith(w, values, 2000));
    const QString path = w->currentMoviePath();
    // The movie being written is not deleted from under the recorder.
    QModelIndex row;
    QTRY_VERIFY_WITH_TIMEOUT((row = listedRow(w, path)).isValid(), 20000);
    widget<QListView>(w, "ThumbnailView")->setCurrentIndex(row);
    QTest::mouseClick(widget<QPushButton>(w, "FilePreviewRemoveButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 10000);
    QVERIFY2(boxes.seen.first().contains(QLatin1String("being recorded")),
             qPrintable(boxes.seen.first()));
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(recordingState(w));
    boxes.seen.clear();
    // Watched between the events from the stop on: Record is never open while the recorder
    // still has the file, and the window is idle once it has let go of it.
    QStringList seen;
    bool finishingShown = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        const bool recordOpen = action(w, "Record &Start")->isEnabled()
            || widget<QPushButton>(w, "VideoCaptureButton")->isEnabled();
        if (!w->isRecorderStopped() && recordOpen)
            seen << QStringLiteral("Record open while the recorder is in state %1")
                        .arg(int(w->activeRecorder()->recorderState()));
        if (w->stationState().recording() == StationState::Recording::Finishing)
            finishingShown = true;
    });
    watch.start(1);
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QVERIFY(!recordingState(w));
    QVERIFY(w->isRecorderStopped() || !action(w, "Record &Start")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), 20000);
    watch.stop();
    QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QLatin1Char('\n'))));
    QVERIFY(w->isRecorderStopped());
    qInfo() << "finishing shown between stop and idle:" << finishingShown;
    // The file is whole the moment the window is idle.
    const Movie m = probe(path);
    QVERIFY2(playableH264(m), qPrintable(describe(m)));
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('\n'))));
}

TARNOVEX_WINDOW_TEST_MAIN(TestStationSequences)
#include "tst_stationsequences.moc"

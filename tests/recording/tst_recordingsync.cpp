// Lip sync in a recorded movie: the bench's camera flashes and its microphone beeps at the same
// capture time (TestBench::flashAndBeep), and in the movie each flash and its beep are within
// one frame of each other, at the start, the middle and the end of a minute's recording, and
// on either side of a pause.
#include "recordingprobe.h"
#include "syncmarks.h"

#include <algorithm>

using namespace WindowProbe;
using namespace RecordingProbe;

namespace {
constexpr double oneFrame = 1.0 / 30;
constexpr double halfFrame = oneFrame / 2;
constexpr double maxMoveAcrossPause = 0.005; // s; moved by up to 2 ms here

// Whether the picture before the one at `at` is more than a frame earlier: a gap the machine
// left, which may have taken the first white picture of a flash.
bool gapBefore(const QList<double> &times, double at)
{
    const auto first = std::lower_bound(times.cbegin(), times.cend(), at - 0.001);
    return first != times.cbegin() && at - *(first - 1) > 1.5 * oneFrame;
}

QString seconds(const QList<double> &times)
{
    QStringList out;
    for (const double t : times)
        out.append(QString::number(t, 'f', 3));
    return out.join(QLatin1Char(' '));
}
} // namespace

class TestRecordingSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void flashAndBeepInSync_data();
    void flashAndBeepInSync();

private:
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> dir;
    QString root;
    QString cameraId;
};

void TestRecordingSync::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(),
             "ffmpeg decodes the movies");
    QMediaDevices::videoInputs();
    cameraId = TestBench::plugCamera(camera);
    QVERIFY(TestBench::waitForVideoInput(camera));
}

void TestRecordingSync::init()
{
    dir = std::make_unique<QTemporaryDir>();
    root = makeStorageRoot(dir->path() + QStringLiteral("/Records"));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(idle(window.get()));
}

void TestRecordingSync::cleanup()
{
    window.reset();
}

void TestRecordingSync::flashAndBeepInSync_data()
{
    QTest::addColumn<int>("recordMs"); // recorded time (the pause not counted)
    QTest::addColumn<QList<int>>("marksAtMs"); // recorded time of each flash and beep
    QTest::addColumn<int>("pauseAtMs"); // recorded time of the pause, -1 for none
    QTest::newRow("60 s: start, middle, end") << 60000 << QList<int> {1000, 30000, 58500} << -1;
    QTest::newRow("pause and resume") << 8000 << QList<int> {1000, 2500, 4500, 6500} << 3500;
}

void TestRecordingSync::flashAndBeepInSync()
{
    QFETCH(int, recordMs);
    QFETCH(QList<int>, marksAtMs);
    QFETCH(int, pauseAtMs);
    MessageBoxWatcher boxes;
    MainWindow *w = window.get();
    const int lostBefore = framesMachineLost(cameraId);
    QVERIFY(startRecording(w, QStringLiteral("sync")));
    QList<TestBench::SyncMark> marks;
    bool paused = false;
    for (const int at : std::as_const(marksAtMs)) {
        if (pauseAtMs >= 0 && !paused && at > pauseAtMs) {
            QVERIFY(waitForRecordedMs(w, pauseAtMs));
            QAction *pause = action(w, "Pause");
            pause->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(w->activeRecorder()->recorderState(),
                                      QMediaRecorder::PausedState, 15000);
            // Paused for 1.5 s, a beep and a flash in the middle of it: neither is recorded.
            QTest::qWait(500);
            const TestBench::SyncMark unrecorded = TestBench::flashAndBeep(cameraId);
            QVERIFY(unrecorded.beepAt >= 0 && unrecorded.flashAt >= 0);
            QTest::qWait(500);
            pause->trigger();
            QTRY_COMPARE_WITH_TIMEOUT(w->activeRecorder()->recorderState(),
                                      QMediaRecorder::RecordingState, 15000);
            paused = true;
        }
        QVERIFY(waitForRecordedMs(w, at));
        const TestBench::SyncMark mark = TestBench::flashAndBeep(cameraId);
        QVERIFY2(mark.beepAt >= 0 && mark.flashAt >= 0, "the bench's camera or microphone");
        // The bench did as asked: the flash is the frame captured nearest the beep.
        QVERIFY2(slowBuild || qAbs(mark.flashAt - mark.beepAt) <= halfFrame * 1e9 + 1e6,
                 qPrintable(QStringLiteral("flash %1 ms after the beep")
                                .arg((mark.flashAt - mark.beepAt) / 1e6)));
        marks.append(mark);
    }
    QVERIFY(waitForRecordedMs(w, recordMs));
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 30000);
    QVERIFY(boxes.seen.isEmpty());

    const QString path = w->currentMoviePath();
    const Movie movie = probe(path);
    QVERIFY2(playableH264(movie) && movie.hasAudio, qPrintable(describe(movie)));
    QString error;
    const QList<double> flashes = TestBench::movieFlashes(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const TestBench::MovieSound sound = TestBench::movieSound(path);
    QVERIFY2(sound.error.isEmpty(), qPrintable(sound.error));
    const QList<double> beeps = TestBench::movieBeeps(sound);
    qInfo().noquote() << describe(movie) << "| flashes at" << seconds(flashes) << "s, beeps at"
                      << seconds(beeps) << "s";
    QCOMPARE(beeps.size(), marks.size());
    // Sound is never left out; a flash is missing only where the machine lost its frames (the
    // camera's losses and the pictures the program left out, counted): that mark is not
    // measured.
    const int lost = framesMachineLost(cameraId) - lostBefore;
    // A flash right after a gap of lost frames may lack its first white picture: not measured.
    const QList<double> pictures = lost > 0 ? pictureTimes(path) : QList<double>();
    QList<double> flashOf; // per mark, the flash within a quarter second of its beep, or -1
    for (const double beep : beeps) {
        const auto near = std::find_if(flashes.cbegin(), flashes.cend(),
                                       [beep](double f) { return qAbs(f - beep) < 0.25; });
        flashOf.append(near == flashes.cend() || (lost > 0 && gapBefore(pictures, *near)) ? -1.0
                                                                                          : *near);
    }
    const qsizetype measured = std::count_if(flashOf.cbegin(), flashOf.cend(),
                                             [](double f) { return f >= 0; });
    QVERIFY2(measured == marks.size() || (lost > 0 && measured > 0),
             qPrintable(QStringLiteral("%1 of %2 flashes in the movie, %3 frames lost")
                            .arg(measured)
                            .arg(marks.size())
                            .arg(lost)));
    QList<double> inMovie, captured, apart;
    for (qsizetype i = 0; i < marks.size(); ++i) {
        inMovie.append(flashOf.at(i) >= 0 ? flashOf.at(i) - beeps.at(i) : 0.0);
        captured.append((marks.at(i).flashAt - marks.at(i).beepAt) / 1e9);
        // How much farther apart in the movie than captured (the pause left out of both).
        apart.append(i == 0 ? 0
                            : beeps.at(i) - beeps.at(i - 1)
                             - (marks.at(i).beepAt - marks.at(i - 1).beepAt) / 1e9);
        qInfo().noquote() << QStringLiteral("mark %1 at %2 s: flash - beep %3 ms in the movie, "
                                            "%4 ms captured, the movie shifts them by %5 ms")
                                 .arg(i)
                                 .arg(beeps.at(i), 0, 'f', 3)
                                 .arg(inMovie.at(i) * 1000, 0, 'f', 1)
                                 .arg(captured.at(i) * 1000, 0, 'f', 1)
                                 .arg((inMovie.at(i) - captured.at(i)) * 1000, 0, 'f', 1);
    }
    // The sanitizer build cannot keep a live recording's timing: there only the marks are checked.
    for (qsizetype i = 0; i < marks.size(); ++i) {
        if (flashOf.at(i) < 0) {
            qInfo() << "mark" << i
                    << "not measured: its flash (or its first white picture) was among the "
                       "frames lost";
            continue;
        }
        QVERIFY2(slowBuild || qAbs(inMovie.at(i)) <= oneFrame,
                 qPrintable(QString::number(inMovie.at(i))));
        QVERIFY2(slowBuild || qAbs(inMovie.at(i) - captured.at(i)) <= oneFrame,
                 qPrintable(QString::number(inMovie.at(i) - captured.at(i))));
        // The movie keeps capture time between the marks (a pause leaves out a span of its own).
        const bool pauseBetween = i > 0 && pauseAtMs >= 0 && marksAtMs.at(i - 1) < pauseAtMs
            && marksAtMs.at(i) > pauseAtMs;
        if (i > 0 && !pauseBetween)
            QVERIFY2(slowBuild || qAbs(apart.at(i)) <= oneFrame,
                     qPrintable(QString::number(apart.at(i))));
        // The pause left the same span out of both tracks: the sync did not move across it
        // (Qt leaves out whole pictures and whole sound buffers of its own, up to a frame apart).
        if (pauseBetween && flashOf.at(i - 1) >= 0) {
            const double moved
                = inMovie.at(i) - captured.at(i) - inMovie.at(i - 1) + captured.at(i - 1);
            QVERIFY2(slowBuild || qAbs(moved) <= maxMoveAcrossPause,
                     qPrintable(QString::number(moved)));
        }
    }
}

TARNOVEX_WINDOW_TEST_MAIN(TestRecordingSync)
#include "tst_recordingsync.moc"

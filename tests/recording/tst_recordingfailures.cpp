// A recording that ends other than by the user: the camera pulled out, the window closed,
// the program killed, the disk full, a storage root that cannot be written. Each time the
// files recorded so far must play, and the program must stay usable.
#include "recordingchild.h"
#include "recordingprobe.h"

#include <QMediaDevices>

#include <csignal>
#include <unistd.h>

using namespace WindowProbe;
using namespace RecordingProbe;

namespace {
constexpr int reportMs = 20000; // a watchdog period (3 s) and the device list, generously

// A small file system of the test's own (tmpfs), for a disk that fills. Needs root.
class SmallDisk
{
public:
    SmallDisk(const QString &path, const QString &options)
        : path(path)
    {
        QDir().mkpath(path);
        if (geteuid() != 0) {
            why = QStringLiteral("mounting a small tmpfs needs root");
            return;
        }
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                     QStringLiteral("tarnovex-test"), path});
        mount.waitForFinished(10000);
        mounted = mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
        if (!mounted)
            why = QStringLiteral("mount -t tmpfs failed: ")
                + QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
    }
    ~SmallDisk()
    {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path});
    }
    // Writes a filler file until the disk is full.
    void fill()
    {
        QFile filler(path + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) { }
    }
    QString path;
    bool mounted = false;
    QString why;
};

// Cores for a child process: all, or the first two (a small PC).
QStringList pinning(bool twoCores)
{
    if (!twoCores)
        return {};
    return {QStringLiteral("taskset"), QStringLiteral("-c"), QStringLiteral("0,1")};
}

} // namespace

class TestRecordingFailures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pullWhileIdleShowsWaitingPageOnly();
    void pullDuringRecordingKeepsFile();
    void windowClosedDuringRecording();
    void programKilledDuringRecording_data();
    void programKilledDuringRecording();
    void storageRootNotWritable();
    void diskFullDuringSplitRecording();

private:
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> dir;
    QString cameraId;
};

void TestRecordingFailures::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(),
             "ffprobe (package ffmpeg) checks the movies");
    QMediaDevices::videoInputs();
}

void TestRecordingFailures::init()
{
    dir = std::make_unique<QTemporaryDir>();
    cameraId = TestBench::plugCamera(camera);
    QVERIFY(TestBench::waitForVideoInput(camera));
}

void TestRecordingFailures::cleanup()
{
    window.reset();
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0, reportMs));
}

void TestRecordingFailures::pullWhileIdleShowsWaitingPageOnly()
{
    MessageBoxWatcher boxes;
    makeStorageRoot(dir->path());
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(idle(window.get()));
    TestBench::unplugCamera(cameraId);
    QTRY_VERIFY_WITH_TIMEOUT(window->playerStack()->currentIndex() == MainWindow::WaitingPage
                                 && !window->isCameraActive(),
                             reportMs);
    QTest::qWait(1000);
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('\n'))));
}

void TestRecordingFailures::pullDuringRecordingKeepsFile()
{
    MessageBoxWatcher boxes;
    const QString root = makeStorageRoot(dir->path());
    window = std::make_unique<MainWindow>();
    window->show();
    MainWindow *w = window.get();
    const int lostBefore = framesMachineLost(cameraId);
    QVERIFY(startRecording(w, QStringLiteral("pulled")));
    QVERIFY(waitForRecordedMs(w, 3000));
    const qint64 recordedMs = w->activeRecorder()->duration();
    const QString path = w->currentMoviePath();
    TestBench::unplugCamera(cameraId);
    QTRY_VERIFY_WITH_TIMEOUT(window->playerStack()->currentIndex() == MainWindow::WaitingPage
                                 && !window->isCameraActive() && !boxes.seen.isEmpty(),
                             reportMs);
    QTest::qWait(3000); // no second message
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY2(boxes.seen.first().contains(QLatin1String("camera")), qPrintable(boxes.seen.first()));
    QVERIFY(!widget<QPushButton>(w, "VideoCaptureButton")->isChecked());
    const int lost = framesMachineLost(cameraId) - lostBefore;

    const Movie m = probe(path);
    qInfo().noquote() << "pulled after" << recordedMs << "ms:" << describe(m);
    QVERIFY2(playableH264(m), qPrintable(describe(m)));
    // Everything up to the pull: at least what was recorded when it came, and every frame
    // the camera delivered up to then.
    QVERIFY2(coversRecordedTime(m.video.duration, recordedMs / 1000.0, lost),
             qPrintable(describe(m)));
    const FrameGaps gaps = frameGaps(path);
    qInfo().noquote() << describe(gaps, lost);
    QVERIFY2(keepsDeliveredFrames(gaps, lost), qPrintable(describe(gaps, lost)));
    QCOMPARE(movies(root).size(), 1);

    // Plugged in again: the program records as before.
    cameraId = TestBench::plugCamera(camera);
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), reportMs);
    QVERIFY(startRecording(w, QStringLiteral("again")));
    QVERIFY(waitForRecordedMs(w, 1000));
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 15000);
    QVERIFY(playableH264(probe(w->currentMoviePath())));
}

void TestRecordingFailures::windowClosedDuringRecording()
{
    MessageBoxWatcher boxes;
    const QString root = makeStorageRoot(dir->path());
    window = std::make_unique<MainWindow>();
    window->show();
    const int lostBefore = framesMachineLost(cameraId);
    QVERIFY(startRecording(window.get(), QStringLiteral("closed")));
    QVERIFY(waitForRecordedMs(window.get(), 2500));
    const qint64 recordedMs = window->activeRecorder()->duration();
    const QString path = window->currentMoviePath();
    window->close();
    window.reset();
    const int lost = framesMachineLost(cameraId) - lostBefore;
    const Movie m = probe(path);
    const FrameGaps gaps = frameGaps(path);
    qInfo().noquote() << "closed after" << recordedMs << "ms:" << describe(m)
                      << describe(gaps, lost);
    QVERIFY2(playableH264(m), qPrintable(describe(m)));
    QVERIFY2(coversRecordedTime(m.video.duration, recordedMs / 1000.0, lost),
             qPrintable(describe(m)));
    QVERIFY2(keepsDeliveredFrames(gaps, lost), qPrintable(describe(gaps, lost)));
    QVERIFY(boxes.seen.isEmpty());
}

void TestRecordingFailures::programKilledDuringRecording_data()
{
    QTest::addColumn<bool>("twoCores");
    QTest::addColumn<int>("encodeMs"); // each picture takes this much longer to encode
    QTest::newRow("all cores") << false << 0;
    QTest::newRow("two cores") << true << 0;
    QTest::newRow("encoder behind the camera") << false << 60; // about 16 pictures a second
}

// Killed at any moment, the program loses at most half a second of what it had recorded: the
// pictures on their way to the muxer (recordinginputqueue.h) and the fragment being made
// (recordingelements.h), on any number of cores, also while it cannot keep up with the camera.
void TestRecordingFailures::programKilledDuringRecording()
{
    QFETCH(bool, twoCores);
    QFETCH(int, encodeMs);
    if (twoCores
        && (QThread::idealThreadCount() < 2
            || QStandardPaths::findExecutable(QStringLiteral("taskset")).isEmpty()))
        QSKIP("pinning to two cores needs taskset and two cores");
    // The moment: a seed of its own each run, printed; TARNOVEX_TEST_SEED repeats one.
    const quint32 seed = qEnvironmentVariableIsSet("TARNOVEX_TEST_SEED")
        ? quint32(qEnvironmentVariableIntValue("TARNOVEX_TEST_SEED"))
        : QRandomGenerator::global()->generate();
    const qint64 killAtMs = 2000 + QRandomGenerator(seed).bounded(6000);
    qInfo() << "seed" << seed << "(TARNOVEX_TEST_SEED): kill after" << killAtMs << "ms recorded";

    const QString root = dir->path() + QStringLiteral("/killed");
    const int lostBefore = framesMachineLost(cameraId);
    RecordingChild::Process child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (encodeMs > 0)
        environment.insert(QStringLiteral("TARNOVEX_TEST_ENCODE_MS"), QString::number(encodeMs));
    QVERIFY(child.start(root, environment, pinning(twoCores)));
    QVERIFY2(child.waitFor([&] { return child.recordedMs >= killAtMs; }, killAtMs + 60000),
             qPrintable(QStringLiteral("recorded %1 ms").arg(child.recordedMs)));
    QVERIFY(!child.path.isEmpty());
    const double recorded = child.kill() / 1000.0;
    // The camera's losses shorten the movie where they fall at its end; the pictures the child
    // left out (it could not keep up) keep the movie's time and only leave gaps.
    const int lostByCamera = framesMachineLost(cameraId) - lostBefore;
    const int lost = lostByCamera + child.dropped;
    const Movie m = probe(child.path);
    const FrameGaps gaps = frameGaps(child.path, true);
    const double pictureLost = recorded - m.video.duration - lostByCamera / 30.0;
    const double soundLost = recorded - m.audio.duration;
    qInfo().noquote() << QStringLiteral("killed after %1 s recorded: %2 s of picture lost, %3 s "
                                        "of sound;")
                             .arg(recorded, 0, 'f', 3)
                             .arg(pictureLost, 0, 'f', 3)
                             .arg(soundLost, 0, 'f', 3)
                      << describe(m) << describe(gaps, lost);
    QVERIFY2(playableH264(m) && m.hasAudio, qPrintable(describe(m)));
    QVERIFY2(slowBuild || pictureLost <= 0.5, qPrintable(describe(m)));
    QVERIFY2(slowBuild || soundLost <= 0.5, qPrintable(describe(m)));
    // What is there holds every frame the camera delivered up to there.
    QVERIFY2(keepsDeliveredFrames(gaps, lost), qPrintable(describe(gaps, lost)));
    QVERIFY(qtPlayerPlays(child.path));
}

void TestRecordingFailures::storageRootNotWritable()
{
    // A root whose Movie "folder" cannot be made (a file is in its place); as root, permission
    // bits would not stop the program, so this stands for any unwritable root.
    const QString root = dir->path() + QStringLiteral("/blocked");
    QDir().mkpath(root);
    QFile blocker(root + QStringLiteral("/Movie"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSettings().setValue(QStringLiteral("filePreviewPanel/storageLocation"), root);
    MessageBoxWatcher boxes;
    window = std::make_unique<MainWindow>();
    window->show();
    MainWindow *w = window.get();
    QVERIFY(idle(w));
    auto *edit = widget<QLineEdit>(w, "InformationFileNameEdit");
    edit->setText(QStringLiteral("nowhere"));
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.seen.isEmpty(), 20000);
    QVERIFY2(boxes.seen.first().startsWith(QLatin1String("Capture error: ")),
             qPrintable(boxes.seen.first()));
    QTRY_VERIFY_WITH_TIMEOUT(idle(w) && w->isRecorderStopped(), 15000);
    QTest::qWait(1000);
    QCOMPARE(boxes.seen.size(), 1);

    // Usable: with a good root the next recording works.
    const QString good = makeStorageRoot(dir->path() + QStringLiteral("/good"));
    QVERIFY(startRecording(w, QStringLiteral("somewhere")));
    QVERIFY(waitForRecordedMs(w, 1000));
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 15000);
    QCOMPARE(movies(good).size(), 1);
    QVERIFY(playableH264(probe(w->currentMoviePath())));
}

void TestRecordingFailures::diskFullDuringSplitRecording()
{
    SmallDisk disk(dir->path() + QStringLiteral("/disk"), QStringLiteral("size=64m"));
    if (!disk.mounted)
        QSKIP(qPrintable(QStringLiteral("no small disk for this test: ") + disk.why));
    const QString root = makeStorageRoot(disk.path);
    MessageBoxWatcher boxes;
    window = std::make_unique<MainWindow>();
    window->show();
    MainWindow *w = window.get();
    // An earlier movie on the disk.
    QVERIFY(startRecording(w, QStringLiteral("earlier")));
    QVERIFY(waitForRecordedMs(w, 1000));
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 15000);
    const QString earlier = w->currentMoviePath();

    // A split recording; the disk fills while its second part is written.
    w->setSizeLimitBytesForTest(50000);
    QVERIFY(startRecording(w, QStringLiteral("full")));
    QTRY_VERIFY_WITH_TIMEOUT(movies(root).size() == 3, 60000);
    const QString second = w->currentMoviePath();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(second).size() > (slowBuild ? 8000 : 20000), 60000);
    disk.fill();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.seen.isEmpty(), 30000);
    QVERIFY2(boxes.seen.first().startsWith(QLatin1String("Capture error: ")),
             qPrintable(boxes.seen.first()));
    QTRY_VERIFY_WITH_TIMEOUT(idle(w) && w->isRecorderStopped(), 15000);
    QTest::qWait(1500);
    QCOMPARE(boxes.seen.size(), 1);

    const QStringList files = movies(root);
    QCOMPARE(files.size(), 3); // earlier, part 1, part 2 (kept)
    for (const QString &f : files) {
        const Movie m = probe(root + QStringLiteral("/Movie/") + f);
        qInfo().noquote() << f << QFileInfo(root + QStringLiteral("/Movie/") + f).size()
                          << "bytes:" << describe(m);
        QVERIFY2(playableH264(m), qPrintable(f + QLatin1Char(' ') + describe(m)));
    }
    QVERIFY(QFile::exists(earlier) && QFile::exists(second));

    // Room again: the program records.
    QFile::remove(disk.path + QStringLiteral("/filler"));
    QVERIFY(startRecording(w, QStringLiteral("after")));
    QVERIFY(waitForRecordedMs(w, 1000));
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 15000);
    QVERIFY(playableH264(probe(w->currentMoviePath())));
    window.reset();
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    startVideoDeviceProviders();
    QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));
    if (argc == 3 && qstrcmp(argv[1], "--record-child") == 0)
        return RecordingChild::run(QString::fromLocal8Bit(argv[2]));
    TestRecordingFailures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recordingfailures.moc"

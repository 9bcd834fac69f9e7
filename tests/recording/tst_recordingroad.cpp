// The road of a recording with the real window on the bench camera and microphone: typed
// name, record, pause and resume, stop, the movie and its information file; names refused;
// the same second twice; snapshots; a split recording.
#include "recordingprobe.h"

#include "framestamp.h"
#include "recordingelements.h"
#include "sidecar.h"

#include <QImageCapture>
#include <QRegularExpression>
#include <QScopeGuard>

using namespace WindowProbe;
using namespace RecordingProbe;

namespace {
constexpr qint64 splitLimitBytes = 50000; // a part of a second or few of the bench picture
}

class TestRecordingRoad : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void recordPauseResumeStop();
    void sameSecondGetsCounter();
    void refusedNames_data();
    void refusedNames();
    void snapshotIdleAndDuringRecording();
    void snapshotButtonAfterErrorAndNotReady();
    void splitIntoThreePartsThenStop();
    void slowRecordingStartKeepsCamera();

private:
    void fillInformation(const QString &name);
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QTemporaryDir> dir;
    QString root;
    QString cameraId;
};

void TestRecordingRoad::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(),
             "ffprobe (package ffmpeg) checks the movies");
    QMediaDevices::videoInputs();
    cameraId = TestBench::plugCamera(camera);
    QVERIFY(TestBench::waitForVideoInput(camera));
}

void TestRecordingRoad::init()
{
    dir = std::make_unique<QTemporaryDir>();
    root = makeStorageRoot(dir->path() + QStringLiteral("/Records"));
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(idle(window.get()));
}

void TestRecordingRoad::cleanup()
{
    window.reset();
}

void TestRecordingRoad::fillInformation(const QString &name)
{
    MainWindow *w = window.get();
    // (QTest types ASCII only.)
    widget<QLineEdit>(w, "InformationDoctorNameEdit")->setText(QStringLiteral("Dr. Ærø"));
    widget<QLineEdit>(w, "InformationPatientNameEdit")->setText(QStringLiteral("Siân O'Neil"));
    widget<QLineEdit>(w, "InformationHospitalNameEdit")->setText(QStringLiteral("St. Józef"));
    widget<QTextEdit>(w, "InformationCommentEdit")
        ->setPlainText(QStringLiteral("left knee\nsecond line"));
    auto *edit = widget<QLineEdit>(w, "InformationFileNameEdit");
    edit->clear();
    QTest::keyClicks(edit, name);
}

void TestRecordingRoad::recordPauseResumeStop()
{
    MessageBoxWatcher boxes;
    MainWindow *w = window.get();
    fillInformation(QStringLiteral("Knie links"));
    QVERIFY(TestBench::feedMicrophone(TestBench::sineTone(440, 6000)));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const int lostBefore = framesMachineLost(cameraId);
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->activeRecorder()->duration() > 0, 20000);
    QVERIFY(recordingState(w));
    auto *time = w->findChildren<QPushButton *>().value(0);
    for (QPushButton *b : w->findChildren<QPushButton *>()) {
        if (b->text().contains(QLatin1Char(':')))
            time = b;
    }
    QVERIFY(time->isVisible());
    QVERIFY(waitForRecordedMs(w, 2000));
    // The running time shows the seconds recorded: 2 by now, no more than the recorder has.
    const auto shownSeconds = [time] {
        return QTime(0, 0).secsTo(QTime::fromString(time->text(), QStringLiteral("hh:mm:ss")));
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownSeconds() >= 2, 15000);
    QVERIFY2(shownSeconds() <= w->activeRecorder()->duration() / 1000, qPrintable(time->text()));

    QAction *pause = action(w, "Pause"); // "Record &Pause" until the first idle state
    pause->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w->activeRecorder()->recorderState(), QMediaRecorder::PausedState,
                              15000);
    QCOMPARE(pause->text(), QStringLiteral("Resume"));
    const qint64 pausedAt = w->activeRecorder()->duration();
    QTest::qWait(1500);
    QVERIFY(w->activeRecorder()->duration() - pausedAt < 500);
    QVERIFY(time->isVisible());
    // The record button resumes while paused.
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w->activeRecorder()->recorderState(), QMediaRecorder::RecordingState,
                              15000);
    QCOMPARE(pause->text(), QStringLiteral("Pause"));
    QVERIFY(recordingState(w));
    QVERIFY(waitForRecordedMs(w, 4500));

    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    // Finishing: Record comes back once the file's end is on the disk.
    QVERIFY(!recordingState(w));
    QVERIFY(w->isRecorderStopped() || !action(w, "Record &Start")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), 15000);
    QVERIFY(w->isRecorderStopped());
    QVERIFY(!time->isVisible());
    const qint64 recordedMs = w->activeRecorder()->duration();
    QVERIFY(boxes.seen.isEmpty());

    const QStringList files = movies(root);
    QCOMPARE(files.size(), 1);
    const QRegularExpression form(QStringLiteral("^Knie links_(\\d{6}_\\d{6})\\.mp4$"));
    const QRegularExpressionMatch match = form.match(files.first());
    QVERIFY2(match.hasMatch(), qPrintable(files.first()));
    const QDateTime stamp = QDateTime::fromString(QStringLiteral("20") + match.captured(1),
                                                  QStringLiteral("yyyyMMdd_hhmmss"));
    QVERIFY(stamp >= before && stamp <= QDateTime::currentDateTime());
    const QString path = root + QStringLiteral("/Movie/") + files.first();
    QCOMPARE(w->currentMoviePath(), path);

    const SidecarValues values = readSidecar(path);
    QCOMPARE(values.fileName, QStringLiteral("Knie links"));
    QCOMPARE(values.doctor, QStringLiteral("Dr. Ærø"));
    QCOMPARE(values.patient, QStringLiteral("Siân O'Neil"));
    QCOMPARE(values.hospital, QStringLiteral("St. Józef"));
    QCOMPARE(values.comment, QStringLiteral("left knee\nsecond line"));

    const Movie m = probe(path);
    qInfo().noquote() << "movie:" << describe(m) << "recorded" << recordedMs << "ms";
    QVERIFY2(playableH264(m), qPrintable(describe(m)));
    QVERIFY2(m.hasAudio, qPrintable(describe(m)));
    QCOMPARE(m.title, QStringLiteral("Knie links"));
    QCOMPARE(m.comment, QStringLiteral("Dr. Ærø/Siân O'Neil/St. Józef/left knee\nsecond line"));
    const double recorded = recordedMs / 1000.0;
    const int lost = framesMachineLost(cameraId) - lostBefore;
    const FrameGaps gaps = frameGaps(path);
    qInfo().noquote() << describe(gaps, lost);
    QVERIFY2(pictureTrackFits(m.video.duration, m.audio.duration, lost), qPrintable(describe(m)));
    QVERIFY2(pictureTrackFits(m.video.duration, recorded, lost), qPrintable(describe(m)));
    QVERIFY2(sameDuration(m.audio.duration, recorded), qPrintable(describe(m)));
    // Every frame the camera delivered while recording (the pause is not recorded).
    QVERIFY2(keepsDeliveredFrames(gaps, lost), qPrintable(describe(gaps, lost)));
    qint64 playedMs = 0;
    QVERIFY(qtPlayerPlays(path, &playedMs));
    QVERIFY2(sameDuration(playedMs / 1000.0, recorded), qPrintable(QString::number(playedMs)));
}

void TestRecordingRoad::sameSecondGetsCounter()
{
    MessageBoxWatcher boxes;
    MainWindow *w = window.get();
    // Movies of the next seconds exist already: the recording must not touch them.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList existing;
    for (int s = 0; s < 30; ++s) {
        const QString path = root + QStringLiteral("/Movie/same")
            + now.addSecs(s).toString(QStringLiteral("_yyMMdd_hhmmss")) + QStringLiteral(".mp4");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier movie");
        SidecarValues v;
        v.fileName = QStringLiteral("earlier");
        QVERIFY(writeSidecar(path, v));
        existing << path;
    }
    QVERIFY(startRecording(w, QStringLiteral("same")));
    QVERIFY(waitForRecordedMs(w, 1000));
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 15000);

    const QString path = w->currentMoviePath();
    QVERIFY2(path.endsWith(QLatin1String("_2.mp4")), qPrintable(path));
    QVERIFY(existing.contains(path.chopped(6) + QStringLiteral(".mp4")));
    for (const QString &e : std::as_const(existing)) {
        QFile f(e);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("earlier movie"));
        QCOMPARE(readSidecar(e).fileName, QStringLiteral("earlier"));
    }
    QCOMPARE(readSidecar(path).fileName, QStringLiteral("same"));
    QVERIFY(playableH264(probe(path)));
    QVERIFY(boxes.seen.isEmpty());
}

void TestRecordingRoad::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QString() << "Please Enter File information";
    QTest::newRow("leaves the folder") << "../../escape"
                                       << "/";
    QTest::newRow("backslash") << "..\\escape"
                               << "\\";
    QTest::newRow("line break") << "two\nlines"
                                << "control";
    QTest::newRow("too long") << QString(300, QLatin1Char('n')) << "too long";
}

void TestRecordingRoad::refusedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    MessageBoxWatcher boxes;
    bool modalWithoutParent = false;
    boxes.onBox = [&modalWithoutParent](QMessageBox *box) {
        modalWithoutParent
            = box->isModal() && !box->parentWidget() && box->icon() == QMessageBox::Question;
    };
    MainWindow *w = window.get();
    auto *edit = widget<QLineEdit>(w, "InformationFileNameEdit");
    edit->setText(name);
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY2(boxes.seen.first().contains(message), qPrintable(boxes.seen.first()));
    QVERIFY(modalWithoutParent);
    QVERIFY(idle(w));
    QVERIFY(!widget<QPushButton>(w, "VideoCaptureButton")->isChecked());
    QVERIFY(w->isRecorderStopped());
    QTest::qWait(500);
    QVERIFY(w->isRecorderStopped());
    // Nothing written anywhere in or beside the storage root.
    QDirIterator it(dir->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));
    QVERIFY(edit->testAttribute(Qt::WA_MacShowFocusRect));
}

void TestRecordingRoad::snapshotIdleAndDuringRecording()
{
    MessageBoxWatcher boxes;
    MainWindow *w = window.get();
    auto *button = widget<QPushButton>(w, "ImageCaptureButton");
    QTRY_VERIFY_WITH_TIMEOUT(w->activeImageCapture()->isReadyForCapture(), 15000);
    QVERIFY(button->isEnabled());
    QSignalSpy saved(w->activeImageCapture(), &QImageCapture::imageSaved);
    action(w, "180º Mirror")->trigger(); // the live view is turned; the snapshot is not
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isEnabled());
    QVERIFY(saved.wait(15000));
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 30000);
    const QStringList images
        = QDir(root + QStringLiteral("/Image")).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    QCOMPARE(images.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{6}_\\d{6}\\.jpg$"))
                 .match(images.first())
                 .hasMatch(),
             qPrintable(images.first()));
    QImage picture(root + QStringLiteral("/Image/") + images.first());
    QVERIFY(!picture.isNull());
    QString why;
    QVERIFY2(TestBench::showsPicture(picture, 48, &why), qPrintable(why));
    QVERIFY(!QFile::exists(sidecarPathFor(root + QStringLiteral("/Image/") + images.first())));

    // During a recording, and in a second that has its snapshot already: a file of its own,
    // the movie goes on.
    QVERIFY(startRecording(w, QStringLiteral("with snapshots")));
    QVERIFY(waitForRecordedMs(w, 1000));
    const QDateTime now = QDateTime::currentDateTime();
    for (int s = 0; s < 30; ++s) {
        QFile f(root + QStringLiteral("/Image/")
                + now.addSecs(s).toString(QStringLiteral("yyMMdd_hhmmss"))
                + QStringLiteral(".jpg"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    action(w, "SnapShot")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 2, 15000);
    const QString second = saved.last().at(1).toString();
    QVERIFY2(second.endsWith(QLatin1String("_2.jpg")), qPrintable(second));
    QVERIFY2(TestBench::showsPicture(QImage(second), 48, &why), qPrintable(why));
    QVERIFY(recordingState(w));
    const qint64 at = w->activeRecorder()->duration();
    QVERIFY(waitForRecordedMs(w, at + 1500));
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 15000);
    const QStringList all
        = QDir(root + QStringLiteral("/Image")).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    QCOMPARE(all.size(), 32);
    for (const QString &f : all) {
        QFile file(root + QStringLiteral("/Image/") + f);
        QVERIFY(file.open(QIODevice::ReadOnly));
        if (!f.endsWith(QLatin1String("_2.jpg")) && f != images.first())
            QCOMPARE(file.readAll(), QByteArray("earlier"));
    }
    const Movie m = probe(w->currentMoviePath());
    QVERIFY2(playableH264(m), qPrintable(describe(m)));
    const double recorded = w->activeRecorder()->duration() / 1000.0;
    QVERIFY2(sameDuration(m.video.duration, recorded), qPrintable(describe(m)));
    QVERIFY2(sameDuration(m.audio.duration, recorded), qPrintable(describe(m)));
    // Recorded seconds after the camera started: players take the movie's own length.
    qint64 playedMs = 0;
    QVERIFY(qtPlayerPlays(w->currentMoviePath(), &playedMs));
    QVERIFY2(sameDuration(playedMs / 1000.0, recorded), qPrintable(QString::number(playedMs)));
    QCOMPARE(movies(root).size(), 1);
    QVERIFY(boxes.seen.isEmpty());
}

void TestRecordingRoad::snapshotButtonAfterErrorAndNotReady()
{
    MainWindow *w = window.get();
    auto *button = widget<QPushButton>(w, "ImageCaptureButton");
    QTRY_VERIFY_WITH_TIMEOUT(w->activeImageCapture()->isReadyForCapture(), 15000);
    // No Image folder: the capture fails; the button is usable again, nothing is shown.
    QVERIFY(QDir(root + QStringLiteral("/Image")).removeRecursively());
    QFile blocker(root + QStringLiteral("/Image"));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder was
    blocker.close();
    MessageBoxWatcher boxes;
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 15000);
    QVERIFY(boxes.seen.isEmpty());
    QVERIFY(QFileInfo(root + QStringLiteral("/Image")).isFile());

    // A request while the capture is busy fails at once: the error report frees the button.
    // Two requests back to back: the second finds the first still waiting for a picture. When
    // the machine holds this thread up between them for longer than a frame, the first has
    // been taken by then and both are; then the pair is tried again.
    QSignalSpy failed(w->activeImageCapture(), &QImageCapture::errorOccurred);
    QSignalSpy taken(w->activeImageCapture(), &QImageCapture::imageSaved);
    QDir().remove(root + QStringLiteral("/Image"));
    QDir().mkpath(root + QStringLiteral("/Image"));
    for (int attempt = 0; attempt < 20 && failed.isEmpty(); ++attempt) {
        QTRY_VERIFY_WITH_TIMEOUT(w->activeImageCapture()->isReadyForCapture(), 15000);
        const qsizetype takenBefore = taken.size();
        action(w, "SnapShot")->trigger();
        action(w, "SnapShot")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty() || taken.size() >= takenBefore + 2, 15000);
    }
    QVERIFY2(!failed.isEmpty(), "no request found the capture busy in 20 pairs");
    QCOMPARE(failed.first().at(1).value<QImageCapture::Error>(), QImageCapture::NotReadyError);
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 15000);
    QVERIFY(boxes.seen.isEmpty());

    // Not ready: the button is off, the menu action still asks for a capture.
    w->readyForCapture(false);
    QVERIFY(!button->isEnabled());
    QVERIFY(action(w, "SnapShot")->isEnabled());
    QSignalSpy saved(w->activeImageCapture(), &QImageCapture::imageSaved);
    action(w, "SnapShot")->trigger();
    QVERIFY(saved.wait(15000));
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 30000);
    w->readyForCapture(false);
    w->readyForCapture(true);
    QVERIFY(button->isEnabled());
}

void TestRecordingRoad::splitIntoThreePartsThenStop()
{
    MessageBoxWatcher boxes;
    MainWindow *w = window.get();
    fillInformation(QStringLiteral("split"));
    // A limit a part reaches in about two seconds of the bench picture.
    w->setSizeLimitBytesForTest(splitLimitBytes);
    QPushButton *time = nullptr;
    QStringList shown;
    qint64 carriedMs = 0;
    qint64 lastMs = 0;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] {
        for (QPushButton *b : w->findChildren<QPushButton *>()) {
            if (b->isVisible() && b->text().count(QLatin1Char(':')) == 2)
                time = b;
        }
        if (time && time->isVisible() && (shown.isEmpty() || shown.last() != time->text()))
            shown << time->text();
        // Where a part could not be switched inside the file, the recorder is stopped and
        // started again (its time starts again): the recording's time is carried over.
        if (w->activeRecorder()) {
            const qint64 now = w->activeRecorder()->duration();
            if (now < lastMs)
                carriedMs += lastMs;
            lastMs = now;
        }
    });
    sampler.start(50);
    const int lostBefore = framesMachineLost(cameraId);
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(movies(root).size() == 3, 60000);
    QVERIFY(recordingState(w));
    // The third part is being written (it holds pictures): Stop ends the recording there.
    QTRY_VERIFY_WITH_TIMEOUT(RecordingElements::holdsFragment(w->currentMoviePath()), 30000);
    action(w, "Record S&top")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(idle(w) && w->isRecorderStopped(), 60000);
    // The recorder's time over all parts is the recording's.
    const qint64 finalMs = w->activeRecorder()->duration();
    if (finalMs < lastMs)
        carriedMs += lastMs;
    const double recordedSeconds = (carriedMs + finalMs) / 1000.0;
    if (carriedMs > 0)
        qInfo() << "the recorder was started again between parts; carried" << carriedMs << "ms";
    QTest::qWait(2500); // no fourth part comes
    sampler.stop();
    QVERIFY(boxes.seen.isEmpty());

    const QStringList files = movies(root);
    QCOMPARE(files.size(), 3);
    double total = 0;
    double totalSound = 0;
    for (const QString &f : files) {
        const QString path = root + QStringLiteral("/Movie/") + f;
        QVERIFY2(f.startsWith(QLatin1String("split_")), qPrintable(f));
        const SidecarValues v = readSidecar(path);
        QCOMPARE(v.fileName, QStringLiteral("split"));
        QCOMPARE(v.doctor, QStringLiteral("Dr. Ærø"));
        QCOMPARE(v.comment, QStringLiteral("left knee\nsecond line"));
        const Movie m = probe(path);
        qInfo().noquote() << f << QFileInfo(path).size() << "bytes:" << describe(m);
        QVERIFY2(playableH264(m), qPrintable(describe(m)));
        QVERIFY2(QFileInfo(path).size() > splitLimitBytes + 1024, qPrintable(f));
        QCOMPARE(m.title, QStringLiteral("split"));
        // Each part starts at its own beginning, its sound with its pictures.
        QVERIFY2(m.video.start >= 0 && m.video.start < 1.0 / 30, qPrintable(describe(m)));
        QVERIFY2(qAbs(m.audio.start - m.video.start) < 1.0 / 30, qPrintable(describe(m)));
        total += m.video.duration;
        totalSound += m.audio.duration;
    }
    // Nothing lost between the parts: together they are as long as the recording (a frame a
    // part for where the recorder's time and the pictures' ends differ), the sound as long as
    // the pictures (a frame and the sound encoder's last frame a part).
    qInfo() << "parts" << total << "s of pictures," << totalSound << "s of sound, recorded"
            << recordedSeconds << "s";
    QVERIFY2(
        slowBuild || qAbs(total - recordedSeconds) <= files.size() / 30.0 + 0.1,
        qPrintable(
            QStringLiteral("%1 s of parts for %2 s recorded").arg(total).arg(recordedSeconds)));
    QVERIFY2(
        qAbs(totalSound - total) <= files.size() * (1.0 / 30 + 1152.0 / 44100),
        qPrintable(QStringLiteral("%1 s of sound, %2 s of pictures").arg(totalSound).arg(total)));
    QCOMPARE(QDir(root + QStringLiteral("/Movie")).entryList({QStringLiteral("*.ini")}).size(), 3);
    // Each part starts with the camera frame after the last one of the part before: the frames'
    // loop indices follow each other across the boundary (or skip what the camera lost).
    const int lost = framesMachineLost(cameraId) - lostBefore;
    const int loop = TestBench::loopFrames(30);
    for (int i = 0; i + 1 < files.size(); ++i) {
        QString error;
        const QList<int> last = TestBench::lastFrameIndices(
            root + QStringLiteral("/Movie/") + files.at(i), 1, &error);
        const QList<int> first = TestBench::firstFrameIndices(
            root + QStringLiteral("/Movie/") + files.at(i + 1), 1, &error);
        QVERIFY2(last.size() == 1 && first.size() == 1, qPrintable(error));
        const int steps = TestBench::loopSteps(last.first(), first.first(), loop);
        qInfo() << files.at(i) << "ends with frame" << last.first() << "," << files.at(i + 1)
                << "starts with" << first.first();
        QVERIFY2(steps == 1 || (steps > 1 && steps <= 1 + lost),
                 qPrintable(QStringLiteral("%1 frames on across the boundary, %2 lost by the "
                                           "camera")
                                .arg(steps)
                                .arg(lost)));
    }
    // One running time over the parts: it never goes back, and ends near their sum.
    qInfo() << "running time shown:" << shown;
    // (Parts of well under a second on a fast machine: a recording of about two seconds.)
    QVERIFY(shown.size() >= 2);
    for (int i = 1; i < shown.size(); ++i)
        QVERIFY2(shown.at(i) > shown.at(i - 1), qPrintable(shown.join(QLatin1Char(' '))));
    const QTime last = QTime::fromString(shown.last(), QStringLiteral("hh:mm:ss"));
    // The shown time counts whole seconds of the recorder's.
    const int shownSeconds = QTime(0, 0).secsTo(last);
    QVERIFY2(slowBuild || (shownSeconds >= total - 1.5 && shownSeconds <= total + 1),
             qPrintable(shown.last() + QStringLiteral(" for %1 s of files").arg(total)));
}

// A recording asked for before a fresh camera delivers starts with its first pictures. On a
// slow machine starting it takes longer than Qt's renderer waits for a frame to be taken;
// the camera must go on and the movie hold its pictures.
void TestRecordingRoad::slowRecordingStartKeepsCamera()
{
    RecordingElements::EncoderSettings slow = RecordingElements::encoderSettings();
    const RecordingElements::EncoderSettings usual = slow;
    slow.creationDelayMs = 700;
    RecordingElements::setEncoderSettings(slow);
    auto restore = qScopeGuard([usual] { RecordingElements::setEncoderSettings(usual); });
    MessageBoxWatcher boxes;
    // A window of its own, recording before its camera has delivered anything.
    window.reset();
    window = std::make_unique<MainWindow>();
    MainWindow *w = window.get();
    w->show();
    QVERIFY(idle(w));
    auto *edit = widget<QLineEdit>(w, "InformationFileNameEdit");
    QTest::keyClicks(edit, QStringLiteral("slow"));
    const int lostBefore = framesMachineLost(cameraId);
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QVERIFY(waitForRecordedMs(w, 2000));
    QTRY_VERIFY_WITH_TIMEOUT(RecordingElements::holdsFragment(w->currentMoviePath()), 30000);
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('\n'))));
    QTest::mouseClick(widget<QPushButton>(w, "VideoCaptureButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w->isRecorderStopped(), 15000);
    const double recorded = w->activeRecorder()->duration() / 1000.0;
    const int lost = framesMachineLost(cameraId) - lostBefore;
    const Movie m = probe(w->currentMoviePath());
    const FrameGaps gaps = frameGaps(w->currentMoviePath());
    qInfo().noquote() << "recorded" << recorded << "s:" << describe(m) << describe(gaps, lost);
    // The camera went on for the whole recording, and the movie kept its pictures.
    QVERIFY2(playableH264(m) && coversRecordedTime(m.video.duration, recorded, lost),
             qPrintable(describe(m)));
    QVERIFY2(keepsDeliveredFrames(gaps, lost), qPrintable(describe(gaps, lost)));
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.join(QLatin1Char('\n'))));
}

TARNOVEX_WINDOW_TEST_MAIN(TestRecordingRoad)
#include "tst_recordingroad.moc"

#include "mainwindow.h"

#include "animationlabel.h"
#include "openrecordings.h"
#include "recordingelements.h"
#include "recordinglagwatch.h"
#include "recordingnotice.h"
#include "recordingpaths.h"
#include "recordtime.h"
#include "sidecar.h"
#include "tarnovexdelaytask.h"
#include "tarnovexfilesplittask.h"
#include "tarnovexsettings.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaMetaData>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <utility>

namespace {

// MP4 with H.264 video: what the Record Device dialog promises and ordinary players play.
QMediaFormat movieFormat()
{
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setVideoCodec(QMediaFormat::VideoCodec::H264);
    format.setAudioCodec(QMediaFormat::AudioCodec::MP3);
    return format;
}

QString storageRoot()
{
    return QSettings().value(TarnovexSettings::storageLocationKey, QString()).toString();
}

// How long a recorder error waits for the camera to leave the device list, to tell a pulled
// camera (its source fails with a read error first) from any other failure.
constexpr int cameraGoneWaitMs = 2500;
constexpr int finishFileMs = 3000; // bound for ending the file after a failure
// How long a recording waits for a camera in its first few pictures to settle; after that
// it records whatever comes.
constexpr int firstPictureWaitMs = 3000;
constexpr int settlePictures = 5; // a sixth of a second at 30 fps

// A movie that holds no fragment (stopped before the camera's first picture) is no movie: it
// goes, with its information file.
void removeMovieWithoutPicture(const QString &path)
{
    if (path.isEmpty() || !QFile::exists(path) || RecordingElements::holdsFragment(path))
        return;
    qWarning() << "Recording: removing" << path << "which holds no picture";
    QFile::remove(path);
    QFile::remove(sidecarPathFor(path));
}

} // namespace

bool MainWindow::isRecorderStopped() const
{
    return !mediaRecorder || mediaRecorder->recorderState() == QMediaRecorder::StoppedState;
}

// The recorder of a session set-up, with its connections (and the record controls').
void MainWindow::setUpRecorder(bool withMediaFormat)
{
    Q_UNUSED(withMediaFormat); // both set-ups record MP4 with H.264 (see movieFormat)
    RecordingElements::registerElements();
    mediaRecorder = new QMediaRecorder;
    mediaRecorder->setMediaFormat(movieFormat());
    captureSession->setRecorder(mediaRecorder);
    connect(mediaRecorder, &QMediaRecorder::recorderStateChanged, this,
            &MainWindow::updateRecorderState);
    connect(mediaRecorder, &QMediaRecorder::durationChanged, this, &MainWindow::updateRecordTime);
    connect(mediaRecorder, &QMediaRecorder::errorOccurred, this,
            [this](QMediaRecorder::Error error, const QString &) { recorderError(error); });
    connectRecordingControls();
    updateRecorderState(mediaRecorder->recorderState());
}

// A session's camera starts: it has not delivered anything yet.
void MainWindow::watchForFirstPicture()
{
    cameraDelivering = false;
    picturesSeen = 0;
    if (videoSink)
        connect(videoSink, &QVideoSink::videoFrameChanged, this, &MainWindow::pictureArrived,
                Qt::UniqueConnection);
}

void MainWindow::pictureArrived(const QVideoFrame &frame)
{
    if (cameraDelivering || !frame.isValid())
        return;
    // Its first pictures come while the camera's pipeline still settles (Qt negotiates it
    // again once the picture flows); a recording set up in the middle of that fails.
    if (++picturesSeen < settlePictures)
        return;
    cameraDelivering = true;
    // Not from inside the frame's delivery: Qt 6.4's video renderer waits at most 300 ms for
    // the window to take a frame and, when the window is still busy then (starting a
    // recording takes that long on a slow machine), fails the camera's stream for good.
    if (pictureWait && pictureWait->isActive()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (pictureWait && pictureWait->isActive())
                    recordWhenPictureComes();
            },
            Qt::QueuedConnection);
    }
}

// Qt's recorder takes the sound from the moment record() is called and the picture from the
// camera's first frame. The recording bin holds the sound back until the first picture reaches
// it and cuts it there (recordingbranchtiming.h), so a camera that has not delivered yet (just
// opened, slow to start) is recorded at once: the movie starts with its first picture, sound
// and picture together. Only a camera in the middle of its first few pictures, whose pipeline
// Qt negotiates again, is given a moment to settle.
void MainWindow::recordWhenPictureComes()
{
    if (!mediaRecorder || !recordingRunning)
        return;
    if (!cameraDelivering && picturesSeen > 0) { // settling
        if (pictureWait && pictureWait->isActive())
            return;
        if (!pictureWait) {
            pictureWait = new QTimer(this);
            pictureWait->setSingleShot(true);
            connect(pictureWait, &QTimer::timeout, this, [this] {
                qWarning() << "Recording: the camera's picture has not settled; recording anyway";
                if (mediaRecorder && recordingRunning)
                    mediaRecorder->record();
            });
        }
        pictureWait->start(firstPictureWaitMs);
        return;
    }
    if (pictureWait)
        pictureWait->stop();
    mediaRecorder->record();
}

// True when a recording was waiting: its file was never begun and is removed again.
bool MainWindow::cancelWaitForPicture()
{
    if (!pictureWait || !pictureWait->isActive())
        return false;
    pictureWait->stop();
    QFile::remove(moviePath);
    QFile::remove(sidecarPathFor(moviePath));
    return true;
}

void MainWindow::renewRecorder()
{
    if (!mediaRecorder || !captureSession
        || mediaRecorder->recorderState() != QMediaRecorder::StoppedState || recordingRunning)
        return;
    QMediaRecorder *old = std::exchange(mediaRecorder, nullptr);
    captureSession->setRecorder(nullptr);
    old->deleteLater();
    setUpRecorder(true);
}

void MainWindow::connectRecordingControls()
{
    connect(videoCaptureButton, &QPushButton::clicked, this, &MainWindow::captureVideo,
            Qt::UniqueConnection);
    connect(recordStartAction, &QAction::triggered, this, &MainWindow::captureVideo,
            Qt::UniqueConnection);
    connect(recordStopAction, &QAction::triggered, this, &MainWindow::captureVideo,
            Qt::UniqueConnection);
    connect(recordPauseAction, &QAction::triggered, this, &MainWindow::pauseCaptureVideo,
            Qt::UniqueConnection);
    connect(imageCaptureButton, &QPushButton::clicked, this, &MainWindow::captureStillImage,
            Qt::UniqueConnection);
    connect(snapShotAction, &QAction::triggered, this, &MainWindow::captureStillImage,
            Qt::UniqueConnection);
}

void MainWindow::askForFileName(const QString &message)
{
    QMessageBox box(QMessageBox::Question, QString(), message, QMessageBox::Ok);
    box.exec();
    focusTimer.stop();
    videoCaptureButton->setChecked(false);
    informationFileNameEdit->setAttribute(Qt::WA_MacShowFocusRect, true);
    informationFileNameEdit->setFocus(Qt::OtherFocusReason);
    focusTimer.start(5000);
}

void MainWindow::captureVideo()
{
    if (!mediaRecorder) {
        videoCaptureButton->setChecked(false);
        return;
    }
    if (recordingRunning && cancelWaitForPicture()) {
        // Stopped before the camera delivered anything: no movie was begun.
        recordingRunning = false;
        recordTimeButton->hide();
        abortSplitTask();
        carriedHours = carriedMinutes = carriedSeconds = 0;
        setupIdleUIState();
        return;
    }
    switch (mediaRecorder->recorderState()) {
    case QMediaRecorder::PausedState:
        mediaRecorder->record();
        recordPauseAction->setText(QStringLiteral("Pause"));
        videoCaptureButton->setChecked(true);
        return;
    case QMediaRecorder::RecordingState:
        if (!recordingRunning) { // stopped already, the file is being finished
            videoCaptureButton->setChecked(false);
            return;
        }
        stopRecording();
        return;
    case QMediaRecorder::StoppedState:
        break;
    }

    const QString fileName = informationFileNameEdit->text();
    if (fileName.isEmpty()) {
        askForFileName(QStringLiteral("Please Enter File information"));
        return;
    }
    const QString problem = RecordingPaths::fileNameProblem(fileName);
    if (!problem.isEmpty()) {
        askForFileName(problem);
        return;
    }

    const QString metaDataString = informationDoctorNameEdit->text() + QLatin1Char('/')
        + informationPatientNameEdit->text() + QLatin1Char('/')
        + informationHospitalNameEdit->text() + QLatin1Char('/')
        + informationCommentEdit->toPlainText();
    qDebug() << "metaDataString:" << metaDataString;
    QMediaMetaData metaData;
    metaData.insert(QMediaMetaData::Title, fileName);
    metaData.insert(QMediaMetaData::Comment, metaDataString);
    mediaRecorder->setMetaData(metaData);

    elapsedHours = elapsedMinutes = elapsedSeconds = 0;
    carriedHours = carriedMinutes = carriedSeconds = 0;
    recorderErrorShown = false;
    recordingLag.start();
    splitPending = 0;
    recordTimeButton->setText(RecordTime().text());
    if (!startMovieFile()) {
        videoCaptureButton->setChecked(false);
        return;
    }
    recordTimeButton->show();
    setupRecordingUIState();
}

// The recorder finishes its file in the background; the window is idle at once.
void MainWindow::stopRecording()
{
    recordingRunning = false;
    mediaRecorder->stop();
    recordTimeButton->hide();
    abortSplitTask();
    carriedHours = carriedMinutes = carriedSeconds = 0;
    setupIdleUIState();
}

// A new movie file for the recording (or its next part): a free name, made empty, and its
// sidecar. Empty when it cannot be made (the user is told).
QString MainWindow::newMovieFile()
{
    const QString fileName = informationFileNameEdit->text();
    const QString wanted
        = RecordingPaths::moviePath(storageRoot(), fileName, QDateTime::currentDateTime());
    const QString path = RecordingPaths::freePath(wanted, [](const QString &candidate) {
        return QFile::exists(candidate) || QFile::exists(sidecarPathFor(candidate));
    });
    // The file is made here, new: a folder that is missing or cannot be written is reported
    // before the recorder starts (Qt's recorder does not recover from a sink that cannot open
    // its file), and a file made meanwhile is never overwritten.
    QFile movie(path);
    if (!movie.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        showRecorderError(tr("Could not open file \"%1\" for writing: %2")
                              .arg(QDir::toNativeSeparators(path), movie.errorString()));
        return QString();
    }
    movie.close();
    SidecarValues values;
    values.fileName = fileName;
    values.doctor = informationDoctorNameEdit->text();
    values.patient = informationPatientNameEdit->text();
    values.hospital = informationHospitalNameEdit->text();
    values.comment = informationCommentEdit->toPlainText();
    if (!writeSidecar(path, values))
        qWarning() << "Recording: could not write the information file of" << path;
    return path;
}

// One movie file of the recording, with the recorder writing it.
bool MainWindow::startMovieFile()
{
    const QString path = newMovieFile();
    if (path.isEmpty())
        return false;
    moviePath = path;
    previousMoviePath.clear();
    mediaRecorder->setOutputLocation(QUrl::fromLocalFile(moviePath));
    recordingRunning = true;
    recordWhenPictureComes();
    startSplitTask();
    return true;
}

void MainWindow::startSplitTask()
{
    abortSplitTask();
    splitTask = new TarnovexFileSplitTask(moviePath, sizeLimitBytes);
    connect(splitTask, &TarnovexFileSplitTask::splitFile, this, &MainWindow::splitVideoFile);
    TarnovexBasicTask::startInThread(splitTask);
}

void MainWindow::abortSplitTask()
{
    if (splitTask) {
        disconnect(splitTask, &TarnovexFileSplitTask::splitFile, this, &MainWindow::splitVideoFile);
        splitTask->abort();
    }
    splitTask = nullptr;
}

void MainWindow::pauseCaptureVideo()
{
    // Before the camera's first pictures there is nothing to pause: Qt would leave out the
    // pictures and shift them back by the pause, but not the sound held back for them.
    if (!mediaRecorder || (pictureWait && pictureWait->isActive())
        || (!cameraDelivering && mediaRecorder->recorderState() != QMediaRecorder::PausedState))
        return;
    if (mediaRecorder->recorderState() == QMediaRecorder::PausedState) {
        mediaRecorder->record();
        recordPauseAction->setText(QStringLiteral("Pause"));
    } else if (mediaRecorder->recorderState() == QMediaRecorder::RecordingState
               && recordingRunning) {
        mediaRecorder->pause();
        recordPauseAction->setText(QStringLiteral("Resume"));
    }
}

void MainWindow::updateRecordTime(qlonglong duration)
{
    const RecordTime carried {carriedHours, carriedMinutes, carriedSeconds};
    const RecordTime now = carried.plusFile(duration);
    elapsedHours = now.hours;
    elapsedMinutes = now.minutes;
    elapsedSeconds = now.seconds;
    recordTimeButton->setText(now.text());
    if (recordingLag.newlyLagging())
        RecordingLagWatch::showNotice(this);
    // A disk that cannot keep up: the recording ends while what it holds is still sound.
    if (recordingRunning && mediaRecorder
        && RecordingElements::slowDiskFiles().contains(moviePath)) {
        stopRecording();
        showRecordingNotice(
            this, QStringLiteral("RecordingDiskNotice"),
            tr("The disk cannot keep up with the recording, so the recording was stopped. The "
               "movie recorded until now is kept:\n%1\nChoose another storage folder or free "
               "the disk before recording again.")
                .arg(QDir::toNativeSeparators(moviePath)));
    }
}

void MainWindow::recorderError(QMediaRecorder::Error error)
{
    const QString text = mediaRecorder ? mediaRecorder->errorString() : QString();
    qWarning() << "Recorder error" << error << text;
    // With no recording running this is the source of the live picture failing (a pulled
    // camera); the camera's own handling shows that.
    if (!recordingRunning || !mediaRecorder)
        return;
    // Qt's recorder stops at once after an error, without ending the file: end it first, and
    // where it was cut in a fragment's header (a full disk), back to its last whole part.
    RecordingElements::finishOpenFile(moviePath, finishFileMs);
    RecordingElements::endAtWholeBoxes(moviePath);
    // A file the recorder failed on before it held any picture (a part of a split recording
    // begun on a full disk, say) is no movie.
    removeMovieWithoutPicture(moviePath);
    if (recorderErrorShown)
        return;
    recorderErrorShown = true;

    // A pulled camera fails with a read error before it leaves the device list.
    const QCameraDevice device = currentCameraDevice;
    auto *poll = new QTimer(this);
    QElapsedTimer waited;
    waited.start();
    connect(poll, &QTimer::timeout, this, [this, poll, waited, device, text] {
        const bool gone
            = !QMediaDevices::videoInputs().contains(device) || currentCameraDevice != device;
        if (!gone && waited.elapsed() < cameraGoneWaitMs)
            return;
        poll->stop();
        poll->deleteLater();
        if (gone) {
            showRecorderError(tr("The camera was disconnected. The recording ended with it; "
                                 "the movie recorded until then is kept:\n%1")
                                  .arg(QDir::toNativeSeparators(moviePath)));
        } else {
            showRecorderError(text);
        }
    });
    poll->start(100);
}

void MainWindow::showRecorderError(const QString &text)
{
    QMessageBox::warning(this, tr("Capture error"), text, QMessageBox::Ok);
}

void MainWindow::updateRecorderState(QMediaRecorder::RecorderState state)
{
    if (state != QMediaRecorder::StoppedState)
        return;
    discardUnbegunPart();
    if (!recordingRunning && splitPending == 0 && !continueSplitPending)
        removeMovieWithoutPicture(moviePath); // stopped before the first picture
    if (splitPending == 1 && recorderErrorShown) {
        // The part failed (a full disk): the recording ends here, no next part.
        splitPending = 0;
    }
    if (splitPending == 1) {
        auto *delay = new TarnovexDelayTask;
        connect(delay, &TarnovexDelayTask::delay_surgical, this,
                &MainWindow::continueSplitRecording, Qt::QueuedConnection);
        connect(delay, &QThread::finished, delay, &QObject::deleteLater);
        delay->start(QThread::InheritPriority);
        splitPending = 0;
        // The elapsed time already holds the carried time plus this file's: it is the new
        // carried time (adding it to the carried time would count the earlier files twice).
        const RecordTime carried {elapsedHours, elapsedMinutes, elapsedSeconds};
        carriedHours = carried.hours;
        carriedMinutes = carried.minutes;
        carriedSeconds = carried.seconds;
        continueSplitPending = true;
        return;
    }
    if (recordingRunning && !continueSplitPending) {
        // The recorder ended the recording itself (an error): the window follows, and the
        // next recording gets a new recorder (Qt 6.4's does not record again after an error).
        recordingRunning = false;
        abortSplitTask();
        recordTimeButton->hide();
        carriedHours = carriedMinutes = carriedSeconds = 0;
        setupIdleUIState();
        QTimer::singleShot(0, this, &MainWindow::renewRecorder);
    }
}

// The part reached the size limit: the recording goes on in the next file, from the next key
// frame, without stopping (nothing is lost between the parts). Where the recording elements
// cannot switch, the recorder is stopped and started again on the next file.
void MainWindow::splitVideoFile()
{
    if (!mediaRecorder || mediaRecorder->recorderState() != QMediaRecorder::RecordingState
        || !recordingRunning)
        return;
    abortSplitTask();
    if (informationFileNameEdit->text().isEmpty()) {
        // Nothing to name the next file after: the recording ends here.
        stopRecording();
        askForNextFileName();
        return;
    }
    const QString next = newMovieFile();
    if (next.isEmpty()) {
        stopRecording();
        return;
    }
    if (!RecordingElements::continueInNextFile(moviePath, next)) {
        QFile::remove(next);
        QFile::remove(sidecarPathFor(next));
        splitPending = 1;
        mediaRecorder->stop();
        return;
    }
    previousMoviePath = std::exchange(moviePath, next);
    startSplitTask();
}

// A recording that ended right after it asked for its next part, before the part's first key
// frame: that part holds nothing and goes; the one before holds the end.
void MainWindow::discardUnbegunPart()
{
    if (previousMoviePath.isEmpty() || moviePath == previousMoviePath
        || RecordingElements::holdsFragment(moviePath))
        return;
    QFile::remove(moviePath);
    QFile::remove(sidecarPathFor(moviePath));
    moviePath = std::exchange(previousMoviePath, QString());
}

void MainWindow::askForNextFileName()
{
    focusTimer.stop();
    videoCaptureButton->setChecked(false);
    informationFileNameEdit->setAttribute(Qt::WA_MacShowFocusRect, true);
    informationFileNameEdit->setFocus(Qt::OtherFocusReason);
    focusTimer.start(5000);
}

void MainWindow::continueSplitRecording()
{
    continueSplitPending = false;
    if (!recordingRunning || !mediaRecorder)
        return; // stopped, or the camera went, meanwhile
    if (informationFileNameEdit->text().isEmpty()) {
        // Nothing to name the next file after: the recording ends here.
        recordingRunning = false;
        recordTimeButton->hide();
        carriedHours = carriedMinutes = carriedSeconds = 0;
        setupIdleUIState();
        askForNextFileName();
        return;
    }
    splitPending = 0;
    if (!startMovieFile()) {
        recordingRunning = false;
        recordTimeButton->hide();
        carriedHours = carriedMinutes = carriedSeconds = 0;
        setupIdleUIState();
    }
}

// The camera of the session is gone (pulled out): a running recording ends with it.
void MainWindow::endRecordingWithCamera()
{
    const bool wasRecording = recordingRunning;
    cancelWaitForPicture();
    recordingRunning = false;
    splitPending = 0;
    continueSplitPending = false;
    abortSplitTask();
    recordTimeButton->hide();
    carriedHours = carriedMinutes = carriedSeconds = 0;
    if (wasRecording && mediaRecorder
        && mediaRecorder->recorderState() != QMediaRecorder::StoppedState)
        RecordingElements::finishOpenFile(moviePath, finishFileMs);
}

// The window goes while a recording may run; the retired session finishes the file.
void MainWindow::finishRecordingOnClose()
{
    cancelWaitForPicture();
    recordingRunning = false;
    splitPending = 0;
    continueSplitPending = false;
    abortSplitTask();
}

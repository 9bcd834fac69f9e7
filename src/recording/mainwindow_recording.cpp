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
#include <QCoreApplication>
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

// What the user is told once when the camera went during a recording.
QString cameraPulledText(const QString &moviePath)
{
    return QCoreApplication::translate("MainWindow",
                                       "The camera was disconnected. The recording ended with "
                                       "it; the movie recorded until then is kept:\n%1")
        .arg(QDir::toNativeSeparators(moviePath));
}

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
    connect(recordStopAction, &QAction::triggered, this, &MainWindow::stopCaptureVideo,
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

// The record button and Record Start: start when the station is quiet, resume when paused,
// stop otherwise.
void MainWindow::captureVideo()
{
    if (!mediaRecorder) {
        videoCaptureButton->setChecked(false);
        return;
    }
    switch (station.recording()) {
    case StationState::Recording::Paused:
        mediaRecorder->record();
        station.resumed();
        applyStationState();
        return;
    case StationState::Recording::Running:
    case StationState::Recording::Splitting:
        stopCaptureVideo();
        return;
    case StationState::Recording::Finishing:
    case StationState::Recording::Ended:
        applyStationState(); // the button stays as the state shows it
        return;
    case StationState::Recording::Stopped:
        break;
    }
    if (!station.allows(StationState::Action::RecordStart)
        || mediaRecorder->recorderState() != QMediaRecorder::StoppedState) {
        applyStationState();
        return;
    }

    // The values in the fields now belong to this recording and each of its parts.
    const EntryValues values = fieldValues();
    if (values.fileName.isEmpty()) {
        askForFileName(QStringLiteral("Please Enter File information"));
        return;
    }
    const QString problem = RecordingPaths::fileNameProblem(values.fileName);
    if (!problem.isEmpty()) {
        askForFileName(problem);
        return;
    }

    const QString metaDataString = values.doctor + QLatin1Char('/') + values.patient
        + QLatin1Char('/') + values.hospital + QLatin1Char('/') + values.comment;
    qDebug() << "metaDataString:" << metaDataString;
    QMediaMetaData metaData;
    metaData.insert(QMediaMetaData::Title, values.fileName);
    metaData.insert(QMediaMetaData::Comment, metaDataString);
    mediaRecorder->setMetaData(metaData);

    elapsedHours = elapsedMinutes = elapsedSeconds = 0;
    carriedHours = carriedMinutes = carriedSeconds = 0;
    recorderErrorShown = false;
    recordingLag.start();
    splitPending = 0;
    recordTimeButton->setText(RecordTime().text());
    station.recordingStarted(values);
    recordingRoot = storageRoot(); // every part goes under the root of the Record press
    if (!startMovieFile()) {
        station.recordingEnded();
        applyStationState();
        return;
    }
    applyStationState();
}

// Record Stop (and the record button while recording): ends the recording whatever it is
// doing, between two parts too.
void MainWindow::stopCaptureVideo()
{
    if (!mediaRecorder)
        return;
    if (recordingRunning && cancelWaitForPicture()) {
        // Stopped before the camera delivered anything: no movie was begun.
        recordingRunning = false;
        abortSplitTask();
        carriedHours = carriedMinutes = carriedSeconds = 0;
        station.recordingEnded();
        applyStationState();
        return;
    }
    if (station.recordingActive())
        stopRecording();
}

// The recorder finishes its file in the background; the window shows that until the file's
// end is on the disk (the recorder's stopped state) and is idle then.
void MainWindow::stopRecording()
{
    recordingRunning = false;
    splitPending = 0; // a part that was due is not started
    station.stopRequested();
    // Qt's paused encoder takes no end of stream: it runs again for the stop.
    if (mediaRecorder->recorderState() == QMediaRecorder::PausedState)
        mediaRecorder->record();
    mediaRecorder->stop();
    if (isRecorderStopped())
        station.recorderStopped();
    abortSplitTask();
    carriedHours = carriedMinutes = carriedSeconds = 0;
    applyStationState();
}

// A new movie file for the recording (or its next part): a free name, made empty, and its
// sidecar. Empty when it cannot be made (the user is told).
QString MainWindow::newMovieFile()
{
    const EntryValues &values = station.recordingValues();
    const QString fileName = values.fileName;
    const QString wanted
        = RecordingPaths::moviePath(recordingRoot, fileName, QDateTime::currentDateTime());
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
    SidecarValues sidecar;
    sidecar.fileName = values.fileName;
    sidecar.doctor = values.doctor;
    sidecar.patient = values.patient;
    sidecar.hospital = values.hospital;
    sidecar.comment = values.comment;
    if (!writeSidecar(path, sidecar))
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
    // pictures and shift them back by the pause, but not the sound held back for them. A movie
    // that has begun has had its first picture, also when the live view has not shown one yet
    // (a busy machine).
    if (!mediaRecorder || (pictureWait && pictureWait->isActive())
        || (!cameraDelivering && mediaRecorder->duration() <= 0
            && mediaRecorder->recorderState() != QMediaRecorder::PausedState))
        return;
    if (station.recording() == StationState::Recording::Paused) {
        mediaRecorder->record();
        station.resumed();
    } else if (station.recording() == StationState::Recording::Running
               && mediaRecorder->recorderState() == QMediaRecorder::RecordingState) {
        mediaRecorder->pause();
        station.paused();
    }
    applyStationState();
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
    // After the recorder's own stop (a pulled camera's recording is ended before the camera's
    // error is posted, openrecordings.h) the error only says why.
    if (station.recording() == StationState::Recording::Ended) {
        if (recorderEndReason.isEmpty())
            recorderEndReason = text;
        return;
    }
    // With no recording running this is the source of the live picture failing (a pulled
    // camera); the camera's own handling shows that.
    if (!recordingRunning || !mediaRecorder)
        return;
    const QString failed = moviePath;
    // Qt's recorder tears its branch down once this returns, without ending the file: end it
    // first, and where it was cut in a fragment's header (a full disk), back to its last whole
    // part. A pulled camera's recording has been ended already, in the camera's own thread
    // before its error was posted (openrecordings.h): nothing is waited for here then.
    RecordingElements::finishOpenFile(failed, finishFileMs);
    RecordingElements::endAtWholeBoxes(failed);
    recordingEndedByRecorder(text);
}

// The recorder ended the recording itself: with its error, or with a stop nobody asked for (a
// pulled camera's recording is ended in the camera's thread, and Qt may report that end before
// the camera's error). Whichever comes first, the window waits for the camera to leave the
// device list (a pulled camera fails before it leaves it) and then tells the user once.
void MainWindow::recordingEndedByRecorder(const QString &why)
{
    recorderEndReason = why;
    recordingRunning = false;
    splitPending = 0;
    continueSplitPending = false;
    abortSplitTask();
    carriedHours = carriedMinutes = carriedSeconds = 0;
    station.recorderEndedRecording();
    applyStationState();
    const QString failed = moviePath;
    // A file the recorder failed on before it held any picture (a part of a split recording
    // begun on a full disk, say) is no movie.
    removeMovieWithoutPicture(failed);
    const QCameraDevice device = currentCameraDevice;
    auto *poll = new QTimer(this);
    QElapsedTimer waited;
    waited.start();
    connect(poll, &QTimer::timeout, this, [this, poll, waited, device, failed] {
        const bool gone
            = !QMediaDevices::videoInputs().contains(device) || currentCameraDevice != device;
        if (!gone && waited.elapsed() < cameraGoneWaitMs)
            return;
        poll->stop();
        poll->deleteLater();
        // The session goes with its camera now, not at the device watchdog's next look: a
        // camera plugged in meanwhile must get a new session, since a recording started on the
        // old one would hold no picture and end when the watchdog reports the old camera gone.
        if (gone && currentCameraDevice == device)
            cameraDropped({device});
        tellRecordingEnded(failed, gone);
    });
    poll->start(100);
}

// Why the recorder ended the recording, once; the station is idle again (the file has ended).
void MainWindow::tellRecordingEnded(const QString &path, bool cameraGone)
{
    if (station.recording() == StationState::Recording::Ended) {
        station.recordingEnded();
        applyStationState();
    }
    if (std::exchange(recorderErrorShown, true))
        return;
    if (cameraGone)
        showRecorderError(cameraPulledText(path));
    else if (!recorderEndReason.isEmpty())
        showRecorderError(recorderEndReason);
    else
        showRecorderError(tr("The recording ended unexpectedly. The movie recorded until then is "
                             "kept:\n%1")
                              .arg(QDir::toNativeSeparators(path)));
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
    if (recordingRunning && !continueSplitPending)
        recordingEndedByRecorder(QString()); // the recorder ended the recording itself
    if (station.recording() == StationState::Recording::Ended) {
        // Qt 6.4's recorder does not record again after an error: the next recording gets a
        // new one.
        QTimer::singleShot(0, this, &MainWindow::renewRecorder);
        return;
    }
    // A stopped recording's file has its end on the disk: the station is idle again.
    if (station.recording() == StationState::Recording::Finishing) {
        station.recorderStopped();
        applyStationState();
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
    const QString next = newMovieFile();
    if (next.isEmpty()) {
        stopRecording();
        return;
    }
    if (!RecordingElements::continueInNextFile(moviePath, next)) {
        QFile::remove(next);
        QFile::remove(sidecarPathFor(next));
        // Stopped and started again on the next file: Stop in between ends the recording.
        splitPending = 1;
        station.splitPaused();
        applyStationState();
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

void MainWindow::continueSplitRecording()
{
    continueSplitPending = false;
    if (!recordingRunning || !mediaRecorder)
        return; // stopped, or the camera went, meanwhile
    splitPending = 0;
    if (!startMovieFile()) {
        recordingRunning = false;
        carriedHours = carriedMinutes = carriedSeconds = 0;
        station.recordingEnded();
        applyStationState();
        return;
    }
    station.splitResumed();
    applyStationState();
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
    if (!wasRecording)
        return;
    // The device list may tell of the pull before the recorder's read error does; the user is
    // told either way, once, after the session has gone and the file has ended. The file is
    // ended in the background: the retired session's recorder is stopped meanwhile.
    const QString path = moviePath;
    const bool tell = !std::exchange(recorderErrorShown, true);
    const auto told = [this, path, tell](bool) {
        if (tell)
            showRecorderError(cameraPulledText(path));
    };
    if (mediaRecorder && mediaRecorder->recorderState() != QMediaRecorder::StoppedState)
        RecordingElements::finishOpenFileInBackground(path, finishFileMs, this, told);
    else
        QTimer::singleShot(0, this, [told] { told(true); });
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

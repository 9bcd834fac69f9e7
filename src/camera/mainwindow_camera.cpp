#include "mainwindow.h"

#include "animationlabel.h"
#include "cameraselection.h"
#include "captureformats.h"
#include "liveviewrenderer.h"
#include "tarnovexbasictask.h"
#include "tarnovexcameralistwatcher.h"
#include "tarnovexmediaplayerwidget.h"
#include "tarnovexretiredsession.h"
#include "videosurfacegate.h"
#include "waitingforcamerawidget.h"

#include <QAction>
#include <QAudioInput>
#include <QCamera>
#include <QDebug>
#include <QImageCapture>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTextEdit>

#include <utility>

namespace {

// A capture session with its live-view sink, whose pictures start once the GUI thread serves
// its events (videosurfacegate.h). Qt makes the sink's GStreamer element when the sink joins
// the session.
void makeCaptureSession(QMediaCaptureSession *&session, QVideoSink *&sink)
{
    LiveViewRenderer::keepCameraOnLateFrames();
    session = new QMediaCaptureSession;
    const VideoSurfaceGate::Guard gated;
    sink = new QVideoSink;
    session->setVideoSink(sink); // the sink first (see startCaptureSession)
}

} // namespace

void MainWindow::discoverAvailableCameras()
{
    availableCameras = discoverAcceptedCameras(QMediaDevices::videoInputs(), availableCameras,
                                               acceptedCameraNames);
}

void MainWindow::startCameraFirst()
{
    acceptedCameraNames = mainWindowAcceptedCameraNames();
    discoverAvailableCameras();
    if (availableCameras.isEmpty())
        return;
    makeCaptureSession(captureSession, videoSink);
    sessionCameraDevice = availableCameras.first();
    camera = new QCamera(sessionCameraDevice);
    chooseCameraFormat();
    captureSession->setCamera(camera); // the camera's stream starts here
    camera->setActive(true);
}

void MainWindow::watchCameraList()
{
    cameraListWatcher = new TarnovexCameraListWatcher(acceptedCameraNames, this);
    connect(cameraListWatcher, &TarnovexCameraListWatcher::connected, this,
            &MainWindow::cameraConnected);
    connect(cameraListWatcher, &TarnovexCameraListWatcher::dropped, this,
            &MainWindow::cameraDropped);
}

void MainWindow::deleteSessionObjects()
{
    delete mediaRecorder;
    mediaRecorder = nullptr;
    delete imageCapture;
    imageCapture = nullptr;
    delete audioInput;
    audioInput = nullptr;
    delete camera;
    camera = nullptr;
}

void MainWindow::retireCaptureSession()
{
    // What the retired session still reports (its recorder stopping late, a late error) is
    // about its own file only; it must not reach the window, which may be recording anew.
    for (QObject *part : std::initializer_list<QObject *> {videoSink, mediaRecorder, imageCapture,
                                                           camera, audioInput, captureSession}) {
        if (part)
            disconnect(part, nullptr, this, nullptr);
    }
    TarnovexRetiredSession::Parts parts;
    parts.recorder = std::exchange(mediaRecorder, nullptr);
    parts.imageCapture = std::exchange(imageCapture, nullptr);
    parts.camera = std::exchange(camera, nullptr);
    parts.audioInput = std::exchange(audioInput, nullptr);
    parts.session = std::exchange(captureSession, nullptr);
    parts.sink = std::exchange(videoSink, nullptr);
    TarnovexRetiredSession::retire(parts);
}

void MainWindow::setCamera(const QCameraDevice &cameraInfo)
{
    qDebug() << "setCamera description:" << cameraInfo.description();
    cameraSetUpRunning = true;
    // The camera opened first (startCameraFirst) goes on streaming; the rest of the session
    // joins it.
    const bool openedFirst = camera && !imageCapture && sessionCameraDevice == cameraInfo;
    if (!openedFirst)
        deleteSessionObjects();

    const MicrophoneChoice microphone
        = chooseMicrophone(QMediaDevices::audioInputs(), audioInputDevice);
    audioInputDevice = microphone.device;
    if (microphone.matched) {
        audioInput = new QAudioInput;
        audioInput->setDevice(audioInputDevice);
    }
    audioOutputDevice = chooseAudioOutput(QMediaDevices::audioOutputs(), audioOutputDevice);

    imageCapture = new QImageCapture;
    sessionCameraDevice = cameraInfo;
    if (!openedFirst)
        camera = new QCamera(cameraInfo);
    startCaptureSession(true);
    currentCameraDevice = cameraInfo;
    mediaPlayerWidget->stop();
    finishCaptureSession();
    endCameraSetUp();
}

void MainWindow::rebuildCaptureSession()
{
    cameraSetUpRunning = true;
    deleteSessionObjects();

    // A session given a null audio device writes unreadable files: no device, no input.
    if (!audioInputDevice.isNull()) {
        audioInput = new QAudioInput;
        audioInput->setDevice(audioInputDevice);
    }
    audioOutputDevice = chooseAudioOutput(QMediaDevices::audioOutputs(), audioOutputDevice);

    imageCapture = new QImageCapture;
    camera = new QCamera(sessionCameraDevice);
    startCaptureSession(false);
    currentCameraDevice = sessionCameraDevice;
    finishCaptureSession();
    endCameraSetUp();
}

// A set-up can run the event loop on the way (Qt's audio sink does as the previous level
// meter's output closes), so a pull can be reported while the session is half made: it is
// kept until the session is whole and then dropped as a pull at any other moment.
void MainWindow::endCameraSetUp()
{
    cameraSetUpRunning = false;
    const QList<QCameraDevice> dropped = std::exchange(droppedDuringSetUp, {});
    if (!dropped.isEmpty())
        cameraDropped(dropped);
}

// The steps common to a fresh set-up and a rebuild, up to starting the camera.
void MainWindow::startCaptureSession(bool fromSetCamera)
{
    if (!captureSession)
        makeCaptureSession(captureSession, videoSink);
    // The camera opens once, with its final format: a format set after it started makes it
    // negotiate again, which a UVC camera pays for with a stop and a restart of its stream.
    if (captureSession->camera() != camera)
        chooseCameraFormat();
    // The sink goes in before the camera: the other way round, Qt 6.4's GStreamer preview can
    // stay paused and never deliver a frame.
    if (captureSession->videoSink() != videoSink)
        captureSession->setVideoSink(videoSink);
    if (captureSession->camera() != camera)
        captureSession->setCamera(camera);
    connect(videoSink, &QVideoSink::videoFrameChanged, this, &MainWindow::handleVideoFrame,
            Qt::UniqueConnection);
    watchForFirstPicture(); // recording starts with the camera's first picture

    if (audioInput) {
        audioInput->setVolume(float(volumeControlSlider->sliderPosition() / 100.0));
        audioInput->setMuted(volumeLevelButton->isChecked());
        // The monitor volume follows the input once the level meter exists (fromSetCamera).
    }
    captureSession->setAudioInput(audioInput);
    setupMicrophoneLevel(fromSetCamera);

    captureSession->setImageCapture(imageCapture);
    // Queued: the message box must not run inside the camera's own error emission, where a
    // camera pulled out meanwhile would be deleted under it.
    connect(
        camera, &QCamera::errorOccurred, this,
        [this](QCamera::Error error, const QString &text) {
            lastCameraError = text;
            cameraError(error);
        },
        Qt::QueuedConnection);

    // Recording: the recorder, its format and its connections.
    setUpRecorder(fromSetCamera);

    camera->setWhiteBalanceMode(QCamera::WhiteBalanceManual);

    // Normally false here; a camera set up again while the window is full screen must not
    // lose track of it, or F9 could no longer leave full screen.
    fullScreenMode = isFullScreen();
    connect(fullScreenAction, &QAction::toggled, this, &MainWindow::toggleFullScreenMode,
            Qt::UniqueConnection);
    connect(fullScreenWindowAction, &QAction::toggled, this, &MainWindow::toggleFullScreenMode,
            Qt::UniqueConnection);

    connectImageCapture();

    camera->setActive(true);
}

// The steps after the camera has started: page, formats, menus, information, idle state.
void MainWindow::finishCaptureSession()
{
    stackedPlayersWidget->setCurrentIndex(LivePage);
    waitingForCameraWidget->stop();

    showResolutionEntries();

    applyRotation(0);

    cameraActive = true;
    // The entry values: put back after a review, kept as typed otherwise.
    setupIdleUIState();
}

// Entry 0 of the formats the menu offers, applied before the camera starts.
void MainWindow::chooseCameraFormat()
{
    cameraFormats = offeredCameraFormats(camera->cameraDevice().videoFormats(), requiredFrameRate);
    camera->setCameraFormat(cameraFormats[0]);
}

// One entry per offered format, named after its size, the first checked; entries without a
// format are not shown.
void MainWindow::showResolutionEntries()
{
    const QStringList labels = resolutionLabels(cameraFormats);
    for (int i = 0; i < 3; ++i) {
        if (i < labels.size()) {
            resolutionActions[i]->setText(labels[i]);
            resolutionActions[i]->setStatusTip(
                QStringLiteral("%1P").arg(cameraFormats[i].resolution().height()));
        }
        resolutionActions[i]->setVisible(i < labels.size());
        resolutionActions[i]->setChecked(i == 0);
    }
}

void MainWindow::applyResolution(int index)
{
    resolutionIndex = index;
    if (!camera)
        return;
    camera->setActive(false);
    // Qt 6.4's GStreamer preview restarts reliably only when the camera joins a session that
    // already has its sink: take the camera out while it is reconfigured.
    captureSession->setCamera(nullptr);
    for (int i = 0; i < 3; ++i) {
        resolutionActions[i]->setChecked(i == resolutionIndex);
        if (i == resolutionIndex)
            camera->setCameraFormat(cameraFormats[i]);
    }
    captureSession->setCamera(camera);
    camera->setActive(true);
}

void MainWindow::resolutionTo1st()
{
    applyResolution(0);
}

void MainWindow::resolutionTo2nd()
{
    applyResolution(1);
}

void MainWindow::resolutionTo3rd()
{
    applyResolution(2);
}

void MainWindow::applyRotation(int mode)
{
    rotationMode = mode;
    for (int i = 0; i < rotationActions.size(); ++i)
        rotationActions[i]->setChecked(i == rotationMode);
}

void MainWindow::rotationNone()
{
    applyRotation(0);
}

void MainWindow::rotation180Degree()
{
    applyRotation(1);
}

void MainWindow::rotationMirror()
{
    applyRotation(2);
}

void MainWindow::rotation180DegreeWithMirror()
{
    applyRotation(3);
}

void MainWindow::cameraConnected(const QList<QCameraDevice> &connectedCameras)
{
    for (const QCameraDevice &device : connectedCameras) {
        if (availableCameras.contains(device))
            continue;
        availableCameras.append(device);
        if (!camera)
            setCamera(device);
    }
}

void MainWindow::cameraDropped(const QList<QCameraDevice> &droppedCameras)
{
    if (cameraSetUpRunning) {
        droppedDuringSetUp += droppedCameras;
        return;
    }
    bool currentGone = false;
    for (const QCameraDevice &device : droppedCameras) {
        if (!availableCameras.removeOne(device))
            continue;
        if (!camera) {
            cameraActive = false;
            continue;
        }
        if (device != currentCameraDevice)
            continue;

        qDebug() << "cameraDropped description: " << device.description();
        // Recording: a running recording ends with the camera; its recorder is kept until
        // the file is finished.
        endRecordingWithCamera();
        videoCaptureAnimationLabel->stop();
        videoCaptureButton->setChecked(false);
        retireCaptureSession();
        currentCameraDevice = QCameraDevice();
        mediaPlayerWidget->stop();
        stackedPlayersWidget->setCurrentIndex(WaitingPage);
        waitingForCameraWidget->start();
        setupInvaildUIState();
        cameraActive = false;
        currentGone = true;
    }
    if (currentGone && !availableCameras.isEmpty())
        setCamera(availableCameras.first());
}

void MainWindow::cameraError(QCamera::Error)
{
    const QString text
        = camera && !camera->errorString().isEmpty() ? camera->errorString() : lastCameraError;
    QMessageBox::warning(this, tr("Camera error"), text);
}

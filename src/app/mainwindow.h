#pragma once

#include <QAudioDevice>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QList>
#include <QMainWindow>
#include <QMediaCaptureSession>
#include <QStringList>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

class QAudioInput;
class QCamera;
class QFrame;
class QImageCapture;
class QMediaRecorder;
class QPainter;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;
class TarnovexDeviceWatchDogTask;
class TarnovexImageViewWidget;
class TarnovexMediaPlayerWidget;
class TarnovexVideoWidget;
class WaitingForCameraWidget;

/*
 * MainWindow "MainWindow"
 * └─ QSplitter "CentralSplitter" (5 : 2)
 *    ├─ QWidget "MainFrameWidget" / QVBoxLayout "MainFrameWidgetLayout"
 *    │  ├─ record-time bar: stretch, recordTimeButton, stretch
 *    │  ├─ player frame
 *    │  │  └─ QStackedWidget "StackedPlayersWidget"
 *    │  │     0 WaitingForCameraWidget "WaitingForCameraWidget"
 *    │  │     1 TarnovexVideoWidget "CameraViewfinder"
 *    │  │     2 TarnovexImageViewWidget "ImageViewWidget"
 *    │  │     3 TarnovexMediaPlayerWidget "MediaPlayerWidget"
 *    │  └─ QFrame "ControlPanelFrame" (70 px high)
 *    └─ QWidget "MiscFrameWidget" / QVBoxLayout "MiscFrameWidgetLayout"
 *       ├─ information panel
 *       └─ file preview panel
 */
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Player stack pages.
    enum Page { WaitingPage = 0, LivePage = 1, ImagePage = 2, MoviePage = 3 };

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Draws the newest camera frame into the live view (called from its paint handler).
    void renderLiveFrame(QPainter *painter);

    QStackedWidget *playerStack() const { return stackedPlayersWidget; }
    WaitingForCameraWidget *waitingScreen() const { return waitingForCameraWidget; }
    const QStringList &acceptedNames() const { return acceptedCameraNames; }
    const QList<QCameraDevice> &knownCameras() const { return availableCameras; }
    bool isCameraActive() const { return cameraActive; }

public slots:
    void setupInvaildUIState();
    void handleVideoFrame(const QVideoFrame &videoframe);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Construction steps.
    void buildCentralWidget();
    void buildMainFrame();
    void buildMiscFrame();
    void loadSettings();
    void discoverAvailableCameras();

    // Widgets and containers.
    QSplitter *centralSplitter = nullptr;
    QWidget *mainFrameWidget = nullptr;
    QVBoxLayout *mainFrameWidgetLayout = nullptr;
    QFrame *playerFrame = nullptr;
    QStackedWidget *stackedPlayersWidget = nullptr;
    WaitingForCameraWidget *waitingForCameraWidget = nullptr;
    TarnovexVideoWidget *cameraViewfinder = nullptr;
    TarnovexImageViewWidget *imageViewWidget = nullptr;
    TarnovexMediaPlayerWidget *mediaPlayerWidget = nullptr;
    QPushButton *recordTimeButton = nullptr;
    QFrame *controlPanelFrame = nullptr;
    QWidget *miscFrameWidget = nullptr;
    QVBoxLayout *miscFrameWidgetLayout = nullptr;
    QWidget *informationPanel = nullptr;
    QWidget *filePreviewPanel = nullptr;

    // Capture session; the per-set-up objects are owned here and deleted explicitly.
    QVideoSink videoSink;
    QMediaCaptureSession captureSession;
    QVideoFrame currentFrame;
    QCamera *camera = nullptr;
    QImageCapture *imageCapture = nullptr;
    QMediaRecorder *mediaRecorder = nullptr;
    QAudioInput *audioInput = nullptr;

    QCameraDevice currentCameraDevice;
    QCameraDevice sessionCameraDevice;
    QAudioDevice audioInputDevice;
    QAudioDevice audioOutputDevice;
    QList<QCameraDevice> availableCameras; // accepted cameras, in the order found
    QStringList acceptedCameraNames;
    QList<QCameraFormat> cameraFormats;

    bool cameraActive = false;
    bool fullScreenMode = false;
    int resolutionIndex = 0;
    int rotationMode = 0; // 0 none, 1 rotated 180°, 2 mirrored, 3 rotated 180° and mirrored
    int requiredFrameRate = 30;

    QTimer focusTimer;
    TarnovexDeviceWatchDogTask *deviceWatchDog = nullptr; // owned by the scheduler
};

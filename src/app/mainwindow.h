#pragma once

#include <QAudioDevice>
#include <QCamera>
#include <QCameraDevice>
#include <QCameraFormat>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QModelIndex>
#include <QMediaRecorder>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include "recordinglagwatch.h"
#include "stationstate.h"
#include "videodeviceproviders.h"

// Live video.
#include "pictureadjustments.h"
#include "tarnovexpicturepipeline.h"
#include "tarnovexvideoqualitycontrols.h"

class AnimationLabel;
class AudioInfo;
class QAction;
class QAudioInput;
class QAudioSink;
class QAudioSource;
class QCamera;
class QDialog;
class QFrame;
class QImageCapture;
class QLabel;
class QLineEdit;
class QListView;
class QMediaRecorder;
class QMenu;
class QPainter;
class QPushButton;
class QShortcut;
class QSlider;
class QSplitter;
class QStackedWidget;
class QTextEdit;
class QVBoxLayout;
class TarnovexBasicTask;
class TarnovexDeviceWatchDogTask;
class TarnovexCameraListWatcher;
class TarnovexFileSplitTask;
class TarnovexImageViewWidget;
class TarnovexMediaPlayerWidget;
class TarnovexStorageModel;
class TarnovexRecordDeviceDialog;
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

    // Draws the newest camera frame into the live view (called from its paint handler); false
    // when there is none, and nothing is drawn.
    bool renderLiveFrame(QPainter *painter);

    QStackedWidget *playerStack() const { return stackedPlayersWidget; }
    WaitingForCameraWidget *waitingScreen() const { return waitingForCameraWidget; }
    const QStringList &acceptedNames() const { return acceptedCameraNames; }
    const QList<QCameraDevice> &knownCameras() const { return availableCameras; }
    bool isCameraActive() const { return cameraActive; }
    bool isFullScreenMode() const { return fullScreenMode; }
    QCamera *activeCamera() const { return camera; }
    QAudioInput *activeAudioInput() const { return audioInput; }
    const QCameraDevice &currentCamera() const { return currentCameraDevice; }
    const QList<QCameraFormat> &offeredFormats() const { return cameraFormats; }
    int currentRotationMode() const { return rotationMode; }
    qint64 currentSizeLimitBytes() const { return sizeLimitBytes; }
    TarnovexDeviceWatchDogTask *watchDog() const { return deviceWatchDog; }

public slots:
    // UI states and full screen.
    void setupInvaildUIState();
    void setupIdleUIState();
    void setupRecordingUIState();
    void setupMediaUIState();
    void toggleFullScreenMode(bool toFullScreen);
    void hideFocusRect();
    void liveSetup();

    // Menus.
    void help();
    void version();

    // Capture session.
    void setCamera(const QCameraDevice &cameraInfo);
    void resolutionTo1st();
    void resolutionTo2nd();
    void resolutionTo3rd();
    void rotationNone();
    void rotation180Degree();
    void rotationMirror();
    void rotation180DegreeWithMirror();

    // Hot-plug.
    void cameraConnected(const QList<QCameraDevice> &connectedCameras);
    void cameraDropped(const QList<QCameraDevice> &droppedCameras);
    void cameraError(QCamera::Error error);

    // Live view.
    void handleVideoFrame(const QVideoFrame &videoframe);

    // File size limit.
    void limitSizeTo1GB();
    void limitSizeTo2GB();
    void limitSizeTo3GB();
    void limitSizeTo4GB();
    void limitSizeTo5GB();
    void limitSizeTo10GB();
    void limitSizeToNoLimit();

    // Media library: file preview and information panels.
public:
    TarnovexStorageModel *storageModelObject() const { return storageModel; }
    const QString &selectedMoviePath() const { return currentMediaPath; }
public slots:
    void selectionChanged(const QModelIndex &index);
    void removeSelectedFile();
    void updateStorageRoot();
    void openMoviesFolder();
    void openImagesFolder();
    void toggleInformationEdit();
    void rollbackInformation();

private:
    void buildFilePreviewPanel();
    void keepEntryValues();
    void showImageInformation();
    void showMovieInformation();
    void readSidecarIntoFields();
    bool writeFieldsToSidecar(QString *error = nullptr);
    void openStorageFolder(const QString &folderName);
    void refreshFreeSpace(); // the storage root's free space label

    TarnovexStorageModel *storageModel = nullptr; // child of the window
    QListView *thumbnailView = nullptr;
    QLineEdit *storageLocationEdit = nullptr;
    QLabel *storageFreeSpaceLabel = nullptr;
    QPushButton *storageBrowseButton = nullptr;
    QPushButton *filePreviewRemoveButton = nullptr;
    QPushButton *movieLocationButton = nullptr;
    QPushButton *imageLocationButton = nullptr;
    QString currentMediaPath; // the movie opened last; its sidecar is edited
    QTimer *freeSpaceTimer = nullptr; // refreshes the free space while the window runs
    static constexpr int freeSpaceRefreshMs = 30000;
    bool splitterDragged = false; // the user moved the split: sizes are left to the splitter
    // End of the media library part.

public slots:
    // Microphone volume, mute and level meter; Record Device dialog.
    void volumeChanged(int level);
    void muteChanged(bool muted);
    void audioVolumChange(double level);
    void updateAudioOutVolum(float volume);
    void videoSettings();
    void updateCurrentMediaDevice();
    void videoDefaultSet();

public:
    AudioInfo *microphoneLevelMeter() const { return levelMeter; }
    QAudioSource *microphoneLevelSource() const { return audioSource; }
    QAudioSink *monitorSink() const { return audioSink; }
    const QAudioDevice &microphoneDevice() const { return audioInputDevice; }
    TarnovexRecordDeviceDialog *recordDevices() const { return recordDeviceDialog; }

private:
    void connectMicrophoneControls();
    void setupMicrophoneLevel(bool fromSetCamera); // level meter objects of a session set-up
    void readLevelBlock(QIODevice *pull);
    void releaseMicrophoneLevel();
    void connectRecordDeviceDialog();
    TarnovexRecordDeviceDialog *recordDeviceDialog = nullptr; // built on first use
    // End of microphone and record-device part.

    // --- Recording, snapshots and file splitting (src/recording) ---
public:
    QMediaRecorder *activeRecorder() const { return mediaRecorder; }
    QVideoSink *liveSink() const { return videoSink; } // the live view's frames
    QImageCapture *activeImageCapture() const { return imageCapture; }
    bool isRecorderStopped() const;
    QString currentMoviePath() const { return moviePath; }
    // Test seam: the size limit of the watchers started from now on, in bytes.
    void setSizeLimitBytesForTest(qint64 bytes) { sizeLimitBytes = bytes; }

public slots:
    void captureVideo();
    void pauseCaptureVideo();
    void updateRecordTime(qlonglong duration);
    void recorderError(QMediaRecorder::Error error);
    void updateRecorderState(QMediaRecorder::RecorderState state);
    void splitVideoFile();
    void captureStillImage();
    void readyForCapture(bool ready);
    void capturedImage(int id, const QImage &preview);
    void imageSaved(int id, const QString &fileName);
    void captureError(int id, QImageCapture::Error error, const QString &errorString);

private:
    void continueSplitRecording();
    void askForFileName(const QString &message);
    bool startMovieFile(); // output location, sidecar, record(), watcher
    void startSplitTask();
    void abortSplitTask();
    void setUpRecorder(bool withMediaFormat);
    void renewRecorder(); // after the recorder ended a recording with an error
    void connectImageCapture();
    void connectRecordingControls();
    void endRecordingWithCamera(); // the current camera is gone
    void finishRecordingOnClose();
    void showRecorderError(const QString &text);
    void recordingEndedByRecorder(const QString &why); // its error, or a stop nobody asked for
    void tellRecordingEnded(const QString &path, bool cameraGone);

    int elapsedHours = 0;
    int elapsedMinutes = 0;
    int elapsedSeconds = 0;
    int carriedHours = 0; // time of the finished files of a split recording
    int carriedMinutes = 0;
    int carriedSeconds = 0;
    QPointer<TarnovexFileSplitTask> splitTask; // deletes itself when done
    int splitPending = 0;
    bool continueSplitPending = false; // between a split's stop and the next file
    QString moviePath; // the file being written, or the last one
    QString recordingRoot; // the storage root of the running recording
    bool recordingRunning = false; // from record() until the user's stop or the recorder's end
    bool recorderErrorShown = false; // one message per recording
    QString recorderEndReason; // the error of a recording the recorder ended, if it gave one
    RecordingLagWatch recordingLag; // the notice that pictures were left out
    void stopRecording();
    QString newMovieFile();
    void discardUnbegunPart();
    QString previousMoviePath; // the part before moviePath of a recording that went on in it
    // A camera just opened takes a moment to deliver its first picture; the recorder starts
    // with it, or the movie's sound would run ahead of its picture.
    void recordWhenPictureComes();
    bool cancelWaitForPicture();
    void watchForFirstPicture(); // a session's camera starts
    void pictureArrived(const QVideoFrame &frame);
    bool cameraDelivering = false; // the session's camera has delivered a picture
    int picturesSeen = 0; // pictures of the session's camera so far, up to a few
    QTimer *pictureWait = nullptr; // running while a record() waits for the first picture
    QHash<int, QString> pendingSnapshots; // capture id -> file, requested, not yet saved
    // --- end of recording ---

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Construction steps.
    void buildCentralWidget();
    void buildMainFrame();
    void buildMiscFrame();
    void buildControlPanel();
    void buildInformationPanel();
    void createActions();
    void createMenus();
    void loadSettings();
    void discoverAvailableCameras();
    void startCameraFirst(); // the first accepted camera, opened before the widgets are built
    void rebuildCaptureSession();
    void deleteSessionObjects(); // recorder, image capture, audio input, camera
    void startCaptureSession(bool fromSetCamera);
    // Hands the camera, recorder, image capture, audio input, session and sink to a
    // TarnovexRetiredSession (which lets a running recording finish its file) and clears them.
    void retireCaptureSession();
    void finishCaptureSession();
    void endCameraSetUp(); // a set-up is over: the cameras pulled out meanwhile are dropped now
    void chooseCameraFormat(); // the offered formats; entry 0 applied before the camera starts
    void showResolutionEntries(); // the resolution menu names the offered formats

    // One size-limit slot's work for the action at index of TarnovexSettings::sizeLimitChoices.
    void limitSizeTo(int choiceIndex);
    void applyResolution(int index);
    void applyRotation(int mode);
    void setInformationFieldsEnabled(bool enabled);

    // The station's state (src/app/mainwindow_states.cpp): every control follows it.
public:
    const StationState &stationState() const { return station; }

private:
    void applyStationState();
    void reviewStoredFile(const QString &path); // a stored file is on show
    EntryValues fieldValues() const;
    void showFieldValues(const EntryValues &values);
    void stopCaptureVideo(); // Record Stop: ends the recording in every phase
    void setUpLeaveFullScreen();
    StationState station;
    QShortcut *leaveFullScreenShortcut = nullptr; // Escape

    // First of all members: the camera providers must run before the capture session below
    // brings up Qt's device list (see videodeviceproviders.h).
    struct VideoProvidersStarted
    {
        VideoProvidersStarted() { startVideoDeviceProviders(); }
    } videoProvidersStarted;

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

    // Control panel.
    QPushButton *resolutionSetupButton = nullptr;
    QPushButton *rotationSetupButton = nullptr;
    QPushButton *imageCaptureButton = nullptr;
    QPushButton *videoCaptureButton = nullptr;
    AnimationLabel *videoCaptureAnimationLabel = nullptr;
    QFrame *volumeControlFrame = nullptr;
    QSlider *volumeControlSlider = nullptr;
    QPushButton *volumeLevelButton = nullptr; // checked = muted
    AnimationLabel *volumeLevelLabel = nullptr;
    QPushButton *liveSetupButton = nullptr;

    // Information panel.
    QLineEdit *informationDateEdit = nullptr;
    QLineEdit *informationFileNameEdit = nullptr;
    QLineEdit *informationDoctorNameEdit = nullptr;
    QLineEdit *informationPatientNameEdit = nullptr;
    QLineEdit *informationHospitalNameEdit = nullptr;
    QTextEdit *informationCommentEdit = nullptr;
    QPushButton *informationEditButton = nullptr;
    QPushButton *informationRefreshButton = nullptr;

    // Actions and menus.
    QAction *resolution640Action = nullptr;
    QAction *resolution1280Action = nullptr;
    QAction *resolution1920Action = nullptr;
    QAction *rotationNoneAction = nullptr;
    QAction *rotation180Action = nullptr;
    QAction *rotationMirrorAction = nullptr;
    QAction *rotation180MirrorAction = nullptr;
    QAction *recordStartAction = nullptr;
    QAction *recordStopAction = nullptr;
    QAction *recordPauseAction = nullptr;
    QAction *liveAction = nullptr;
    QList<QAction *> sizeActions; // menu order: 1, 2, 3, 4, 5, 10 GB, no limit
    QAction *snapShotAction = nullptr;
    QAction *fullScreenAction = nullptr; // F9, in the Screen menu
    QAction *fullScreenWindowAction = nullptr; // Ctrl+Meta+F, on the window only
    QAction *recordDeviceAction = nullptr;
    QAction *videoQualityAction = nullptr;
    QAction *storagePathAction = nullptr;
    QAction *helpAction = nullptr;
    QAction *versionAction = nullptr;
    QList<QAction *> resolutionActions; // 1920 x 1080, 1280 x 720, 640 x 480
    QList<QAction *> rotationActions; // 0, 180º, Mirror, 180º Mirror
    QMenu *rotationMenu = nullptr;
    QMenu *resolutionMenu = nullptr;
    QDialog *versionDialog = nullptr;

    // Capture session; the per-set-up objects are owned here and deleted explicitly. The
    // session and the video sink are made anew for a camera after one was lost (see
    // TarnovexRetiredSession).
    QVideoSink *videoSink = nullptr;
    QMediaCaptureSession *captureSession = nullptr;
    QVideoFrame currentFrame;
    QCamera *camera = nullptr;
    QImageCapture *imageCapture = nullptr;
    QMediaRecorder *mediaRecorder = nullptr;
    QAudioInput *audioInput = nullptr;
    AudioInfo *levelMeter = nullptr; // owned, replaced at each set-up
    QAudioSource *audioSource = nullptr; // owned, replaced at each set-up
    QAudioSink *audioSink = nullptr; // owned, replaced at each set-up

    qint64 sizeLimitBytes = 0; // bytes, 0 = no limit

    QCameraDevice currentCameraDevice;
    QCameraDevice sessionCameraDevice;
    QAudioDevice audioInputDevice;
    QAudioDevice audioOutputDevice;
    QList<QCameraDevice> availableCameras; // accepted cameras, in the order found
    bool cameraSetUpRunning = false; // setCamera or a rebuild is under way
    QList<QCameraDevice> droppedDuringSetUp; // reported while it ran, dropped when it ends
    QStringList acceptedCameraNames;
    QList<QCameraFormat> cameraFormats;
    QString lastCameraError;

    bool cameraActive = false;
    bool fullScreenMode = false;
    int resolutionIndex = 0;
    int rotationMode = 0; // 0 none, 1 rotated 180°, 2 mirrored, 3 rotated 180° and mirrored
    int requiredFrameRate = 30;

    QTimer focusTimer;
    TarnovexDeviceWatchDogTask *deviceWatchDog = nullptr; // owned by the scheduler
    TarnovexCameraListWatcher *cameraListWatcher = nullptr; // plugs and pulls at once
    void watchCameraList();

    // Live video: picture adjustments and the Video Quality dialog.
public slots:
    void setBrightness(int value);
    void setContrast(int value);
    void setHue(int value);
    void setStaturation(int value);
    void setWhiteBal(int value);
    void setGamma(int value);
    void setBacklight(int value);
    void setGain(int value);
    void setColorEnabel(int value);
    void setSharpness(int value);
    void setExposure(int value);
    void showColorDialog();
    void brightnessClick();
    void contrastClick();
    void hueClick();
    void staturationClick();
    void whitebalClick();
    void gammaClick();
    void backlightClick();
    void gainClick();
    void colorenableClick();
    void sharpnessClick();
    void exposureClick();
    void hz_50_checked(Qt::CheckState state);
    void hz_60_checked(Qt::CheckState state);
    void setColorDefault();

public:
    const PictureAdjustments &pictureAdjustments() const { return adjustments; }

private:
    void setAutoButtonStyle(QPushButton *button, bool autoOn);
    void toggleAuto(int field);
    PictureAdjustments adjustments;             // all 0 at start, not saved
    TarnovexPicturePipeline livePicture;        // orientation and adjustments of the live view
    TarnovexVideoQualityControls videoQuality;  // dialog null until first shown

    // --- Movies left unfinished by a crash, repaired at start (src/recording) ---
public:
    bool isMovieRepairDone() const { return movieRepairDone; } // every movie looked at

private:
    void startMovieRepair();
    void showMovieRepairNotice(const QStringList &repaired, const QStringList &failed);
    QFrame *movieRepairNotice = nullptr; // above the record-time bar, built when needed
    bool movieRepairDone = false;
    // --- end of movie repair ---

    // --- A microphone lost or absent (src/recording/mainwindow_microphoneloss.cpp) ---
private:
    void watchMicrophoneLoss(); // from the first session set-up on
    void checkMicrophone();
    void renewMicrophone(); // a fresh audio input for the next recording, or none
    QTimer *microphoneCheck = nullptr;
    quint64 microphonesLostSeen = 0; // MicrophoneLossNotice::lostSoFar() last looked at
    bool microphoneRenewPending = false; // lost during a recording: renewed after it
    bool noMicrophoneTold = false; // the running recording was told it has no microphone
    // --- end of microphone loss ---

    // --- Keyboard: tab order, accessible names, the record key (src/app/mainwindow_keyboard.cpp)
    // ---
public:
    QAction *recordKeyAction() const { return recordToggleAction; }

private:
    void setUpKeyboard(); // after the panels and actions exist
    void toggleRecordingByKey();
    QAction *recordToggleAction = nullptr; // F8, a foot switch: starts or stops a recording
    // --- end of keyboard ---
};

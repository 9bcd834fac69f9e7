#include "mainwindow.h"

#include "tarnovexdevicewatchdogtask.h"
#include "tarnoveximageviewwidget.h"
#include "tarnovexmediaplayerwidget.h"
#include "tarnovexretiredsession.h"
#include "tarnovextaskscheduler.h"
#include "tarnovexvideowidget.h"
#include "videosurfacegate.h"
#include "waitingforcamerawidget.h"

#include <QAction>
#include <QAudioInput>
#include <QCamera>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QImageCapture>
#include <QMediaRecorder>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

// Texts drawn on the panels' pixel artwork (the control panel's 40 px buttons, the 24 px panel
// headers) keep the size the artwork was drawn for, so they fit it whatever the desktop's font;
// every other text follows the desktop's font and its layout grows with it.
constexpr int artworkTextPixels = 12;

void pinToArtwork(QWidget *widget)
{
    if (!widget)
        return;
    QFont font = widget->font();
    font.setPixelSize(artworkTextPixels);
    widget->setFont(font);
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    requiredFrameRate = 30;
    // The camera needs a few hundred milliseconds to start streaming: it starts first and
    // streams while the window is built; its pictures reach the live view once the window runs
    // its event loop.
    VideoSurfaceGate::hold();
    startCameraFirst();
    setWindowIcon(QIcon(QStringLiteral(":/res/tarnovex.png")));
    buildCentralWidget();
    createActions();
    setUpLeaveFullScreen(); // Escape (src/app/mainwindow_states.cpp)
    // Media library: the menu's way to the storage root.
    connect(storagePathAction, &QAction::triggered, this, &MainWindow::updateStorageRoot);
    createMenus();
    connectMicrophoneControls(); // microphone volume and mute
    connectRecordDeviceDialog(); // Configuration > Record Device
    setUpKeyboard(); // tab order, accessible names, the record key
    loadSettings();
    discoverAvailableCameras();

    if (availableCameras.isEmpty()) {
        if (camera)
            retireCaptureSession(); // the camera opened first has gone meanwhile
        stackedPlayersWidget->setCurrentIndex(WaitingPage);
        waitingForCameraWidget->start();
        setupInvaildUIState();
    } else {
        setCamera(availableCameras.first());
    }

    // The watchdog reports accepted cameras plugged in or pulled out, queued from the
    // scheduler thread; the scheduler owns it from addTask on.
    TarnovexTaskScheduler *scheduler = TarnovexTaskScheduler::instance();
    deviceWatchDog = new TarnovexDeviceWatchDogTask(3, QDateTime::currentDateTime());
    connect(deviceWatchDog, &TarnovexDeviceWatchDogTask::connected, this,
            &MainWindow::cameraConnected);
    connect(deviceWatchDog, &TarnovexDeviceWatchDogTask::dropped, this, &MainWindow::cameraDropped);
    scheduler->addTask(deviceWatchDog, deviceWatchDog->name());
    watchCameraList(); // at once when the device list changes; the watchdog is the fallback
    scheduler->start(QThread::InheritPriority);
    startMovieRepair(); // movies a crash left unfinished (src/recording/mainwindow_repair.cpp)

    focusTimer.setSingleShot(true);
    connect(&focusTimer, &QTimer::timeout, this, &MainWindow::hideFocusRect);

    // Split ratio: the first size leaves room for 5 : 2 with both frames at their least width
    // (the toolkit's own first size puts both at their least, about 3 : 1).
    ensurePolished();
    const int mainLeast = mainFrameWidget->minimumSizeHint().width();
    const int miscLeast = miscFrameWidget->minimumSizeHint().width();
    const int splitWidth
        = qMax((mainLeast * 7 + 4) / 5, (miscLeast * 7 + 1) / 2) + centralSplitter->handleWidth();
    const QSize first = sizeHint();
    resize(qMax(first.width(), splitWidth), first.height());
    VideoSurfaceGate::openWithEventLoop(this);
}

MainWindow::~MainWindow()
{
    VideoSurfaceGate::open(); // a window closed before its event loop ran
    // Recording: the split watcher stops; a movie being written is finished below.
    finishRecordingOnClose();
    // No microphone check may set up a new meter while the old one closes.
    delete std::exchange(microphoneCheck, nullptr);
    releaseMicrophoneLevel();
    retireCaptureSession();
    TarnovexRetiredSession::waitForAll(10000);
}

void MainWindow::buildCentralWidget()
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Tarnovex"));

    centralSplitter = new QSplitter(this);
    centralSplitter->setObjectName(QStringLiteral("CentralSplitter"));
    centralSplitter->setStyleSheet(
        QStringLiteral("QSplitter#CentralSplitter {background-color: rgb(34, 34, 34); }"));
    centralSplitter->setOrientation(Qt::Horizontal);

    mainFrameWidget = new QWidget;
    mainFrameWidget->setObjectName(QStringLiteral("MainFrameWidget"));
    buildMainFrame();

    miscFrameWidget = new QWidget;
    miscFrameWidget->setObjectName(QStringLiteral("MiscFrameWidget"));
    buildMiscFrame();

    centralSplitter->addWidget(mainFrameWidget);
    centralSplitter->addWidget(miscFrameWidget);
    centralSplitter->setStretchFactor(0, 5);
    centralSplitter->setStretchFactor(1, 2);
    setCentralWidget(centralSplitter);
    for (QWidget *onArtwork :
         {static_cast<QWidget *>(resolutionSetupButton),
          static_cast<QWidget *>(rotationSetupButton), static_cast<QWidget *>(liveSetupButton)})
        pinToArtwork(onArtwork);
    for (const char *title : {"InformationTitleLabel", "FilePreviewTitleLabel"})
        pinToArtwork(findChild<QWidget *>(QLatin1String(title)));
    // Split ratio: kept at 5 : 2 until the user drags the handle (resizeEvent).
    connect(centralSplitter, &QSplitter::splitterMoved, this, [this] { splitterDragged = true; });
}

void MainWindow::buildMainFrame()
{
    mainFrameWidgetLayout = new QVBoxLayout(mainFrameWidget);
    mainFrameWidgetLayout->setObjectName(QStringLiteral("MainFrameWidgetLayout"));
    mainFrameWidgetLayout->setSpacing(0);
    mainFrameWidgetLayout->setContentsMargins(0, 0, 0, 0);

    playerFrame = new QFrame(mainFrameWidget);
    auto *playerLayout = new QVBoxLayout(playerFrame);
    playerLayout->setSpacing(0);
    playerLayout->setContentsMargins(0, 0, 0, 0);

    stackedPlayersWidget = new QStackedWidget(playerFrame);
    stackedPlayersWidget->setObjectName(QStringLiteral("StackedPlayersWidget"));

    waitingForCameraWidget = new WaitingForCameraWidget;
    waitingForCameraWidget->setObjectName(QStringLiteral("WaitingForCameraWidget"));
    waitingForCameraWidget->setStyleSheet(
        QStringLiteral("QFrame#WaitingForCameraWidget {background-color: black; }"));
    stackedPlayersWidget->addWidget(waitingForCameraWidget);

    cameraViewfinder = new TarnovexVideoWidget(this);
    cameraViewfinder->setObjectName(QStringLiteral("CameraViewfinder"));
    stackedPlayersWidget->addWidget(cameraViewfinder);

    imageViewWidget = new TarnovexImageViewWidget;
    imageViewWidget->setObjectName(QStringLiteral("ImageViewWidget"));
    stackedPlayersWidget->addWidget(imageViewWidget);

    playerLayout->addWidget(stackedPlayersWidget);

    auto *recordTimeBar = new QFrame;
    auto *recordTimeLayout = new QHBoxLayout(recordTimeBar);
    recordTimeButton = new QPushButton;
    recordTimeButton->setStyleSheet(QStringLiteral(
        "QPushButton{\n"
        "background-color:red;color:white;border-style:outside;border-width:2px;"
        "border-radius:10px;border-color:transparent;font: bold 14px;padding:6x;}\n"));
    recordTimeButton->setFixedWidth(80);
    // The bar keeps the time's height while no recording runs, so the window does not grow
    // when the first recording starts.
    QSizePolicy keepSpace = recordTimeButton->sizePolicy();
    keepSpace.setRetainSizeWhenHidden(true);
    recordTimeButton->setSizePolicy(keepSpace);
    recordTimeButton->hide();
    recordTimeLayout->addStretch(10);
    recordTimeLayout->addWidget(recordTimeButton);
    recordTimeLayout->addStretch(10);
    mainFrameWidgetLayout->addWidget(recordTimeBar);
    mainFrameWidgetLayout->addWidget(playerFrame);

    mediaPlayerWidget = new TarnovexMediaPlayerWidget;
    mediaPlayerWidget->setObjectName(QStringLiteral("MediaPlayerWidget"));
    stackedPlayersWidget->addWidget(mediaPlayerWidget);

    controlPanelFrame = new QFrame(mainFrameWidget);
    controlPanelFrame->setObjectName(QStringLiteral("ControlPanelFrame"));
    controlPanelFrame->setStyleSheet(QStringLiteral(
        "QFrame#ControlPanelFrame {background: black url(:/res/ControlPanel/background.png);"
        "background-repeat: repeat-x;background-position: top left; }"));
    controlPanelFrame->setFixedHeight(70);
    buildControlPanel();
    mainFrameWidgetLayout->addWidget(controlPanelFrame);
}

void MainWindow::buildMiscFrame()
{
    miscFrameWidgetLayout = new QVBoxLayout(miscFrameWidget);
    miscFrameWidgetLayout->setObjectName(QStringLiteral("MiscFrameWidgetLayout"));
    miscFrameWidgetLayout->setSpacing(0);
    miscFrameWidgetLayout->setContentsMargins(0, 0, 0, 0);

    informationPanel = new QWidget(miscFrameWidget);
    buildInformationPanel();
    miscFrameWidgetLayout->addWidget(informationPanel, 0);

    filePreviewPanel = new QWidget(miscFrameWidget);
    buildFilePreviewPanel(); // media library
    miscFrameWidgetLayout->addWidget(filePreviewPanel, 0);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Split ratio: the splitter alone shares the width out by its frames' size hints (about
    // 6 : 1), so the 5 : 2 split is set here, at the first show and on every resize, until the
    // user has moved the handle.
    if (splitterDragged)
        return;
    const int width = centralSplitter->width() - centralSplitter->handleWidth();
    if (width <= 0)
        return;
    const int mainWidth = qRound(width * 5.0 / 7.0);
    centralSplitter->setSizes({mainWidth, width - mainWidth});
}

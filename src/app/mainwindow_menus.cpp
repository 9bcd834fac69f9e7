#include "mainwindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include <QProcess>
#else
#include "helplocation.h"

#include <QDesktopServices>
#include <QUrl>
#endif

namespace {

QAction *makeAction(const QString &text, const QString &statusTip, bool checkable, QObject *parent,
                    const QString &shortcut = {})
{
    auto *action = new QAction(text, parent);
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut, QKeySequence::NativeText));
    if (!statusTip.isEmpty())
        action->setStatusTip(statusTip);
    action->setCheckable(checkable);
    return action;
}

// The platform named in the version box: "windows" there, elsewhere the system's own
// short product name ("debian", "ubuntu", "macos", ...).
QString systemName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    const QString product = QSysInfo::productType();
    if (product.isEmpty() || product == QLatin1String("unknown"))
        return QSysInfo::kernelType();
    return product;
#endif
}

} // namespace

void MainWindow::createActions()
{
    // Resolutions, created smallest first; the list runs widest first.
    resolution640Action
        = makeAction(QStringLiteral("640 x 480"), QStringLiteral("480P"), true, this);
    connect(resolution640Action, &QAction::triggered, this, &MainWindow::resolutionTo3rd);
    resolution1280Action
        = makeAction(QStringLiteral("1280 x 720"), QStringLiteral("720P"), true, this);
    connect(resolution1280Action, &QAction::triggered, this, &MainWindow::resolutionTo2nd);
    resolution1920Action
        = makeAction(QStringLiteral("1920 x 1080"), QStringLiteral("1080P"), true, this);
    connect(resolution1920Action, &QAction::triggered, this, &MainWindow::resolutionTo1st);
    resolutionActions = {resolution1920Action, resolution1280Action, resolution640Action};

    // Rotations. "180º" carries U+00BA (masculine ordinal), as the camera maker writes it.
    rotationNoneAction = makeAction(QStringLiteral("0"), QStringLiteral("Not rotate"), true, this);
    connect(rotationNoneAction, &QAction::triggered, this, &MainWindow::rotationNone);
    rotation180Action
        = makeAction(QStringLiteral("180\u00BA"), QStringLiteral("Rotate 180 degree"), true, this);
    connect(rotation180Action, &QAction::triggered, this, &MainWindow::rotation180Degree);
    rotationMirrorAction
        = makeAction(QStringLiteral("Mirror"), QStringLiteral("Mirror"), true, this);
    connect(rotationMirrorAction, &QAction::triggered, this, &MainWindow::rotationMirror);
    rotation180MirrorAction
        = makeAction(QStringLiteral("180\u00BA Mirror"),
                     QStringLiteral("Rotate 180 degree with mirror"), true, this);
    connect(rotation180MirrorAction, &QAction::triggered, this,
            &MainWindow::rotation180DegreeWithMirror);
    rotationActions
        = {rotationNoneAction, rotation180Action, rotationMirrorAction, rotation180MirrorAction};

    // Recording.
    recordStartAction
        = makeAction(QStringLiteral("Record &Start"), QStringLiteral("Start recording"), false,
                     this, QStringLiteral("F5"));
    // triggered -> captureVideo, connected with the recording control.
    recordStopAction = makeAction(QStringLiteral("Record S&top"), QStringLiteral("Stop recording"),
                                  false, this, QStringLiteral("F4"));
    // triggered -> captureVideo, connected with the recording control.
    recordPauseAction
        = makeAction(QStringLiteral("Record &Pause"), QStringLiteral("Pause recording"), false,
                     this, QStringLiteral("F3"));
    // triggered -> pauseCaptureVideo, connected with the recording control.
    liveAction = makeAction(QStringLiteral("&Live"), QStringLiteral("Change to live mode"), false,
                            this, QStringLiteral("F1"));
    connect(liveAction, &QAction::triggered, this, &MainWindow::liveSetup);

    // File size limits, in menu order. toggled, not triggered: the slots also run when the
    // check mark is set by code (the stored limit at start-up, the other entries' slots).
    const struct
    {
        const char *text;
        const char *statusTip;
        void (MainWindow::*slot)();
    } sizeRows[] = {
        {"&1GB", "Limit the maximum size of a video file to 1GB", &MainWindow::limitSizeTo1GB},
        {"&2GB", "Limit the maximum size of a video file to 2GB", &MainWindow::limitSizeTo2GB},
        {"&3GB", "Limit the maximum size of a video file to 3GB", &MainWindow::limitSizeTo3GB},
        {"&4GB", "Limit the maximum size of a video file to 4GB", &MainWindow::limitSizeTo4GB},
        {"&5GB", "Limit the maximum size of a video file to 5GB", &MainWindow::limitSizeTo5GB},
        {"1&0GB", "Limit the maximum size of a video file to 10GB", &MainWindow::limitSizeTo10GB},
        {"&No Size Limit", "Unlimit the maximum size of a video file",
         &MainWindow::limitSizeToNoLimit},
    };
    sizeActions.clear();
    for (const auto &row : sizeRows) {
        QAction *action = makeAction(QString::fromLatin1(row.text),
                                     QString::fromLatin1(row.statusTip), true, this);
        connect(action, &QAction::toggled, this, row.slot);
        sizeActions.append(action);
    }

    snapShotAction
        = makeAction(QStringLiteral("SnapShot"), QStringLiteral("Take a snapshot form video"),
                     false, this, QStringLiteral("F7"));
    // triggered -> captureStillImage, connected with the still image capture.

    // Both full-screen actions: toggled -> toggleFullScreenMode, connected by the capture
    // session set-up.
    fullScreenAction
        = makeAction(QStringLiteral("Full Screen"), QStringLiteral("Toggle full screen mode"), true,
                     this, QStringLiteral("F9"));
    fullScreenWindowAction
        = makeAction(QStringLiteral("Full Screen"), QStringLiteral("Toggle full screen mode"), true,
                     this, QStringLiteral("Ctrl+Meta+F"));

    recordDeviceAction = makeAction(QStringLiteral("Record Device"),
                                    QStringLiteral("Recording device configuration"), false, this);
    // triggered -> videoSettings, connected with the Record Device dialog.
    videoQualityAction = makeAction(QStringLiteral("Video Quality Settings"),
                                    QStringLiteral("Configure video quality options"), false, this);
    connect(videoQualityAction, &QAction::triggered, this, &MainWindow::showColorDialog);
    storagePathAction
        = makeAction(QStringLiteral("Record Storage Path"),
                     QStringLiteral("Configure recording storage root path"), false, this);
    // triggered -> updateStorageRoot, connected with the file preview panel.

    // In no menu: the window itself carries the second full-screen shortcut.
    addAction(fullScreenWindowAction);
}

void MainWindow::createMenus()
{
    auto *bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MenuBar"));
    setMenuBar(bar);

    QMenu *recordMenu = bar->addMenu(QStringLiteral("&Record"));
    recordMenu->addAction(recordStartAction);
    recordMenu->addAction(recordStopAction);
    recordMenu->addAction(recordPauseAction);
    recordMenu->addAction(liveAction);

    QMenu *sizeMenu = bar->addMenu(QStringLiteral("&File Size"));
    sizeMenu->addActions(sizeActions);

    QMenu *snapShotMenu = bar->addMenu(QStringLiteral("S&napShot"));
    snapShotMenu->addAction(snapShotAction);

    QMenu *screenMenu = bar->addMenu(QStringLiteral("&Screen"));
    screenMenu->addAction(fullScreenAction);

    QMenu *configurationMenu = bar->addMenu(QStringLiteral("&Configuration"));
    configurationMenu->addAction(recordDeviceAction);
    configurationMenu->addAction(videoQualityAction);
    configurationMenu->addAction(storagePathAction);

    QMenu *helpMenu = bar->addMenu(QStringLiteral("&Help"));
    helpAction = new QAction(QStringLiteral("Help"), this);
    helpAction->setStatusTip(QStringLiteral("Open help document"));
    connect(helpAction, &QAction::triggered, this, &MainWindow::help);
    versionAction = new QAction(QStringLiteral("Version"), this);
    connect(versionAction, &QAction::triggered, this, &MainWindow::version);
    helpMenu->addAction(helpAction);
    helpMenu->addAction(versionAction);

    // Pop-up menus of the control panel's setup buttons.
    rotationMenu = new QMenu(QStringLiteral("Rotation"), this);
    rotationMenu->addActions(rotationActions);
    rotationSetupButton->setMenu(rotationMenu);

    resolutionMenu = new QMenu(this);
    resolutionMenu->addActions(resolutionActions.mid(0, 3));
    resolutionSetupButton->setMenu(resolutionMenu);
}

void MainWindow::help()
{
    const QString dir = QCoreApplication::applicationDirPath();
#ifdef Q_OS_WIN
    // The HTML Help viewer of the installation; nothing is shown if it cannot start.
    QProcess::startDetached(dir + QStringLiteral("/Help/hh.exe"),
                            {dir + QStringLiteral("/Help/Tarnovex_Full_HD_Help.chm")});
#else
    // The HTML guide beside the executable or in the installation's share folder, opened in
    // the desktop's browser; where there is none, the user is told where it is.
    openHelpDocument(helpDocumentPath(dir));
#endif
}

void MainWindow::version()
{
    if (!versionDialog) {
        versionDialog = new QDialog(this);
        // The labels' column as wide as its widest text at the current font, at least 60.
        auto *layout = new QGridLayout(versionDialog);
        layout->setColumnMinimumWidth(0, 60);
        const QString rows[][2] = {
            {QStringLiteral("version:"), QStringLiteral("v2.0.1")},
            {QStringLiteral("soft date:"), QStringLiteral("2025/01/16")},
            {QStringLiteral("system:"), systemName()},
        };
        int rowIndex = 0;
        for (const auto &row : rows) {
            auto *label = new QLabel(row[0], versionDialog);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            auto *field = new QLineEdit(row[1], versionDialog);
            field->setReadOnly(true);
            label->setBuddy(field);
            layout->addWidget(label, rowIndex, 0);
            layout->addWidget(field, rowIndex, 1);
            ++rowIndex;
        }
    }
    versionDialog->show();
    versionDialog->raise();
    versionDialog->activateWindow();
    // Dialogs keep the size they open with.
    versionDialog->setFixedSize(versionDialog->size());
}

#include "mainwindow.h"

#include "animationlabel.h"
#include "tarnovexmediaplayerwidget.h"
#include "tarnovexrecorddevicedialog.h"
#include "waitingforcamerawidget.h"

#include <QAction>
#include <QDebug>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QTextEdit>
#include <QWindowStateChangeEvent>

// Each state sets every control it concerns; what a state leaves out keeps its last value.

namespace {
void setActionsEnabled(const QList<QAction *> &actions, bool enabled)
{
    for (QAction *action : actions)
        action->setEnabled(enabled);
}
} // namespace

void MainWindow::setInformationFieldsEnabled(bool enabled)
{
    informationFileNameEdit->setEnabled(enabled);
    informationDoctorNameEdit->setEnabled(enabled);
    informationPatientNameEdit->setEnabled(enabled);
    informationHospitalNameEdit->setEnabled(enabled);
    informationCommentEdit->setEnabled(enabled);
}

namespace {
// The running time's look: red while recording, grey while paused or while the file's end is
// being written.
QString recordTimeStyle(StationState::RecordLook look)
{
    QString colour = QStringLiteral("red");
    if (look == StationState::RecordLook::Paused)
        colour = QStringLiteral("rgb(128,128,128)");
    else if (look == StationState::RecordLook::Finishing)
        colour = QStringLiteral("rgb(64,64,64)");
    return QStringLiteral("QPushButton{\nbackground-color:") + colour
        + QStringLiteral(";color:white;border-style:outside;border-width:2px;"
                         "border-radius:10px;border-color:transparent;font: bold 14px;"
                         "padding:6x;}\n");
}
} // namespace

EntryValues MainWindow::fieldValues() const
{
    return {informationFileNameEdit->text(), informationDoctorNameEdit->text(),
            informationPatientNameEdit->text(), informationHospitalNameEdit->text(),
            informationCommentEdit->toPlainText()};
}

void MainWindow::showFieldValues(const EntryValues &values)
{
    informationFileNameEdit->setText(values.fileName);
    informationDoctorNameEdit->setText(values.doctor);
    informationPatientNameEdit->setText(values.patient);
    informationHospitalNameEdit->setText(values.hospital);
    informationCommentEdit->setPlainText(values.comment);
}

// Every control from the station's state; nothing else enables or shows them.
void MainWindow::applyStationState()
{
    using Action = StationState::Action;
    station.setMuted(volumeLevelButton->isChecked());
    const auto open = [this](Action action) {
        return station.allows(action);
    };
    const StationState::View view = station.view();

    setActionsEnabled(resolutionActions, open(Action::Resolution));
    setActionsEnabled(rotationActions, open(Action::Rotation));
    recordStartAction->setEnabled(open(Action::RecordStart));
    recordStopAction->setEnabled(open(Action::RecordStop));
    recordPauseAction->setEnabled(open(Action::RecordPause));
    if (station.recording() == StationState::Recording::Paused)
        recordPauseAction->setText(QStringLiteral("Resume"));
    else if (recordPauseAction->text() == QLatin1String("Resume"))
        recordPauseAction->setText(QStringLiteral("Pause"));
    liveAction->setEnabled(open(Action::Live));
    setActionsEnabled(sizeActions, open(Action::SizeLimit));
    snapShotAction->setEnabled(open(Action::Snapshot));
    fullScreenAction->setEnabled(open(Action::FullScreenMenu));
    fullScreenWindowAction->setEnabled(open(Action::FullScreenWindow));
    leaveFullScreenShortcut->setEnabled(open(Action::LeaveFullScreen));
    recordDeviceAction->setEnabled(open(Action::RecordDevice));
    if (recordDeviceDialog) // a dialog left open: its Apply waits for a quiet camera too
        recordDeviceDialog->applyButton()->setEnabled(station.devicesMayChange());
    videoQualityAction->setEnabled(open(Action::VideoQuality));
    storagePathAction->setEnabled(open(Action::StoragePath));

    informationEditButton->setVisible(view.editButtonShown);
    informationRefreshButton->setVisible(view.refreshButtonShown);
    setInformationFieldsEnabled(view.fieldsEnabled);

    imageCaptureButton->setEnabled(open(Action::Snapshot));
    videoCaptureButton->setEnabled(open(Action::RecordButton));
    if (!view.animationRunning)
        videoCaptureAnimationLabel->stop();
    else if (!videoCaptureAnimationLabel->isRunning())
        videoCaptureAnimationLabel->start();
    videoCaptureButton->setChecked(view.recordButtonChecked);
    videoCaptureButton->setProperty("recordLook", int(view.recordLook));
    recordTimeButton->setStyleSheet(recordTimeStyle(view.recordLook));
    recordTimeButton->setVisible(view.timeShown);
    liveSetupButton->setEnabled(open(Action::Live));
    resolutionSetupButton->setEnabled(open(Action::Resolution));
    rotationSetupButton->setEnabled(open(Action::Rotation));
    volumeLevelButton->setEnabled(open(Action::Mute));
    volumeControlSlider->setEnabled(open(Action::Volume));
}

// No camera: the waiting page, the entry values back in the fields.
void MainWindow::setupInvaildUIState()
{
    if (station.fields() != StationState::Fields::Entry)
        showFieldValues(station.setAsideValues());
    station.cameraLost();
    applyStationState();
}

// A camera session is up: the live page with the entry values (a set-up while they are shown
// keeps them as typed); a recording that runs goes on showing.
void MainWindow::setupIdleUIState()
{
    if (station.fields() != StationState::Fields::Entry)
        showFieldValues(station.setAsideValues());
    station.cameraSetUp();
    if (!recordingRunning && isRecorderStopped())
        station.recordingEnded();
    if (station.recording() == StationState::Recording::Stopped)
        recordPauseAction->setText(QStringLiteral("Pause"));
    applyStationState();
}

// A recording starts on the live page with the entry values.
void MainWindow::setupRecordingUIState()
{
    if (!station.recordingActive()) {
        if (station.fields() != StationState::Fields::Entry)
            showFieldValues(station.setAsideValues());
        station.cameraSetUp(); // a recording has a camera
        station.recordingStarted(fieldValues());
    }
    applyStationState();
}

void MainWindow::setupMediaUIState()
{
    reviewStoredFile(QString());
}

void MainWindow::reviewStoredFile(const QString &path)
{
    auto page = StationState::Page(stackedPlayersWidget->currentIndex());
    if (page != StationState::Page::Image)
        page = StationState::Page::Movie;
    station.review(page, path, fieldValues());
    applyStationState();
}

void MainWindow::liveSetup()
{
    mediaPlayerWidget->stop();
    if (cameraActive)
        setupIdleUIState();
    else
        setupInvaildUIState();
    stackedPlayersWidget->setCurrentIndex(int(station.page()));
}

// The two Full Screen actions stay usable throughout: a window system that is slow to confirm
// (or never does) must not leave the window full screen with no way out.
void MainWindow::toggleFullScreenMode(bool toFullScreen)
{
    if (toFullScreen && !fullScreenMode) {
        fullScreenMode = true;
        station.fullScreenEntered(windowState());
        for (QAction *action : {fullScreenAction, fullScreenWindowAction})
            action->setChecked(true);
        applyStationState();
        showFullScreen();
    } else if (!toFullScreen && (fullScreenMode || isFullScreen())) {
        fullScreenMode = false;
        station.fullScreenLeft();
        for (QAction *action : {fullScreenAction, fullScreenWindowAction})
            action->setChecked(false);
        applyStationState();
        // Back to the window state before full screen (maximized stays maximized).
        const Qt::WindowStates before = station.stateBeforeFullScreen();
        if (before & Qt::WindowMaximized)
            showMaximized();
        else
            showNormal();
    }
}

void MainWindow::changeEvent(QEvent *event)
{
    qDebug() << "changeevent happened";
    if (event->type() == QEvent::WindowStateChange && fullScreenAction) {
        const Qt::WindowStates oldState = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        const Qt::WindowStates newState = windowState();
        qDebug() << oldState << newState;
        // Checking the actions echoes into toggleFullScreenMode, which ignores a call that
        // does not change the mode; the flag is set first for that reason.
        // A change from full screen to full screen (the window manager restating it) is no
        // leaving: the actions stay checked.
        if ((oldState & Qt::WindowFullScreen) && !(newState & Qt::WindowFullScreen)) {
            fullScreenMode = false;
            station.fullScreenLeft();
            for (QAction *action : {fullScreenAction, fullScreenWindowAction})
                action->setChecked(false);
            applyStationState();
        } else if (newState & Qt::WindowFullScreen) {
            fullScreenMode = true;
            station.fullScreenEntered(oldState);
            for (QAction *action : {fullScreenAction, fullScreenWindowAction})
                action->setChecked(true);
            applyStationState();
        }
    }
    QMainWindow::changeEvent(event);
}

// Escape leaves full screen; it is free for everything else otherwise.
void MainWindow::setUpLeaveFullScreen()
{
    leaveFullScreenShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    leaveFullScreenShortcut->setContext(Qt::WindowShortcut);
    leaveFullScreenShortcut->setEnabled(false);
    connect(leaveFullScreenShortcut, &QShortcut::activated, this,
            [this] { toggleFullScreenMode(false); });
    // From the start, camera or not: full screen can always be left.
    connect(fullScreenAction, &QAction::toggled, this, &MainWindow::toggleFullScreenMode,
            Qt::UniqueConnection);
    connect(fullScreenWindowAction, &QAction::toggled, this, &MainWindow::toggleFullScreenMode,
            Qt::UniqueConnection);
}

void MainWindow::hideFocusRect()
{
    informationFileNameEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
}

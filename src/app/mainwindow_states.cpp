#include "mainwindow.h"

#include "animationlabel.h"
#include "tarnovexmediaplayerwidget.h"
#include "waitingforcamerawidget.h"

#include <QAction>
#include <QDebug>
#include <QLineEdit>
#include <QPushButton>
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

void MainWindow::setupInvaildUIState()
{
    setActionsEnabled(resolutionActions, false);
    setActionsEnabled(rotationActions, false);
    recordStartAction->setEnabled(false);
    recordStopAction->setEnabled(false);
    recordPauseAction->setEnabled(false);
    liveAction->setEnabled(false);
    setActionsEnabled(sizeActions, false);
    snapShotAction->setEnabled(false);
    fullScreenAction->setEnabled(false);
    fullScreenWindowAction->setEnabled(false);
    recordDeviceAction->setEnabled(false);
    videoQualityAction->setEnabled(false);
    storagePathAction->setEnabled(false);
    informationEditButton->hide();
    informationRefreshButton->hide();
    setInformationFieldsEnabled(false);
    imageCaptureButton->setEnabled(false);
    videoCaptureButton->setEnabled(false);
    videoCaptureAnimationLabel->stop();
    videoCaptureButton->setChecked(false);
    liveSetupButton->setEnabled(false);
    resolutionSetupButton->setEnabled(false);
    rotationSetupButton->setEnabled(false);
    volumeLevelButton->setEnabled(false);
    volumeControlSlider->setEnabled(true);
}

void MainWindow::setupIdleUIState()
{
    setActionsEnabled(resolutionActions, true);
    setActionsEnabled(rotationActions, true);
    recordStartAction->setEnabled(true);
    recordStopAction->setEnabled(false);
    recordPauseAction->setEnabled(false);
    recordPauseAction->setText(QStringLiteral("Pause"));
    liveAction->setEnabled(false);
    setActionsEnabled(sizeActions, true);
    snapShotAction->setEnabled(true);
    fullScreenAction->setEnabled(true);
    fullScreenWindowAction->setEnabled(true);
    recordDeviceAction->setEnabled(true);
    videoQualityAction->setEnabled(true);
    storagePathAction->setEnabled(true);
    informationEditButton->hide();
    informationRefreshButton->hide();
    setInformationFieldsEnabled(true);
    imageCaptureButton->setEnabled(true);
    videoCaptureButton->setEnabled(true);
    videoCaptureAnimationLabel->stop();
    videoCaptureButton->setChecked(false);
    liveSetupButton->setEnabled(false);
    resolutionSetupButton->setEnabled(true);
    rotationSetupButton->setEnabled(true);
    volumeLevelButton->setEnabled(true);
    volumeControlSlider->setEnabled(!volumeLevelButton->isChecked());
}

void MainWindow::setupRecordingUIState()
{
    setActionsEnabled(resolutionActions, false);
    setActionsEnabled(rotationActions, false);
    recordStartAction->setEnabled(false);
    recordStopAction->setEnabled(true);
    recordPauseAction->setEnabled(true);
    liveAction->setEnabled(false);
    setActionsEnabled(sizeActions, false);
    snapShotAction->setEnabled(true);
    fullScreenAction->setEnabled(true);
    fullScreenWindowAction->setEnabled(true);
    informationEditButton->hide();
    informationRefreshButton->hide();
    setInformationFieldsEnabled(false);
    imageCaptureButton->setEnabled(true);
    videoCaptureAnimationLabel->start();
    videoCaptureButton->setChecked(true);
    liveSetupButton->setEnabled(false);
    resolutionSetupButton->setEnabled(false);
    rotationSetupButton->setEnabled(false);
    volumeLevelButton->setEnabled(true);
    volumeControlSlider->setEnabled(!volumeLevelButton->isChecked());
}

void MainWindow::setupMediaUIState()
{
    setActionsEnabled(resolutionActions, false);
    setActionsEnabled(rotationActions, false);
    recordStartAction->setEnabled(false);
    recordStopAction->setEnabled(false);
    recordPauseAction->setEnabled(false);
    liveAction->setEnabled(true);
    setActionsEnabled(sizeActions, false);
    snapShotAction->setEnabled(false);
    fullScreenWindowAction->setEnabled(false);
    setInformationFieldsEnabled(false);
    imageCaptureButton->setEnabled(false);
    videoCaptureButton->setEnabled(false);
    liveSetupButton->setEnabled(true);
    resolutionSetupButton->setEnabled(false);
    rotationSetupButton->setEnabled(false);
    volumeLevelButton->setEnabled(false);
    volumeControlSlider->setEnabled(false);
}

void MainWindow::liveSetup()
{
    mediaPlayerWidget->stop();
    if (cameraActive) {
        stackedPlayersWidget->setCurrentIndex(LivePage);
        setupIdleUIState();
    } else {
        stackedPlayersWidget->setCurrentIndex(WaitingPage);
        setupInvaildUIState();
    }
}

void MainWindow::toggleFullScreenMode(bool toFullScreen)
{
    if (toFullScreen && !fullScreenMode) {
        fullScreenMode = true;
        for (QAction *action : {fullScreenAction, fullScreenWindowAction}) {
            action->setChecked(true);
            action->setEnabled(false);
        }
        showFullScreen();
    } else if (!toFullScreen && fullScreenMode) {
        fullScreenMode = false;
        for (QAction *action : {fullScreenAction, fullScreenWindowAction}) {
            action->setChecked(false);
            action->setEnabled(false);
        }
        showNormal();
    }
}

void MainWindow::changeEvent(QEvent *event)
{
    qDebug() << "changeevent happened";
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates oldState = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        const Qt::WindowStates newState = windowState();
        qDebug() << oldState << newState;
        // Checking the actions echoes into toggleFullScreenMode, which ignores a call that
        // does not change the mode; the flag is set first for that reason.
        // A change from full screen to full screen (the window manager restating it) is no
        // leaving: the actions stay checked.
        if (oldState == Qt::WindowFullScreen && newState != Qt::WindowFullScreen) {
            fullScreenMode = false;
            for (QAction *action : {fullScreenAction, fullScreenWindowAction}) {
                action->setChecked(false);
                action->setEnabled(true);
            }
        } else if (newState == Qt::WindowFullScreen) {
            fullScreenMode = true;
            for (QAction *action : {fullScreenAction, fullScreenWindowAction}) {
                action->setChecked(true);
                action->setEnabled(true);
            }
        }
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::hideFocusRect()
{
    informationFileNameEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
}

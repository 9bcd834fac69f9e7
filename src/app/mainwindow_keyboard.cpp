#include "mainwindow.h"

#include "tarnovexmediaplayerwidget.h"

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QTextEdit>

namespace {

void describe(QWidget *widget, const QString &name, const QString &tip)
{
    widget->setAccessibleName(name);
    widget->setToolTip(tip);
}

} // namespace

/*
 * Tab order, as the window reads: the player's own controls (a movie on show), the control
 * panel left to right, the information panel top to bottom, the file preview panel top to
 * bottom. Hidden or disabled controls are passed over by Tab itself.
 */
void MainWindow::setUpKeyboard()
{
    describe(resolutionSetupButton, tr("Resolution"), tr("Choose the camera's picture size"));
    describe(rotationSetupButton, tr("Rotation"), tr("Rotate or mirror the live picture"));
    describe(imageCaptureButton, tr("Snapshot"), tr("Take a snapshot (F7)"));
    describe(videoCaptureButton, tr("Record"),
             tr("Start or stop recording (F5 start, F4 stop, F8 or a foot switch both)"));
    describe(volumeControlSlider, tr("Microphone volume"), tr("Microphone volume"));
    describe(volumeLevelButton, tr("Mute microphone"), tr("Mute or unmute the microphone"));
    describe(liveSetupButton, tr("Live"), tr("Back to the live picture (F1)"));
    describe(recordTimeButton, tr("Recording time"), tr("Time recorded so far"));
    describe(informationEditButton, tr("Edit information"),
             tr("Edit the movie's information; press again to save it"));
    describe(informationRefreshButton, tr("Undo changes"), tr("Put back the stored information"));
    describe(filePreviewRemoveButton, tr("Delete file"), tr("Delete the selected file"));
    describe(storageLocationEdit, tr("Storage folder"), tr("Where movies and snapshots are kept"));
    describe(storageBrowseButton, tr("Choose storage folder"),
             tr("Choose the folder for movies and snapshots"));
    describe(thumbnailView, tr("Stored files"),
             tr("Movies and snapshots; double-click or Enter to open one"));
    describe(movieLocationButton, tr("Movie Folder"), tr("Open the movie folder"));
    describe(imageLocationButton, tr("Image Folder"), tr("Open the snapshot folder"));

    // The running time is shown, not pressed.
    recordTimeButton->setFocusPolicy(Qt::NoFocus);
    // Tab leaves the comment; it never puts a tab character into the sidecar.
    informationCommentEdit->setTabChangesFocus(true);
    // Enter opens the current thumbnail, as a double-click does (whose activated signal would
    // open it a second time).
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *open = new QShortcut(QKeySequence(key), thumbnailView);
        open->setContext(Qt::WidgetShortcut);
        connect(open, &QShortcut::activated, this,
                [this] { selectionChanged(thumbnailView->currentIndex()); });
    }

    QList<QWidget *> order;
    const QList<QWidget *> playerControls = mediaPlayerWidget->findChildren<QWidget *>();
    for (QWidget *control : playerControls) {
        if (control->focusPolicy() & Qt::TabFocus)
            order.append(control);
    }
    order += {resolutionSetupButton,
              rotationSetupButton,
              imageCaptureButton,
              videoCaptureButton,
              volumeControlSlider,
              volumeLevelButton,
              liveSetupButton,
              informationEditButton,
              informationRefreshButton,
              informationDateEdit,
              informationFileNameEdit,
              informationDoctorNameEdit,
              informationPatientNameEdit,
              informationHospitalNameEdit,
              informationCommentEdit,
              filePreviewRemoveButton,
              storageLocationEdit,
              storageBrowseButton,
              thumbnailView,
              movieLocationButton,
              imageLocationButton};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));

    // One key starts and stops a recording whichever of the program's windows has the focus:
    // a foot switch sends it. Held down, it does not repeat.
    recordToggleAction = new QAction(tr("Record Start/Stop"), this);
    recordToggleAction->setShortcut(QKeySequence(Qt::Key_F8));
    recordToggleAction->setShortcutContext(Qt::ApplicationShortcut);
    recordToggleAction->setAutoRepeat(false);
    recordToggleAction->setStatusTip(tr("Start or stop recording"));
    addAction(recordToggleAction);
    connect(recordToggleAction, &QAction::triggered, this, &MainWindow::toggleRecordingByKey);
}

// Stop wins: the key never leaves a recording running that the window offers to stop.
void MainWindow::toggleRecordingByKey()
{
    if (recordStopAction->isEnabled())
        recordStopAction->trigger();
    else if (recordStartAction->isEnabled())
        recordStartAction->trigger();
}

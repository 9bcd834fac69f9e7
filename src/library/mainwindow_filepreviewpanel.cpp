/*
 * Builds the file preview panel and carries out what its buttons and thumbnails ask for: choosing
 * the storage root, opening its folders, showing a stored file and deleting one. The root is held
 * in the settings, in StorageLocationEdit and in the storage model, and updateStorageRoot changes
 * them together. The free space label goes by the edit's text, the folder shortcuts by the
 * settings. A double click runs through selectionChanged, which picks the image or movie page and
 * then hands over to the information panel's methods. buildFilePreviewPanel comes first, since it
 * creates the edit, label, model and view the others use.
 */
#include "mainwindow.h"

#include "filepreviewactions.h"
#include "libraryplatform.h"
#include "sidecar.h"
#include "storagefolders.h"
#include "tarnoveximageviewwidget.h"
#include "tarnovexmediaplayerwidget.h"
#include "tarnovexsettings.h"
#include "tarnovexstoragemodel.h"
#include "thumbnailview.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Flat header-style buttons: a centred, unrepeated picture per state.
QString imageButtonStyleSheet(const QString &name, const QString &stem)
{
    // Each rule selects by object name, so name must equal the button's objectName or no rule
    // applies. The rules for hover and pressed weigh the same in a style sheet and the later one
    // wins: a button held down under the mouse shows the normal picture moved by 1px, not the
    // hover one.
    const QString selector = QStringLiteral("QPushButton#") + name;
    const QString base = QStringLiteral(":/res/FilePreviewPanel/") + stem;
    return selector
        + QStringLiteral(" {margin: 0px; border: none; color: rgb(192,192,192);"
                         "background-color: transparent;background-image: url(")
        + base
        + QStringLiteral("normal.png);background-repeat: no-repeat;"
                         "background-position: center; }\n")
        + selector + QStringLiteral(":hover {background-image: url(") + base
        + QStringLiteral("hover.png); }\n") + selector
        + QStringLiteral(":pressed {margin-left: 1px; margin-top: 1px;background-image: url(")
        + base + QStringLiteral("normal.png); }\n") + selector
        + QStringLiteral(":disabled {color: rgb(96,96,96);background-image: url(") + base
        + QStringLiteral("disabled.png); }\n");
}

// Makes a button that is drawn by its style sheet alone. The pictures are found from the stem:
// "button_folder_" leads to button_folder_normal.png, button_folder_hover.png and
// button_folder_disabled.png under :/res/FilePreviewPanel/.
QPushButton *makeImageButton(const QString &name, const QString &stem, const QSize &size,
                             QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFixedSize(size);
    // Layouts go by the real widget rectangle instead of the style's own item rectangle, so the
    // fixed size is also the space taken in the row.
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    button->setStyleSheet(imageButtonStyleSheet(name, stem));
    return button;
}

// Unlike the image buttons, this one has text and a drawn border, and only its height is fixed;
// the width follows the text and the 10px padding on both sides.
QPushButton *makeShortcutButton(const QString &name, const QString &text, const QString &icon,
                                QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFixedHeight(20);
    const QString selector = QStringLiteral("QPushButton#") + name;
    // The icon is set through qproperty-icon, which writes the button's icon property from the
    // style sheet, so there is no setIcon call to look for.
    button->setStyleSheet(
        selector + QStringLiteral(" {qproperty-icon: url(") + icon
        + QStringLiteral(");margin: 0px;padding-left: 10px; padding-right: 10px;"
                         "border-style: solid; border-width: 1px;"
                         "border-left-color: rgb(106,106,106); border-top-color: rgb(106,106,106);"
                         "border-right-color: rgb(83,83,83); border-bottom-color: rgb(83,83,83);"
                         "font-size: 11px; color: rgb(192,192,192);"
                         "background-color: rgb(83,83,83); background-image: none; }\n")
        + selector + QStringLiteral(":pressed {margin-left: 1px; margin-top: 1px; }\n") + selector
        + QStringLiteral(":disabled {color: rgb(96,96,96); }\n"));
    return button;
}

} // namespace

/*
 * file preview panel / FilePreviewFrameWidgetLayout
 * ├─ FilePreviewHeaderFrame: "File Preview" title, stretch, remove button
 * └─ InformationBodyFrame / FilePreviewBodyFrameLayout
 *    ├─ storage row: "Storage", free space, StorageLocationEdit with the browse button inside
 *    ├─ ThumbnailView over the storage model
 *    └─ shortcut row: "Movie Folder", "Image Folder"
 */
void MainWindow::buildFilePreviewPanel()
{
    auto *panelLayout = new QVBoxLayout(filePreviewPanel);
    panelLayout->setObjectName(QStringLiteral("FilePreviewFrameWidgetLayout"));
    panelLayout->setSpacing(0);
    panelLayout->setContentsMargins(0, 0, 0, 0);

    auto *header = new QFrame(filePreviewPanel);
    header->setObjectName(QStringLiteral("FilePreviewHeaderFrame"));
    header->setContentsMargins(0, 0, 0, 0);
    header->setFixedHeight(24);
    header->setStyleSheet(
        QStringLiteral("QFrame#FilePreviewHeaderFrame {background-color: transparent;"
                       "background-image: url(:/res/FilePreviewPanel/header_background.png);"
                       "background-repeat: repeat-x;background-position: top left; }"));
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setObjectName(QStringLiteral("FilePreviewHeaderFrameLayout"));
    headerLayout->setSpacing(0);
    headerLayout->setContentsMargins(5, 2, 0, 10);

    auto *title = new QLabel(QStringLiteral("File Preview"), header);
    title->setObjectName(QStringLiteral("FilePreviewTitleLabel"));
    title->setStyleSheet(
        QStringLiteral("QLabel#FilePreviewTitleLabel {padding-top: -2px; color: white; }"));
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->setFixedHeight(24);
    headerLayout->addWidget(title, 0, Qt::AlignVCenter);
    headerLayout->addStretch();
    filePreviewRemoveButton
        = makeImageButton(QStringLiteral("FilePreviewRemoveButton"),
                          QStringLiteral("button_remove_"), QSize(23, 23), header);
    connect(filePreviewRemoveButton, &QPushButton::clicked, this, &MainWindow::removeSelectedFile);
    headerLayout->addWidget(filePreviewRemoveButton);

    auto *body = new QFrame(filePreviewPanel);
    body->setObjectName(QStringLiteral("InformationBodyFrame"));
    body->setStyleSheet(
        QStringLiteral("QFrame#InformationBodyFrame {background-color: rgb(70, 70, 70); }"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setObjectName(QStringLiteral("FilePreviewBodyFrameLayout"));
    bodyLayout->setSpacing(0);
    bodyLayout->setContentsMargins(0, 0, 0, 0);

    auto *storageRow = new QWidget(body);
    auto *storageLayout = new QHBoxLayout(storageRow);
    storageLayout->setObjectName(QStringLiteral("StorageBrowseWidgetLayout"));
    auto *storageLabel = new QLabel(QStringLiteral("Storage"), storageRow);
    storageLabel->setObjectName(QStringLiteral("StorageLabel"));
    storageLabel->setStyleSheet(
        QStringLiteral("QLabel#StorageLabel {padding-top: 0; color: white; }"));
    storageFreeSpaceLabel = new QLabel(storageRow);
    storageFreeSpaceLabel->setObjectName(QStringLiteral("StorageFreeSpaceLabel"));
    storageFreeSpaceLabel->setStyleSheet(
        QStringLiteral("QLabel#StorageFreeSpaceLabel {color: rgb(86, 183, 203);padding-top: 0; }"));
    storageLocationEdit = new QLineEdit(storageRow);
    storageLocationEdit->setObjectName(QStringLiteral("StorageLocationEdit"));
    storageLocationEdit->setStyleSheet(QStringLiteral(
        "QLineEdit#StorageLocationEdit {padding-left: 2px; padding-right: 20px;color: white;"
        "background-color: rgb(58, 58, 58);border: 1px solid rgb(48, 48, 48);"
        "border-radius: 5px; }"));
    storageLocationEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The line edit gets a layout of its own so that the browse button sits inside it, pushed to
    // the right end by the stretch. The padding-right of 20px in the edit's style keeps a long
    // path from running under the 22px button; change the two together.
    auto *editLayout = new QHBoxLayout(storageLocationEdit);
    editLayout->setObjectName(QStringLiteral("StorageLocationEditLayout"));
    editLayout->setSpacing(0);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editLayout->addStretch();
    storageBrowseButton
        = makeImageButton(QStringLiteral("StorageBrowseButton"), QStringLiteral("button_folder_"),
                          QSize(22, 22), storageLocationEdit);
    // Without a cursor of its own the button would take over the text cursor of the edit around
    // it.
    storageBrowseButton->setCursor(Qt::ArrowCursor);
    connect(storageBrowseButton, &QPushButton::clicked, this, &MainWindow::updateStorageRoot);
    editLayout->addWidget(storageBrowseButton);
    storageLayout->addWidget(storageLabel);
    storageLayout->addWidget(storageFreeSpaceLabel);
    storageLayout->addWidget(storageLocationEdit);

    storageModel = new TarnovexStorageModel(this);
    thumbnailView = new QListView(body);
    // The view is prepared before it gets its model, and the double click is connected afterwards.
    // A single click opens nothing; it makes the row current, which is what removeSelectedFile
    // works on.
    setUpThumbnailView(thumbnailView);
    thumbnailView->setModel(storageModel);
    connect(thumbnailView, &QListView::doubleClicked, this, &MainWindow::selectionChanged);
    // The free space follows what is stored (snapshots, recordings and their parts, deletions)
    // and, for a recording under way, the clock.
    connect(storageModel, &TarnovexStorageModel::contentsChanged, this,
            &MainWindow::refreshFreeSpace);
    // The timer runs for as long as the window lives, whether or not a recording is under way. It
    // belongs to the window, as the model does, so neither needs deleting by hand.
    freeSpaceTimer = new QTimer(this);
    freeSpaceTimer->setInterval(freeSpaceRefreshMs);
    connect(freeSpaceTimer, &QTimer::timeout, this, &MainWindow::refreshFreeSpace);
    freeSpaceTimer->start();
    // A recording that ended has taken its space (the record button is built before the panel).
    if (videoCaptureButton) {
        // The connection has the window as its context, so it ends with the window and the
        // captured this cannot outlive it. Only the change to unchecked matters here.
        connect(videoCaptureButton, &QPushButton::toggled, this, [this](bool recording) {
            if (!recording)
                refreshFreeSpace();
        });
    }

    auto *shortcutRow = new QWidget(body);
    auto *shortcutLayout = new QHBoxLayout(shortcutRow);
    shortcutLayout->setObjectName(QStringLiteral("ShortCutsWidgetLayout"));
    shortcutLayout->setSpacing(0);
    shortcutLayout->setContentsMargins(0, 0, 0, 0);
    movieLocationButton = makeShortcutButton(
        QStringLiteral("MovieLocationButton"), QStringLiteral("Movie Folder"),
        QStringLiteral(":/res/FolderShortCuts/movies_folder.png"), shortcutRow);
    connect(movieLocationButton, &QPushButton::clicked, this, &MainWindow::openMoviesFolder);
    imageLocationButton = makeShortcutButton(
        QStringLiteral("ImageLocationButton"), QStringLiteral("Image Folder"),
        QStringLiteral(":/res/FolderShortCuts/images_folder.png"), shortcutRow);
    connect(imageLocationButton, &QPushButton::clicked, this, &MainWindow::openImagesFolder);
    shortcutLayout->addWidget(movieLocationButton);
    shortcutLayout->addWidget(imageLocationButton);

    bodyLayout->addWidget(storageRow);
    bodyLayout->addWidget(thumbnailView);
    bodyLayout->addWidget(shortcutRow);
    panelLayout->addWidget(header);
    panelLayout->addWidget(body);
}

// Asks for a new storage root and switches to it only when its folders are in place. Until then
// nothing is stored or shown, so a cancelled dialog or a failed creation leaves the old root in
// use everywhere.
void MainWindow::updateStorageRoot()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Select Directory"),
        QStandardPaths::writableLocation(QStandardPaths::HomeLocation),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // The dialog returns an empty string when it is cancelled.
    if (folder.isEmpty())
        return;
    // An empty result means success; anything else is the text shown to the user.
    const QString problem = createStorageFolders(folder, false);
    if (!problem.isEmpty()) {
        showLibraryMessage(problem);
        return;
    }
    // Settings, edit and model get the same string, with the trailing "/" added, so "/data"
    // becomes "/data/" in all three.
    const QString root = storedRootForChosenFolder(folder);
    QSettings().setValue(TarnovexSettings::storageLocationKey, root);
    storageLocationEdit->setText(root);
    storageModel->setRootPath(root);
    // This has to follow setText, because the volume is looked up from the edit's text.
    refreshFreeSpace();
}

// Looks up the volume that holds the shown root, anew on each call. It is called by the timer, by
// model changes, when a recording ends, and after a change of root or a deletion.
void MainWindow::refreshFreeSpace()
{
    // For a path without a valid volume QStorageInfo reports -1 for both sizes, and these go to
    // freeSpaceText as they are.
    const QStorageInfo volume(storageLocationEdit->text());
    storageFreeSpaceLabel->setText(
        TarnovexSettings::freeSpaceText(volume.bytesAvailable(), volume.bytesTotal()));
}

void MainWindow::openMoviesFolder()
{
    qDebug() << "MainWindow::openMoviesFolder";
    openStorageFolder(QStringLiteral("Movie"));
}

void MainWindow::openImagesFolder()
{
    qDebug() << "MainWindow::openImagesFolder";
    openStorageFolder(QStringLiteral("Image"));
}

// Opens a folder below the stored root. The settings are read at each click, so a root chosen a
// moment ago is used at once. With the root "/data/" and "Movie" the folder opened is
// "/data/Movie/".
void MainWindow::openStorageFolder(const QString &folderName)
{
    const QString root = QSettings().value(TarnovexSettings::storageLocationKey).toString();
    openFolderInFileExplorer(shortcutFolderPath(root, folderName));
}

// Shows the double-clicked file on the page that fits it. A suffix that isImageSuffix does not
// accept is treated as a movie. In both branches the other page is dealt with first, the page is
// switched next and the information panel comes last, because keepEntryValues reads the current
// page from the stack.
void MainWindow::selectionChanged(const QModelIndex &index)
{
    const QStandardItem *item = storageModel->itemFromIndex(index);
    // itemFromIndex gives null for an index that is not valid.
    if (!item)
        return;
    const QFileInfo fileInfo
        = item->data(MediaInformationRole).value<TarnovexMediaInformation>().fileInfo;
    const QString path = fileInfo.absoluteFilePath();
    if (TarnovexStorageModel::isImageSuffix(fileInfo.suffix())) {
        // The player is stopped first, so that a movie does not play on behind the picture.
        mediaPlayerWidget->stop();
        imageViewWidget->setImage(path);
        stackedPlayersWidget->setCurrentIndex(ImagePage);
        showImageInformation();
    } else {
        imageViewWidget->setImage(QString());
        mediaPlayerWidget->setUrl(QUrl::fromLocalFile(path));
        stackedPlayersWidget->setCurrentIndex(MoviePage);
        // This must be set before showMovieInformation, which reads the sidecar of
        // currentMediaPath. The image branch leaves it alone, as no sidecar is read or written
        // there.
        currentMediaPath = path;
        showMovieInformation();
    }
    reviewStoredFile(path); // a running recording goes on
}

// Deletes the file of the current row after a question, then removes the row and refreshes the
// free space. The path is taken before the question and the row is looked up again after it, as
// the list can change in between.
void MainWindow::removeSelectedFile()
{
    // Kept across the question: rows may be sorted or added while it is open.
    const QPersistentModelIndex index = thumbnailView->currentIndex();
    // The file on show is left first, as Live leaves it: back to the entry values.
    liveSetup();
    // Leaving the file on show has already happened here, so the button does that much even when
    // no row is current.
    if (!index.isValid())
        return;
    // The path is copied out now, since the index may have become invalid by the time the question
    // is answered.
    const QString path = storageModel->itemFromIndex(index)
                             ->data(MediaInformationRole)
                             .value<TarnovexMediaInformation>()
                             .fileInfo.absoluteFilePath();
    // The movie being recorded is not deleted under the recorder.
    if (station.recording() != StationState::Recording::Stopped && path == moviePath) {
        // This applies in every recording state except Stopped, and only to the file being
        // recorded; other files can be deleted meanwhile.
        showLibraryMessage(tr("This movie is being recorded and cannot be deleted now:\n")
                           + QDir::toNativeSeparators(path));
        return;
    }

    // exec() runs its own event loop, so timers and model changes go on while the question is
    // open. Yes is the default button, so Enter confirms, while closing the box does not give Yes
    // and keeps the file.
    QMessageBox ask;
    ask.setText(tr("Do you want to delete\n") + path);
    ask.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    ask.setDefaultButton(QMessageBox::Yes);
    if (ask.exec() != QMessageBox::Yes)
        return;

    const MediaRemoval removal = removeMediaFile(path);
    // The row stays while its file does: nothing was deleted that the list no longer shows.
    if (removal.mediaRemoved && index.isValid())
        storageModel->removeRows(index.row(), 1);
    // This runs after a failed deletion too.
    refreshFreeSpace();
    // The file named is either the picture or movie, whose row is then still listed, or its
    // sidecar, in which case the row has already gone.
    if (!removal.leftBehind.isEmpty())
        showLibraryMessage(tr("Could not delete\n") + removal.leftBehind);
}

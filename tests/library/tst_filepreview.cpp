// The file preview and information panels in the real window, over a real storage root: opening
// pictures and movies, the information of a movie (edit, save, roll back), deleting, choosing
// another root, the folder buttons, and what the window reads at start-up.
#include "../window/windowprobe.h"
#include "libraryprobe.h"

#include "sidecar.h"
#include "storagefolders.h"
#include "tarnovexmediaplayerwidget.h"
#include "tarnovexsettings.h"
#include "tarnovexstoragemodel.h"
#include "tarnovexthumbnailloader.h"
#include "testbench.h"

#include <QImageCapture>

using namespace LibraryProbe;
using namespace WindowProbe;

namespace {
// The camera name the two tests with a live camera give to TestBench; they plug it before making
// the window and wait until the system lists it.
const QString fullHd = QStringLiteral("Tarnovex Full HD Camera");

// Answers modal message boxes and file dialogs as the test says, and keeps what boxes said.
class ModalAnswers : public QObject
{
public:
    // Has to exist before the click that opens a box: such a click returns once the box is closed,
    // so the answer must come from a timer firing in the event loop that runs meanwhile.
    ModalAnswers()
    {
        // With `this` as the context object the connection ends with the object, so the lambda
        // cannot run on members that are gone.
        connect(&poll, &QTimer::timeout, this, [this] {
            // Null while nothing modal is open; both casts then give null and the tick does
            // nothing. One tick answers one dialog, and a second box that follows is met by a
            // later tick.
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                // Kept before the answer is given, so a test sees the text even when its answer
                // function has nothing to choose for that box.
                texts << box->text();
                // An empty boxAnswer counts as false, which makes Ok the answer for tests that
                // expect no more than a message.
                const QMessageBox::StandardButton answer
                    = boxAnswer ? boxAnswer(box) : QMessageBox::Ok;
                // button() is null when the box does not have the chosen button. The box is then
                // rejected, since one left open would keep the click that opened it from
                // returning.
                if (QAbstractButton *button = box->button(answer))
                    button->click();
                else
                    box->reject();
            } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                // Noted for cancelled dialogs as well, so a test can tell that the dialog appeared
                // even when nothing changed.
                dialogs << dialog->windowTitle();
                if (chosenFolder.isEmpty()) {
                    dialog->reject();
                } else {
                    dialog->setDirectory(chosenFolder);
                    // QFileDialog::accept() is protected; through the QDialog base the same
                    // virtual function can be called from here.
                    static_cast<QDialog *>(dialog)->accept(); // as the Choose button does
                }
            }
        });
        // Starts at once and runs every 20 ms until the object goes, so a box that opens late in a
        // test is still answered.
        poll.start(20);
    }
    QStringList texts; // the message boxes' texts, in order
    QStringList dialogs; // file dialog titles
    // Called from the timer while the test waits in click(); whatever it captures by reference has
    // to live as long as the boxes can appear.
    std::function<QMessageBox::StandardButton(QMessageBox *)> boxAnswer;
    // Read on each tick, so it has to be set between making this object and the click that opens
    // the dialog.
    QString chosenFolder; // the file dialog's answer; empty: cancelled

private:
    QTimer poll;
};

// Receives what the desktop is asked to open for "file" URLs.
class DesktopRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name, which is why it must be a slot taking a QUrl in a
    // class with Q_OBJECT.
    void openUrl(const QUrl &url) { opened.append(url); }
};

// The values carry what an INI file gives a meaning to: a semicolon, quotes, an equals sign and a
// line break. Comparing them after reading shows that they survive storing. The order is file
// name, doctor, patient, hospital, comment.
const SidecarValues stored {QStringLiteral("knee"), QStringLiteral("Dr. Vale"),
                            QStringLiteral("Ann Ode; \"A=1\""), QStringLiteral("St. Luke"),
                            QStringLiteral("first line\nsecond line")};

} // namespace

// Each test function, and each data row, starts from a fresh settings folder and a fresh storage
// root made by init(). The window is made later, by the test itself, because cameras and settings
// have to be in place before it reads them. cleanup() then takes the window down and unplugs the
// cameras.
class TestFilePreview : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void panelLayout();
    void storageAtStartUp();
    void firstRunStorage();
    void openImageAndMovie();
    void entryValuesBackAfterCameraSetUp();
    void editSaveRollback();
    void movieWithoutSidecar();
    void deleteAnswered_data();
    void deleteAnswered();
    void removeWithNothingSelected();
    void browseStoresTrailingSlash_data();
    void browseStoresTrailingSlash();
    void browseFileSystemRoot();
    void folderButtons_data();
    void folderButtons();
    void undeletableFileKeepsItsRow();
    void sidecarLeftBehindIsReported();
    void unsavedInformationIsReported();
    void unusableRootNamesFolderAndCause();
    void freeSpaceFollowsTheRoot();
    void snapshotListedWithWholeThumbnail();

private:
    void makeWindow();
    QListView *view() { return widget<QListView>(window.get(), "ThumbnailView"); }
    // Like view() and the field helpers, this goes through `window`, so a window must have been
    // made first.
    TarnovexStorageModel *model() { return window->storageModelObject(); }
    QModelIndex indexOf(const QString &name);
    bool doubleClick(const QString &name);
    QString field(const char *name);
    QStringList fields();
    SidecarValues fieldValues();
    bool fieldsEnabled();
    void click(const char *name) { widget<QPushButton>(window.get(), name)->click(); }

    QString moviePath(const QString &name) const { return root->filePath("Movie/" + name); }
    QString imagePath(const QString &name) const { return root->filePath("Image/" + name); }

    QString movieTemplate; // a real MP4, made once
    // Belongs to the test object rather than to one test, so the template movie stays there for
    // all the copies init() and the tests make.
    QTemporaryDir templates;
    // Holds the settings files of the running test, apart from those of the user who runs it.
    std::unique_ptr<QTemporaryDir> store;
    // The storage root of the running test, with its Movie and Image folders.
    std::unique_ptr<QTemporaryDir> root;
    // Declared last and so destroyed first, before the folders it works on; cleanup() has normally
    // reset it by then.
    std::unique_ptr<MainWindow> window;
};

// A failure here makes QtTest leave out the test functions, so none of them runs without the bench
// or without the template movie.
void TestFilePreview::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    movieTemplate = templates.filePath(QStringLiteral("movie.mp4"));
    // One second at 10 frames a second, so ten frames of a test pattern: short to make and quick
    // to copy. execute() gives a negative value when ffmpeg cannot be started, so a machine
    // without it fails here too.
    QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"),
                               {"-loglevel", "error", "-f", "lavfi", "-i",
                                "testsrc=size=320x240:rate=10", "-t", "1", "-pix_fmt", "yuv420p",
                                movieTemplate}),
             0);
}

// Puts down two movies, one with a sidecar and one without, and one picture. Those are the three
// rows makeWindow() waits for, so a file added here changes that count and the counts in the
// tests.
void TestFilePreview::init()
{
    // The new folder is made before the old one is released, so two tests in a row do not share a
    // path.
    store = std::make_unique<QTemporaryDir>();
    // Applies to QSettings objects made from now on, so it has to come before the first one of the
    // test, including those inside the window.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, store->path());
    root = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(root->path()).mkpath(QStringLiteral("Movie")));
    QVERIFY(QDir(root->path()).mkpath(QStringLiteral("Image")));
    QVERIFY(QFile::copy(movieTemplate, moviePath(QStringLiteral("knee_250314_093015.mp4"))));
    // The sidecar is written before any window exists, so the window meets it as something stored
    // earlier.
    QVERIFY(writeSidecar(moviePath(QStringLiteral("knee_250314_093015.mp4")), stored));
    // Left without a sidecar on purpose; movieWithoutSidecar() depends on it.
    QVERIFY(QFile::copy(movieTemplate, moviePath(QStringLiteral("plain_250314_100000.mp4"))));
    QVERIFY(writePicture(imagePath(QStringLiteral("250314_094500.jpg")), QSize(1920, 1080)));
    // Stored as the first start stores it: no trailing separator.
    QSettings().setValue(TarnovexSettings::storageLocationKey, root->path());
}

// Runs after failed and skipped tests too. The window goes first, so that it does not react to
// cameras being unplugged.
void TestFilePreview::cleanup()
{
    window.reset();
    TestBench::unplugAllCameras();
    // Unplugging takes a moment to show in the system; without the wait the next test could start
    // its window with a camera still listed.
    QVERIFY(TestBench::waitForVideoInputs(0, 20000));
}

// Whatever the window reads at start-up, such as the storage setting and a plugged camera, has to
// be ready before this call. On return the window is exposed and the three files of init() are
// listed.
void TestFilePreview::makeWindow()
{
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 3, 30000);
    // The rows can be there while the model is still at work, so the count alone does not show
    // that it has settled.
    QTRY_VERIFY_WITH_TIMEOUT(!model()->isBusy(), 30000);
}

// The match is on the exact name. No match and more than one both give an invalid index, so
// isValid() on the result also says that the name is listed just once.
QModelIndex TestFilePreview::indexOf(const QString &name)
{
    const QList<QStandardItem *> items = model()->findItems(name);
    return items.size() == 1 ? items.first()->index() : QModelIndex();
}

// Gives false instead of failing, so that the caller's QVERIFY reports the line of the test. It
// returns when the events are delivered; the opening that follows may take longer, which is why
// callers wait for its result.
bool TestFilePreview::doubleClick(const QString &name)
{
    const QModelIndex index = indexOf(name);
    if (!index.isValid())
        return false;
    view()->scrollTo(index);
    // The view lays out its icons later than the model gets its rows. Until then the rectangle is
    // empty and its centre would not lie on the item.
    if (!QTest::qWaitFor([&] { return !view()->visualRect(index).isEmpty(); }))
        return false;
    // What the window system delivers for a double click: press, release, double click,
    // release.
    const QPoint at = view()->visualRect(index).center();
    const QPoint global = view()->viewport()->mapToGlobal(at);
    // `buttons` is the state after the event: the left button is held at a press, and none is held
    // at a release, although the left button is what caused both. sendEvent() runs the handlers
    // before it returns.
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &event);
    };
    // This first press makes the item the current one, which the delete tests build on.
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    return true;
}

// Serves both kinds of field: it looks for a text edit of that name first and takes the name for a
// line edit when there is none.
QString TestFilePreview::field(const char *name)
{
    if (auto *comment = widget<QTextEdit>(window.get(), name))
        return comment->toPlainText();
    return widget<QLineEdit>(window.get(), name)->text();
}

// Fills the struct by position, so the order of the calls has to follow the order of the members
// of SidecarValues.
SidecarValues TestFilePreview::fieldValues()
{
    return {field("InformationFileNameEdit"), field("InformationDoctorNameEdit"),
            field("InformationPatientNameEdit"), field("InformationHospitalNameEdit"),
            field("InformationCommentEdit")};
}

// As a list, the five values can be compared in one QCOMPARE, which names the first position that
// differs. Cleared fields equal QStringList(5), five empty strings.
QStringList TestFilePreview::fields()
{
    const SidecarValues v = fieldValues();
    return {v.fileName, v.doctor, v.patient, v.hospital, v.comment};
}

// True when all five fields are enabled. With four enabled and one not, both flags end false: the
// result is false and the warning tells it apart from all five being disabled.
bool TestFilePreview::fieldsEnabled()
{
    bool all = true, none = true;
    for (const char *name :
         {"InformationFileNameEdit", "InformationDoctorNameEdit", "InformationPatientNameEdit",
          "InformationHospitalNameEdit", "InformationCommentEdit"}) {
        const bool on = window->findChild<QWidget *>(QLatin1String(name))->isEnabled();
        all = all && on;
        none = none && !on;
    }
    if (!all && !none)
        qWarning() << "information fields partly enabled";
    return all;
}

// The same order as fields(), so that what is shown and what is stored can be compared directly.
static QStringList valuesOf(const SidecarValues &v)
{
    return {v.fileName, v.doctor, v.patient, v.hospital, v.comment};
}

// Pins sizes, margins, texts, parents and object names. Style sheets and the lookups of these
// tests go by object name, so renaming a widget shows here.
void TestFilePreview::panelLayout()
{
    makeWindow();
    auto *title = widget<QLabel>(window.get(), "FilePreviewTitleLabel");
    QCOMPARE(title->text(), QStringLiteral("File Preview"));
    auto *header = widget<QFrame>(window.get(), "FilePreviewHeaderFrame");
    QCOMPARE(header->height(), 24);
    QCOMPARE(header->layout()->objectName(), QStringLiteral("FilePreviewHeaderFrameLayout"));
    QCOMPARE(header->layout()->contentsMargins(), QMargins(5, 2, 0, 10));
    QCOMPARE(header->parentWidget()->layout()->objectName(),
             QStringLiteral("FilePreviewFrameWidgetLayout"));
    auto *remove = widget<QPushButton>(window.get(), "FilePreviewRemoveButton");
    QCOMPARE(remove->size(), QSize(23, 23));
    QVERIFY(remove->isFlat());
    QVERIFY(remove->styleSheet().contains(
        QLatin1String(":/res/FilePreviewPanel/button_remove_hover.png")));

    auto *edit = widget<QLineEdit>(window.get(), "StorageLocationEdit");
    auto *browse = widget<QPushButton>(window.get(), "StorageBrowseButton");
    QCOMPARE(browse->parentWidget(), edit); // inside the edit, at its right end
    QCOMPARE(browse->size(), QSize(22, 22));
    QCOMPARE(browse->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(edit->layout()->objectName(), QStringLiteral("StorageLocationEditLayout"));
    // right() is the left edge plus the width less one. In an edit 200 wide, a button flush with
    // the end has right() at 199, and 198 still passes: one pixel of play.
    QVERIFY(browse->geometry().right() >= edit->width() - 2);
    QCOMPARE(widget<QLabel>(window.get(), "StorageLabel")->text(), QStringLiteral("Storage"));

    QListView *list = view();
    QCOMPARE(list->viewMode(), QListView::IconMode);
    QCOMPARE(list->iconSize(), QSize(96, 54));
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->textElideMode(), Qt::ElideMiddle);
    // Compared as a whole string, so even a changed space in the style sheet fails here.
    QCOMPARE(list->styleSheet(),
             QStringLiteral("QListView#ThumbnailView {border: none; border-width: 0; "
                            "color: rgb(192, 192, 192);background-color: rgb(58, 58, 58); }"));
    QCOMPARE(list->parentWidget()->objectName(), QStringLiteral("InformationBodyFrame"));
    QCOMPARE(list->parentWidget()->layout()->objectName(),
             QStringLiteral("FilePreviewBodyFrameLayout"));

    auto *movies = widget<QPushButton>(window.get(), "MovieLocationButton");
    auto *images = widget<QPushButton>(window.get(), "ImageLocationButton");
    QCOMPARE(movies->text(), QStringLiteral("Movie Folder"));
    QCOMPARE(images->text(), QStringLiteral("Image Folder"));
    QCOMPARE(movies->height(), 20);
    QVERIFY(!movies->icon().isNull()); // from the style sheet's qproperty-icon
    QCOMPARE(movies->parentWidget()->layout()->objectName(),
             QStringLiteral("ShortCutsWidgetLayout"));
    // Below the information panel, in the side frame.
    auto *misc = widget<QWidget>(window.get(), "MiscFrameWidget");
    QVERIFY(misc->isAncestorOf(list));
    // The two widgets have different parents; mapping both origins to the common frame makes their
    // heights comparable.
    QVERIFY(list->mapTo(misc, QPoint()).y()
            > widget<QWidget>(window.get(), "InformationCommentEdit")->mapTo(misc, QPoint()).y());
}

// Makes its window by hand, because makeWindow() waits for the three files of init() and the
// default root has none.
void TestFilePreview::firstRunStorage()
{
    // A first start: the default root is stored before the window reads the settings, so the
    // window shows it, its free space, and lists what the session stores there.
    QSettings().remove(TarnovexSettings::storageLocationKey);
    const QString defaultRoot = defaultStorageRoot();
    // The default root lies outside the temporary folders of init(), so the test asks that it does
    // not exist yet and removes it at the end.
    QVERIFY(!QFileInfo::exists(defaultRoot));
    QVERIFY(prepareStorageFolders());
    window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(widget<QLineEdit>(window.get(), "StorageLocationEdit")->text(), defaultRoot);
    const QStorageInfo volume(defaultRoot);
    // The total is the divisor of the share compared next, so it must not be zero.
    QVERIFY(volume.isValid() && volume.bytesTotal() > 0);
    // Whole-number division drops the fraction: 45 GB free of 120 GB gives 4500 / 120 = 37.5,
    // shown as 37%.
    QCOMPARE(widget<QLabel>(window.get(), "StorageFreeSpaceLabel")->text(),
             QStringLiteral("%1%").arg(volume.bytesAvailable() * 100 / volume.bytesTotal()));
    QCOMPARE(model()->storageRoot(), defaultRoot);

    // Written while the window is open, so its row shows that the model notices new files and does
    // more than list what it found at start.
    const QString snapshot = imageFolderOf(defaultRoot) + QStringLiteral("/261219_080000.jpg");
    QVERIFY(writePicture(snapshot, QSize(1920, 1080)));
    QTRY_COMPARE_WITH_TIMEOUT(model()->findItems(QStringLiteral("261219_080000.jpg")).size(), 1,
                              20000);
    // The window goes before its storage folder does, so that it does not react to the removal.
    window.reset();
    QVERIFY(QDir(defaultRoot).removeRecursively());
}

// The setting carries no trailing separator here, and the edit has to show it just as stored.
void TestFilePreview::storageAtStartUp()
{
    makeWindow();
    QCOMPARE(widget<QLineEdit>(window.get(), "StorageLocationEdit")->text(), root->path());
    const QStorageInfo volume(root->path());
    QCOMPARE(widget<QLabel>(window.get(), "StorageFreeSpaceLabel")->text(),
             QStringLiteral("%1%").arg(volume.bytesAvailable() * 100 / volume.bytesTotal()));
    QCOMPARE(model()->storageRoot(), root->path());
    QCOMPARE(view()->model(), model());
    QStringList names;
    for (int row = 0; row < model()->rowCount(); ++row)
        names << model()->item(row)->text();
    // One list over both folders, ordered by name: the picture comes first because digits sort
    // before letters.
    QCOMPARE(
        names,
        (QStringList {"250314_094500.jpg", "knee_250314_093015.mp4", "plain_250314_100000.mp4"}));
}

// Opens the movie first and the picture second, so that the second step has a playing page, filled
// fields and a visible edit button to clear away.
void TestFilePreview::openImageAndMovie()
{
    makeWindow();
    auto *stack = window->playerStack();
    QVERIFY(doubleClick(QStringLiteral("knee_250314_093015.mp4")));
    QTRY_COMPARE_WITH_TIMEOUT(stack->currentIndex(), int(MainWindow::MoviePage), 30000);
    QCOMPARE(window->selectedMoviePath(), moviePath(QStringLiteral("knee_250314_093015.mp4")));
    auto *player = widget<TarnovexMediaPlayerWidget>(window.get(), "MediaPlayerWidget");
    QCOMPARE(player->mediaPlayer()->source(),
             QUrl::fromLocalFile(moviePath(QStringLiteral("knee_250314_093015.mp4"))));
    QCOMPARE(fields(), valuesOf(stored));
    // An opened movie shows its information for reading; the fields take input once Edit is
    // pressed.
    QVERIFY(!fieldsEnabled());
    QVERIFY(widget<QPushButton>(window.get(), "InformationEditButton")->isVisible());
    QVERIFY(!widget<QPushButton>(window.get(), "InformationEditButton")->isChecked());
    QVERIFY(!widget<QPushButton>(window.get(), "InformationRefreshButton")->isVisible());
    QVERIFY(action(window.get(), "&Live")->isEnabled()); // the media state
    QVERIFY(!action(window.get(), "Record &Start")->isEnabled());

    QVERIFY(doubleClick(QStringLiteral("250314_094500.jpg")));
    QTRY_COMPARE_WITH_TIMEOUT(stack->currentIndex(), int(MainWindow::ImagePage), 30000);
    // Showing the picture has to stop the movie, or it would go on playing behind the image page.
    QCOMPARE(player->mediaPlayer()->playbackState(), QMediaPlayer::StoppedState);
    QCOMPARE(fields(), QStringList(5));
    // Edit belongs to movies, so it goes away with the picture, even though a movie stays selected
    // underneath.
    QVERIFY(!widget<QPushButton>(window.get(), "InformationEditButton")->isVisible());
    QVERIFY(!widget<QPushButton>(window.get(), "InformationRefreshButton")->isVisible());
    // The movie selected last stays the one whose information is edited.
    QCOMPARE(window->selectedMoviePath(), moviePath(QStringLiteral("knee_250314_093015.mp4")));
    QVERIFY(action(window.get(), "&Live")->isEnabled());
}

// What was typed for the next recording is not lost when stored files are looked at in between:
// the same five fields serve both uses.
void TestFilePreview::entryValuesBackAfterCameraSetUp()
{
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    makeWindow();
    QVERIFY(window->isCameraActive());
    // With a live camera the fields take input straight away, without Edit.
    QVERIFY(fieldsEnabled());
    // Each value differs from the one stored for the movie, so no field can pass with a leftover.
    const QStringList typed {"hip", "Dr. Oak", "Bo Lind", "North", "two\nlines"};
    // Key clicks emit textEdited, while setText() emits no more than textChanged; the entry has to
    // come back for either way of filling a field.
    QTest::keyClicks(widget<QLineEdit>(window.get(), "InformationFileNameEdit"), typed[0]);
    widget<QLineEdit>(window.get(), "InformationDoctorNameEdit")->setText(typed[1]);
    widget<QLineEdit>(window.get(), "InformationPatientNameEdit")->setText(typed[2]);
    widget<QLineEdit>(window.get(), "InformationHospitalNameEdit")->setText(typed[3]);
    widget<QTextEdit>(window.get(), "InformationCommentEdit")->setPlainText(typed[4]);

    QVERIFY(doubleClick(QStringLiteral("knee_250314_093015.mp4")));
    QTRY_COMPARE_WITH_TIMEOUT(fields(), valuesOf(stored), 30000);
    QVERIFY(doubleClick(QStringLiteral("250314_094500.jpg")));
    // By now the entry has been overwritten twice, by the movie's values and then by empty ones.
    QTRY_COMPARE_WITH_TIMEOUT(fields(), QStringList(5), 30000);

    // The camera is set up again (as when it is plugged in anew): the entry comes back.
    window->setCamera(window->knownCameras().first());
    // Compared without waiting: setCamera() has to have put the entry back by the time it returns.
    QCOMPARE(fields(), typed);
    QVERIFY(fieldsEnabled());
    QCOMPARE(window->playerStack()->currentIndex(), int(MainWindow::LivePage));
}

// One checkable button does both jobs: the click that checks it starts editing, the click that
// unchecks it saves. The refresh button, shown during editing, leaves it without saving.
void TestFilePreview::editSaveRollback()
{
    makeWindow();
    const QString movie = moviePath(QStringLiteral("knee_250314_093015.mp4"));
    QVERIFY(doubleClick(QStringLiteral("knee_250314_093015.mp4")));
    QTRY_COMPARE_WITH_TIMEOUT(fields(), valuesOf(stored), 30000);
    auto *edit = widget<QPushButton>(window.get(), "InformationEditButton");
    auto *refresh = widget<QPushButton>(window.get(), "InformationRefreshButton");

    // Edit shows what is stored, whatever the fields held before.
    widget<QLineEdit>(window.get(), "InformationDoctorNameEdit")->setText(QStringLiteral("other"));
    edit->click();
    QVERIFY(edit->isChecked());
    QCOMPARE(fields(), valuesOf(stored));
    QVERIFY(fieldsEnabled());
    QVERIFY(refresh->isVisible());

    // Roll back: the stored patient again, the file untouched.
    const QDateTime written = QFileInfo(sidecarPathFor(movie)).lastModified();
    widget<QLineEdit>(window.get(), "InformationPatientNameEdit")->setText(QStringLiteral("typo"));
    refresh->click();
    QCOMPARE(fields(), valuesOf(stored));
    QVERIFY(!fieldsEnabled());
    QVERIFY(!edit->isChecked());
    QVERIFY(!refresh->isVisible());
    QCOMPARE(valuesOf(readSidecar(movie)), valuesOf(stored));
    // The unchanged time shows that rolling back did not rewrite the file with equal contents,
    // which the values alone would not tell.
    QCOMPARE(QFileInfo(sidecarPathFor(movie)).lastModified(), written);

    // Edit and save: the new comment is stored, in the same file.
    edit->click();
    widget<QTextEdit>(window.get(), "InformationCommentEdit")
        ->setPlainText(QStringLiteral("new\ncomment"));
    // The second click on the same button, and so the one that saves.
    edit->click();
    QVERIFY(!edit->isChecked());
    QVERIFY(!fieldsEnabled());
    QVERIFY(!refresh->isVisible());
    SidecarValues expected = stored;
    expected.comment = QStringLiteral("new\ncomment");
    QCOMPARE(valuesOf(readSidecar(movie)), valuesOf(expected));
    // Saving has to replace the existing sidecar. Since the file name value is a field of its own,
    // this also shows that saving did not put a second file beside it.
    QCOMPARE(QDir(root->filePath(QStringLiteral("Movie"))).entryList({"*.ini"}),
             QStringList {"knee_250314_093015.ini"});

    // Opened again, after a picture: the saved values.
    QVERIFY(doubleClick(QStringLiteral("250314_094500.jpg")));
    // Waiting for empty fields first makes sure that the values seen next were read again and are
    // not left from the edit.
    QTRY_COMPARE_WITH_TIMEOUT(fields(), QStringList(5), 30000);
    QVERIFY(doubleClick(QStringLiteral("knee_250314_093015.mp4")));
    QTRY_COMPARE_WITH_TIMEOUT(fields(), valuesOf(expected), 30000);
}

// A movie without a sidecar shows empty fields and can still be edited; the first save makes the
// file.
void TestFilePreview::movieWithoutSidecar()
{
    makeWindow();
    const QString movie = moviePath(QStringLiteral("plain_250314_100000.mp4"));
    // Fills the fields first, so that the empty ones after the next double click come from opening
    // the second movie.
    QVERIFY(doubleClick(QStringLiteral("knee_250314_093015.mp4")));
    QTRY_COMPARE_WITH_TIMEOUT(fields(), valuesOf(stored), 30000);
    QVERIFY(doubleClick(QStringLiteral("plain_250314_100000.mp4")));
    QTRY_COMPARE_WITH_TIMEOUT(fields(), QStringList(5), 30000);
    QVERIFY(widget<QPushButton>(window.get(), "InformationEditButton")->isVisible());

    click("InformationEditButton");
    widget<QLineEdit>(window.get(), "InformationPatientNameEdit")
        ->setText(QStringLiteral("Cy Moe"));
    click("InformationEditButton");
    QVERIFY(QFileInfo::exists(sidecarPathFor(movie)));
    // The four fields left alone are stored too and read back as empty strings.
    QCOMPARE(valuesOf(readSidecar(movie)), (QStringList {"", "", "Cy Moe", "", ""}));
}

void TestFilePreview::deleteAnswered_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("yes");
    QTest::newRow("movie, No") << "knee_250314_093015.mp4" << false;
    QTest::newRow("movie, Yes") << "knee_250314_093015.mp4" << true;
    // The picture has no sidecar, so this row also covers a delete with nothing to remove beside
    // the file.
    QTest::newRow("picture, Yes") << "250314_094500.jpg" << true;
}

// The page is left whatever the answer is, while the file, its sidecar and its row go together on
// Yes and all stay on No.
void TestFilePreview::deleteAnswered()
{
    QFETCH(QString, name);
    QFETCH(bool, yes);
    makeWindow();
    const QString path = name.endsWith(QLatin1String(".jpg")) ? imagePath(name) : moviePath(name);
    // True for the movie and false for the picture. Combined with the answer below, a sidecar is
    // expected in the row "movie, No" alone.
    const bool hadSidecar = QFileInfo::exists(sidecarPathFor(path));
    QVERIFY(doubleClick(name)); // also makes it the current item
    QVERIFY(window->playerStack()->currentIndex() != MainWindow::LivePage);

    ModalAnswers answers;
    answers.boxAnswer = [&](QMessageBox *box) {
        // A question without title or icon, Yes by default.
        if (box->windowTitle().isEmpty() && box->icon() == QMessageBox::NoIcon
            && box->defaultButton() == box->button(QMessageBox::Yes)) {
            return yes ? QMessageBox::Yes : QMessageBox::No;
        }
        // A question of another form gets No, so the Yes rows then fail on the file that is still
        // there.
        return QMessageBox::No;
    };
    // Returns after the question has been answered and acted on, so the checks below need no
    // waiting.
    click("FilePreviewRemoveButton");
    // The whole list is compared, which also shows that no second box, such as a failure message,
    // came up.
    QCOMPARE(answers.texts, QStringList {QStringLiteral("Do you want to delete\n") + path});
    // Left as Live leaves it: with no camera here, the waiting page.
    QCOMPARE(window->playerStack()->currentIndex(), int(MainWindow::WaitingPage));
    QVERIFY(!action(window.get(), "&Live")->isEnabled());
    QCOMPARE(QFileInfo::exists(path), !yes);
    QCOMPARE(indexOf(name).isValid(), !yes);
    QCOMPARE(QFileInfo::exists(sidecarPathFor(path)), hadSidecar && !yes);
    QCOMPARE(model()->rowCount(), yes ? 2 : 3);
}

// Remove leaves the shown page even with no current item, but asks nothing and deletes nothing.
void TestFilePreview::removeWithNothingSelected()
{
    makeWindow();
    // Set by hand, since opening a picture would also make it the current item.
    window->playerStack()->setCurrentIndex(MainWindow::ImagePage);
    QVERIFY(!view()->currentIndex().isValid());
    ModalAnswers answers;
    click("FilePreviewRemoveButton");
    // Gives anything queued by the click a chance to run before the checks that nothing happened.
    QCoreApplication::processEvents();
    QCOMPARE(window->playerStack()->currentIndex(), int(MainWindow::WaitingPage));
    QVERIFY(answers.texts.isEmpty());
    QCOMPARE(model()->rowCount(), 3);
    QVERIFY(QFileInfo::exists(moviePath(QStringLiteral("knee_250314_093015.mp4"))));
}

void TestFilePreview::browseStoresTrailingSlash_data()
{
    QTest::addColumn<QString>("chosen"); // under a new folder; empty: cancelled
    QTest::addColumn<bool>("viaMenu");
    QTest::newRow("folder") << "cases" << false;
    // Goes through the menu and uses a folder two levels deep, where the first row uses the
    // button.
    QTest::newRow("folder, menu") << "more/cases" << true;
    QTest::newRow("cancelled") << "" << false;
}

void TestFilePreview::browseStoresTrailingSlash()
{
    QFETCH(QString, chosen);
    QFETCH(bool, viaMenu);
    makeWindow();
    QTemporaryDir elsewhere;
    const QString folder = chosen.isEmpty() ? QString() : elsewhere.filePath(chosen);
    if (!folder.isEmpty()) {
        QVERIFY(QDir().mkpath(folder));
        // Lies in the chosen folder itself, so the list going down to no rows shows that just the
        // Movie and Image folders below it are listed.
        QVERIFY(QFile::copy(movieTemplate, folder + QStringLiteral("/found.mp4"))); // not in Movie
    }
    ModalAnswers answers;
    answers.chosenFolder = folder;
    if (viaMenu) {
        // The action is enabled only while a camera is live; its connection is what counts.
        QAction *storagePath = action(window.get(), "Record Storage Path");
        // trigger() does nothing on a disabled action.
        storagePath->setEnabled(true);
        storagePath->trigger();
    } else {
        click("StorageBrowseButton");
    }
    QCOMPARE(answers.dialogs, QStringList {"Select Directory"});
    const QString label = widget<QLabel>(window.get(), "StorageFreeSpaceLabel")->text();
    // After a cancel the setting and the model keep the old root. The rest of the test is about a
    // new one, so this row ends here.
    if (folder.isEmpty()) {
        QCOMPARE(QSettings().value(TarnovexSettings::storageLocationKey).toString(), root->path());
        QCOMPARE(model()->storageRoot(), root->path());
        return;
    }
    // The setting and the edit carry the trailing slash, while the model's root is without it.
    // Code that builds paths from either has to allow for that.
    const QString expected = folder + QLatin1Char('/');
    QCOMPARE(QSettings().value(TarnovexSettings::storageLocationKey).toString(), expected);
    QCOMPARE(widget<QLineEdit>(window.get(), "StorageLocationEdit")->text(), expected);
    QCOMPARE(model()->storageRoot(), folder);
    QVERIFY(QFileInfo(folder + QStringLiteral("/Movie")).isDir());
    QVERIFY(QFileInfo(folder + QStringLiteral("/Image")).isDir());
    // From the three rows of the old root down to none: the new Movie and Image folders were just
    // made and are empty.
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 0, 30000);
    // The label read right after the choice still holds once the new root has been listed.
    QCOMPARE(widget<QLabel>(window.get(), "StorageFreeSpaceLabel")->text(), label);

    // A movie recorded into the new root shows up.
    QVERIFY(QFile::copy(movieTemplate, folder + QStringLiteral("/Movie/new.mp4")));
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 1, 30000);
}

// Choosing "/" itself makes /Movie and /Image, so this case runs in a root of its own: a copy of
// this process in a private mount namespace, chrooted into a folder that binds every top-level
// folder of the real root but the mount points of other file systems (the binds vanish with
// the namespace).
void TestFilePreview::browseFileSystemRoot()
{
    // The branch taken by the copy started further down. init() has run in that process as well,
    // so it has a storage root and settings of its own.
    if (qEnvironmentVariableIsSet("TARNOVEX_TEST_OWN_ROOT")) {
        makeWindow();
        ModalAnswers answers;
        answers.chosenFolder = QStringLiteral("/");
        click("StorageBrowseButton");
        QCOMPARE(answers.dialogs, QStringList {"Select Directory"});
        // The root keeps its single slash: adding the separator as for other folders would give
        // "//".
        QCOMPARE(QSettings().value(TarnovexSettings::storageLocationKey).toString(),
                 QStringLiteral("/"));
        QCOMPARE(widget<QLineEdit>(window.get(), "StorageLocationEdit")->text(),
                 QStringLiteral("/"));
        QCOMPARE(model()->storageRoot(), QStringLiteral("/"));
        QVERIFY(QFileInfo(QStringLiteral("/Movie")).isDir());
        QVERIFY(QFileInfo(QStringLiteral("/Image")).isDir());
        QVERIFY(QFile::copy(movieTemplate, QStringLiteral("/Movie/root.mp4")));
        QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 1, 30000);
        QCOMPARE(model()->item(0)->text(), QStringLiteral("root.mp4"));
        // Ends the copy here, so that it does not start another one.
        return;
    }
    QTemporaryDir ownRoot;
    // Runs this same program with the name of this one test function; the variable set through env
    // tells the copy which branch to take.
    const OwnRootRun run
        = runWithOwnRoot(ownRoot.path(),
                         {"env", "TARNOVEX_TEST_OWN_ROOT=1",
                          QCoreApplication::applicationFilePath(), "browseFileSystemRoot"});
    // Told apart from a failure: `missing` is filled when the machine cannot give the test a root
    // of its own.
    if (!run.missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs a file-system root of its own; missing: ")
                         + run.missing));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    // A skipped test also ends with exit code 0, so the PASS line is what shows that the checks in
    // the copy were carried out.
    QVERIFY2(run.output.contains(QLatin1String("PASS   : TestFilePreview::browseFileSystemRoot()")),
             qPrintable(run.output));
    // The file copied to /Movie inside must not be seen outside, or the copy would have written to
    // the machine's own root.
    QVERIFY(!QFileInfo::exists(QStringLiteral("/Movie/root.mp4")));
}

void TestFilePreview::unusableRootNamesFolderAndCause()
{
    // /proc takes no new folders: the message names the folder and why; nothing changes.
    makeWindow();
    ModalAnswers answers;
    // A folder that exists and can be chosen, but in which even root cannot make another, so the
    // case holds for any user.
    answers.chosenFolder = QStringLiteral("/proc");
    click("StorageBrowseButton");
    QTRY_COMPARE_WITH_TIMEOUT(answers.texts.size(), 1, 30000);
    QCOMPARE(answers.texts.first(),
             QStringLiteral("Could not create the movie folder /proc/Movie:\n/proc/Movie could "
                            "not be created: the file system of /proc takes no new folders."));
    // The choice is stored after the folders could be made, so a failed one leaves the setting and
    // the model on the old root.
    QCOMPARE(QSettings().value(TarnovexSettings::storageLocationKey).toString(), root->path());
    QCOMPARE(model()->storageRoot(), root->path());
}

void TestFilePreview::freeSpaceFollowsTheRoot()
{
    // Another root on another volume: the label shows that volume's free share at once.
    QTemporaryDir other(QStringLiteral("/dev/shm/tst_filepreview-XXXXXX"));
    const QStorageInfo here(root->path());
    const QStorageInfo there(other.path());
    // On one and the same volume both figures would be equal and the label could not show which
    // root it follows.
    if (!other.isValid() || !there.isValid() || there.rootPath() == here.rootPath())
        QSKIP("needs a second volume (/dev/shm) beside the temporary folder's");
    makeWindow();
    const auto share = [](const QStorageInfo &volume) {
        return QStringLiteral("%1%").arg(volume.bytesAvailable() * 100 / volume.bytesTotal());
    };
    auto *label = widget<QLabel>(window.get(), "StorageFreeSpaceLabel");
    QCOMPARE(label->text(), share(here));
    // Filled to a known share, so the two volumes' figures differ.
    QFile filler(other.filePath(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(1 << 20, 'x');
    QStorageInfo volume(other.path());
    // A tenth of the free space, at most 256 MiB. With 1 GiB free that is about 102.4 MiB, which
    // the loop rounds up to 103 blocks of 1 MiB; with 8 GiB free the limit applies.
    const qint64 toWrite = qMin<qint64>(volume.bytesAvailable() / 10, qint64(256) << 20);
    for (qint64 written = 0; written < toWrite; written += block.size())
        QVERIFY(filler.write(block) == block.size());
    // Closing writes out what is still buffered, so that the share measured afterwards includes
    // the whole file.
    filler.close();
    ModalAnswers answers;
    answers.chosenFolder = other.path();
    click("StorageBrowseButton");
    QCOMPARE(model()->storageRoot(), other.path());
    // QStorageInfo keeps the figures from when it was read; without refresh() it would still give
    // those from before the filler.
    volume.refresh();
    // Compared without waiting, so the label has to be right when the click returns.
    QCOMPARE(label->text(), share(volume));

    // Space freed on the volume shows with the next change of what is stored.
    QVERIFY(QFile::remove(other.filePath(QStringLiteral("filler"))));
    // The Image folder exists because choosing the root made it. This small file is the change of
    // contents that leads to the label being updated.
    QVERIFY(
        writePicture(other.filePath(QStringLiteral("Image/261219_090000.jpg")), QSize(320, 180)));
    QTRY_COMPARE_WITH_TIMEOUT(model()->rowCount(), 1, 20000);
    volume.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), share(volume), 20000);
}

void TestFilePreview::snapshotListedWithWholeThumbnail()
{
    // A 1080p snapshot as the image capture writes it: one row, whose thumbnail is the whole
    // picture (the same as one made from the finished file), and the free space after it.
    TestBench::plugCamera(fullHd);
    QVERIFY(TestBench::waitForVideoInput(fullHd));
    makeWindow();
    // The image capture may appear, and become ready, some time after the window is shown; a click
    // before that would take no picture.
    QTRY_VERIFY_WITH_TIMEOUT(
        window->activeImageCapture() && window->activeImageCapture()->isReadyForCapture(), 20000);
    // Set up before the click, so the signal is not missed.
    QSignalSpy saved(window->activeImageCapture(), &QImageCapture::imageSaved);
    QTest::mouseClick(widget<QPushButton>(window.get(), "ImageCaptureButton"), Qt::LeftButton);
    QVERIFY(saved.wait(20000));
    // imageSaved carries the request id first and the file name second.
    const QString path = saved.last().at(1).toString();
    const QString name = QFileInfo(path).fileName();
    QTRY_COMPARE_WITH_TIMEOUT(model()->findItems(name).size(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!model()->isBusy(), 20000);
    // Decoded by the window's own loader, now that the file is complete, so scaling and format are
    // the same and a difference can only come from the contents.
    const QImage reference = TarnovexThumbnailLoader::decodeThumbnail(path);
    // 1920 x 1080 divided by 15 on both sides: the whole picture in its own proportions.
    QCOMPARE(reference.size(), QSize(128, 72));
    // Evaluated anew at each try, so a thumbnail first made from a half-written file may still be
    // replaced. A row that is gone or an icon with other sizes counts as not the same.
    const auto same = [&] {
        const QStandardItem *item = model()->findItems(name).value(0);
        if (!item || item->icon().availableSizes() != QList<QSize> {reference.size()})
            return false;
        const QImage shown
            = item->icon().pixmap(reference.size()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage expected = reference.convertToFormat(QImage::Format_RGB32);
        // Every fourth pixel both ways, so 32 x 18 = 576 points: enough to find a missing part of
        // the picture without comparing all of it.
        for (int y = 0; y < expected.height(); y += 4) {
            for (int x = 0; x < expected.width(); x += 4) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                // A channel may differ by up to 8 of 255, which leaves room for small conversion
                // differences but not for an area that was not decoded.
                if (qAbs(qRed(a) - qRed(b)) > 8 || qAbs(qGreen(a) - qGreen(b)) > 8
                    || qAbs(qBlue(a) - qBlue(b)) > 8)
                    return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(same(), 20000);
    const QStorageInfo volume(root->path());
    // The expected text is worked out again at each try, because the free space may change while
    // the test waits; the total stays as read above.
    QTRY_COMPARE_WITH_TIMEOUT(widget<QLabel>(window.get(), "StorageFreeSpaceLabel")->text(),
                              QStringLiteral("%1%").arg(QStorageInfo(root->path()).bytesAvailable()
                                                        * 100 / volume.bytesTotal()),
                              20000);
}

void TestFilePreview::folderButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("trailingSlash");
    QTest::newRow("Movie Folder") << "MovieLocationButton"
                                  << "Movie" << false;
    QTest::newRow("Image Folder") << "ImageLocationButton"
                                  << "Image" << false;
    // A chosen root is stored with a slash and a first start stores it without one, so both forms
    // occur and both have to lead to the same folder.
    QTest::newRow("Movie Folder, root with slash") << "MovieLocationButton"
                                                   << "Movie" << true;
    QTest::newRow("Image Folder, root with slash") << "ImageLocationButton"
                                                   << "Image" << true;
}

void TestFilePreview::folderButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, folder);
    QFETCH(bool, trailingSlash);
    makeWindow();
    // Written after the window is up, so that each form of the root is in the settings when the
    // button is pressed.
    QSettings().setValue(TarnovexSettings::storageLocationKey,
                         QString(root->path() + (trailingSlash ? QStringLiteral("/") : QString())));
    DesktopRecorder desktop;
    // Takes over "file" URLs within this process, so no file manager is started and the URL can be
    // looked at.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "openUrl");
    // Besides keeping the output quiet, this fails the test if the message does not come, so it
    // also shows which of the two functions the button called.
    QTest::ignoreMessage(QtDebugMsg,
                         folder == QLatin1String("Movie") ? "MainWindow::openMoviesFolder"
                                                          : "MainWindow::openImagesFolder");
    window->findChild<QPushButton *>(button)->click();
    // Before the first check that could end the test early, since the handler must not stay
    // registered once `desktop` is gone.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(desktop.opened.size(), 1);
    const QUrl url = desktop.opened.first();
    QVERIFY(url.isLocalFile());
    QCOMPARE(QDir::cleanPath(url.toLocalFile()), root->filePath(folder));
    // Exactly one slash on each side of the folder name: a root stored as "/tmp/x/" has to give
    // "/tmp/x/Movie/", without a doubled slash.
    QCOMPARE(url, QUrl::fromLocalFile(root->path() + QLatin1Char('/') + folder + QLatin1Char('/')));
}

// When the movie cannot be removed, its sidecar and its row stay as well, so the list keeps
// matching the disk.
void TestFilePreview::undeletableFileKeepsItsRow()
{
    makeWindow();
    const QString movie = moviePath(QStringLiteral("knee_250314_093015.mp4"));
    // The guard clears the flag when the test ends, before the next init() or the end of the run
    // removes the temporary root, which would fail on an immutable file.
    Immutable stuck(movie);
    SET_IMMUTABLE_OR_SKIP(stuck);
    // Being the current item is enough for Remove; the movie does not have to be opened.
    view()->setCurrentIndex(indexOf(QStringLiteral("knee_250314_093015.mp4")));
    ModalAnswers answers;
    // Yes to the question; the message about the failure has no Yes button and gets Ok.
    answers.boxAnswer = [](QMessageBox *box) {
        return box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    };
    click("FilePreviewRemoveButton");
    QCOMPARE(answers.texts.size(), 2);
    QCOMPARE(answers.texts.last(), QStringLiteral("Could not delete\n") + movie);
    QVERIFY(QFileInfo::exists(movie));
    QVERIFY(QFileInfo::exists(sidecarPathFor(movie))); // still describes the movie
    QVERIFY(indexOf(QStringLiteral("knee_250314_093015.mp4")).isValid());
    QCOMPARE(model()->rowCount(), 3);
}

// The reverse case: the movie can go and its sidecar cannot. Together with the test above this
// fixes the order, movie first and sidecar after it.
void TestFilePreview::sidecarLeftBehindIsReported()
{
    makeWindow();
    const QString movie = moviePath(QStringLiteral("knee_250314_093015.mp4"));
    Immutable stuck(sidecarPathFor(movie));
    SET_IMMUTABLE_OR_SKIP(stuck);
    view()->setCurrentIndex(indexOf(QStringLiteral("knee_250314_093015.mp4")));
    ModalAnswers answers;
    answers.boxAnswer = [](QMessageBox *box) {
        return box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    };
    click("FilePreviewRemoveButton");
    QCOMPARE(answers.texts.size(), 2);
    QCOMPARE(answers.texts.last(), QStringLiteral("Could not delete\n") + sidecarPathFor(movie));
    // The row follows the movie, not the sidecar, so it goes although one of the two files is
    // still there.
    QVERIFY(!QFileInfo::exists(movie));
    QVERIFY(!indexOf(QStringLiteral("knee_250314_093015.mp4")).isValid());
}

// A failed save must not lose what was typed: editing goes on, and the same click works once the
// folder can be written again.
void TestFilePreview::unsavedInformationIsReported()
{
    makeWindow();
    const QString movie = moviePath(QStringLiteral("knee_250314_093015.mp4"));
    QVERIFY(doubleClick(QStringLiteral("knee_250314_093015.mp4")));
    QTRY_COMPARE_WITH_TIMEOUT(fields(), valuesOf(stored), 30000);
    auto *edit = widget<QPushButton>(window.get(), "InformationEditButton");
    edit->click();
    widget<QLineEdit>(window.get(), "InformationPatientNameEdit")
        ->setText(QStringLiteral("Di Rho"));

    ModalAnswers answers;
    {
        // In an immutable folder no entry can be added, renamed or removed, though a file already
        // there could still be written in place. That the save fails shows that it goes through a
        // new entry. The block ends the guard, so the folder is writable again right after the
        // click.
        Immutable readOnly(root->filePath(QStringLiteral("Movie")));
        SET_IMMUTABLE_OR_SKIP(readOnly);
        edit->click();
    }
    QCOMPARE(answers.texts.size(), 1);
    // The path, then the cause the system gave.
    const QString told = QStringLiteral("Could not save the information to\n")
        + sidecarPathFor(movie) + QStringLiteral("\n\n");
    QVERIFY2(answers.texts.first().startsWith(told), qPrintable(answers.texts.first()));
    // The wording of the cause is the system's, so the test asks just that some text follows the
    // path.
    QVERIFY2(answers.texts.first().size() > told.size(), qPrintable(answers.texts.first()));
    // Still editing, with the typed value; nothing stored.
    QVERIFY(edit->isChecked());
    // The same state as before the click, so the user can try again or roll back.
    QVERIFY(fieldsEnabled());
    QVERIFY(widget<QPushButton>(window.get(), "InformationRefreshButton")->isVisible());
    QCOMPARE(field("InformationPatientNameEdit"), QStringLiteral("Di Rho"));
    QCOMPARE(valuesOf(readSidecar(movie)), valuesOf(stored));
    // Rolling back shows what is stored, not what could not be written.
    widget<QPushButton>(window.get(), "InformationRefreshButton")->click();
    QCOMPARE(fields(), valuesOf(stored));
    // Rolling back ended the editing, so this click starts it again and the value has to be typed
    // anew.
    edit->click();
    widget<QLineEdit>(window.get(), "InformationPatientNameEdit")
        ->setText(QStringLiteral("Di Rho"));

    // Once the folder takes it, saving works.
    edit->click();
    QVERIFY(!edit->isChecked());
    QCOMPARE(readSidecar(movie).patient, QStringLiteral("Di Rho"));
    // Still the one message from the failed try: the save that worked has nothing to report.
    QCOMPARE(answers.texts.size(), 1);
}

TARNOVEX_WINDOW_TEST_MAIN(TestFilePreview)
#include "tst_filepreview.moc"

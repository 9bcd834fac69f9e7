// The thumbnail model over a real storage root: which files get rows, their order, roles and
// thumbnails, files written later, and changing the root.
#include "filepreviewactions.h"
#include "libraryplatform.h"
#include "libraryprobe.h"
#include "tarnovexstoragemodel.h"
#include "tarnovexthumbnailloader.h"
#include "thumbnailcache.h"
#include "thumbnailview.h"

#include <QApplication>
#include <QListView>
#include <QSaveFile>

using namespace LibraryProbe;

namespace {
// Listing, decoding thumbnails and watching folders run in threads of their own.
constexpr int listingMs = 20000;

QStringList rowNames(const QStandardItemModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.item(row)->text();
    return names;
}

QStandardItem *rowNamed(const QStandardItemModel &model, const QString &name)
{
    const QList<QStandardItem *> found = model.findItems(name);
    return found.size() == 1 ? found.first() : nullptr;
}

// A storage root with its two folders.
struct Root
{
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    QString image(const QString &name) const
    {
        return dir.filePath(QStringLiteral("Image/") + name);
    }
    QString movie(const QString &name) const
    {
        return dir.filePath(QStringLiteral("Movie/") + name);
    }
    Root()
    {
        QDir(dir.path()).mkdir(QStringLiteral("Image"));
        QDir(dir.path()).mkdir(QStringLiteral("Movie"));
    }
};

// Counts the folders the model's lister has finished, in the GUI thread, after their batches.
class ListingCounter : public QObject
{
public:
    explicit ListingCounter(TarnovexStorageModel *model)
    {
        connect(model->mediaGatherer(), &TarnovexMediaInfoGatherer::directoryLoaded, this,
                [this](const QString &dir) { loaded.append(dir); });
    }
    QStringList loaded;
};

// Everything listed so far has become rows, and they are sorted.
bool settled(const TarnovexStorageModel &model)
{
    if (model.isBusy())
        return false;
    const QStringList names = rowNames(model);
    return std::is_sorted(names.begin(), names.end());
}
} // namespace

class TestStorageModel : public QObject
{
    Q_OBJECT
private slots:
    void acceptedFiles();
    void nameOrderAcrossFolders();
    void notIdleUntilSorted();
    void thumbnailSizes_data();
    void thumbnailSizes();
    void thumbnailSizeRule_data();
    void thumbnailSizeRule();
    void newSnapshotAppearsOnce();
    void rootChangedAndBack();
    void sameRootWrittenOtherwise();
    void missingRootKeepsRows();
    void emptyRootWhileEmpty();
    void removedRowComesBack();
    void destroyedWhileThumbnailsDecode();
    void platformPaths();
    void snapshotWrittenInPartsGetsWholeThumbnail();
    void removedFilesLoseTheirRows();
    void thumbnailsKeptInDesktopCache();
    void movieRowsShowTheirFirstPicture();
    void stoppedMovieReadCachesNothing();
    void itemsStayApartAsThumbnailsArrive();
    void cachedThumbnailVersion_data();
    void cachedThumbnailVersion();
    void rowsInViewKeepTheirThumbnailsAfterScrolling();
    void thumbnailsAreNotMadeTwice();
    void fileChangedAfterItsThumbnailGetsANewOne();
    void rowsArriveInPlaceAndSelectionStays();
};

void TestStorageModel::acceptedFiles()
{
    Root root;
    const QStringList accepted {"a.jpg", "x.mov", "x.m4v", "x.mp4", "folder.mp4"};
    for (const char *name : {"a.jpg", "x.JPG", "notes.txt", "b.png"})
        QVERIFY(writePicture(root.image(QLatin1String(name)), QSize(64, 48)));
    for (const char *name : {"x.avi", "x.mov", "x.m4v", "x.mp4", "y.MP4", "z.mp4.bak"})
        QVERIFY(writeFile(root.movie(QLatin1String(name))));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("Movie/folder.mp4")));

    TarnovexStorageModel model;
    ListingCounter listings(&model);
    QVERIFY(model.setRootPath(root.path()));
    // Both folders, and again each file that is still being written (no movie yet).
    QTRY_VERIFY_WITH_TIMEOUT(listings.loaded.size() >= 2, listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);
    QStringList expected = accepted;
    expected.sort();
    QCOMPARE(rowNames(model), expected);
}

void TestStorageModel::nameOrderAcrossFolders()
{
    Root root;
    QVERIFY(writePicture(root.image(QStringLiteral("a.jpg")), QSize(320, 180)));
    QVERIFY(writePicture(root.image(QStringLiteral("c.jpg")), QSize(320, 180)));
    QVERIFY(writeFile(root.movie(QStringLiteral("b.mp4"))));

    TarnovexStorageModel model;
    QVERIFY(model.canFetchMore(QModelIndex()));
    QVERIFY(model.setRootPath(root.path()));
    QVERIFY(!model.canFetchMore(QModelIndex())); // listing asked for
    QVERIFY(model.invisibleRootItem()->data(FetchedRole).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 3, listingMs);
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(model), (QStringList {"a.jpg", "b.mp4", "c.jpg"}),
                              listingMs);
    QCOMPARE(model.columnCount(), 1);

    for (const QString name : {"a.jpg", "b.mp4", "c.jpg"}) {
        const QStandardItem *item = rowNamed(model, name);
        QVERIFY(item);
        QCOMPARE(item->data(Qt::ToolTipRole).toString(), name);
        QVERIFY(!item->isEditable());
        QVERIFY(item->isSelectable() && item->isEnabled());
        QCOMPARE(item->rowCount(), 0);
        const auto record = item->data(MediaInformationRole).value<TarnovexMediaInformation>();
        const QString folder = name.endsWith(QLatin1String(".jpg")) ? QStringLiteral("Image")
                                                                    : QStringLiteral("Movie");
        QCOMPARE(record.fileInfo.absoluteFilePath(),
                 QDir(root.path()).filePath(folder + QLatin1Char('/') + name));
        QVERIFY(!record.displayType.isEmpty());
    }

    // Movies show the library's movie picture, fitted into 128 x 128.
    const QStandardItem *movie = rowNamed(model, QStringLiteral("b.mp4"));
    const QImage expected = QPixmap::fromImage(QImage(QStringLiteral(":/res/mp4background.png")))
                                .scaled(128, 128, Qt::KeepAspectRatio, Qt::FastTransformation)
                                .toImage();
    QCOMPARE(movie->icon().availableSizes(), QList<QSize> {QSize(128, 128)});
    QCOMPARE(movie->icon().pixmap(128, 128).toImage().convertToFormat(expected.format()), expected);
    // The movie's record keeps the icon provider's own icon.
    const auto movieRecord = movie->data(MediaInformationRole).value<TarnovexMediaInformation>();
    QVERIFY(movieRecord.icon.cacheKey() != movie->icon().cacheKey());
}

// Whoever waits for the model to be idle (the window's tests, a first paint) sees its rows in
// order: between the sort timer's timeout and the queued sort the model is still busy.
void TestStorageModel::notIdleUntilSorted()
{
    Root root;
    QVERIFY(writeFile(root.movie(QStringLiteral("b.mp4"))));
    QVERIFY(writePicture(root.image(QStringLiteral("a.jpg")), QSize(320, 180)));
    TarnovexStorageModel model;
    QVERIFY(model.setRootPath(root.path()));
    QDeadlineTimer deadline(20000);
    // One pass of the event loop at a time: each moment a waiting caller could look.
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!model.isBusy() && model.rowCount() == 2)
            break;
    }
    QVERIFY(!model.isBusy());
    QCOMPARE(rowNames(model), (QStringList {"a.jpg", "b.mp4"}));
}

void TestStorageModel::thumbnailSizes_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("thumbnail");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(128, 72);
    QTest::newRow("4000x3000") << QSize(4000, 3000) << QSize(128, 96);
    QTest::newRow("1080x1920") << QSize(1080, 1920) << QSize(72, 128);
    QTest::newRow("small, scaled up") << QSize(64, 48) << QSize(128, 96);
}

void TestStorageModel::thumbnailSizes()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, thumbnail);
    Root root;
    QVERIFY(writePicture(root.image(QStringLiteral("p.jpg")), picture));
    QVERIFY(writeFile(root.image(QStringLiteral("broken.jpg")), "not a picture"));
    TarnovexStorageModel model;
    QVERIFY(model.setRootPath(root.path()));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 2, listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);

    const QStandardItem *item = rowNamed(model, QStringLiteral("p.jpg"));
    QVERIFY(item);
    QCOMPARE(item->icon().availableSizes(), QList<QSize> {thumbnail});
    const auto record = item->data(MediaInformationRole).value<TarnovexMediaInformation>();
    QCOMPARE(record.icon.availableSizes(), QList<QSize> {thumbnail});
    // The picture itself, not just its size: yellow top left, blue bottom right.
    const QImage shown = item->icon().pixmap(thumbnail).toImage();
    QVERIFY(qAbs(qRed(shown.pixel(0, 0)) - 220) < 40);
    QVERIFY(qAbs(qRed(shown.pixel(shown.width() - 1, shown.height() - 1)) - 30) < 40);

    // A picture that cannot be read still gets its row, with an empty icon.
    const QStandardItem *broken = rowNamed(model, QStringLiteral("broken.jpg"));
    QVERIFY(broken);
    QVERIFY(broken->icon().isNull());
}

void TestStorageModel::thumbnailSizeRule_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("thumbnail");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << QSize(128, 72);
    QTest::newRow("640x480") << QSize(640, 480) << QSize(128, 96);
    QTest::newRow("square") << QSize(500, 500) << QSize(128, 128);
    QTest::newRow("very wide") << QSize(4000, 2) << QSize(128, 1);
    QTest::newRow("empty") << QSize(0, 0) << QSize();
}

void TestStorageModel::thumbnailSizeRule()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, thumbnail);
    QCOMPARE(TarnovexThumbnailLoader::thumbnailSize(picture), thumbnail);
    if (!picture.isEmpty()) {
        // The same size as the picture scaled the plain way.
        QImage full(picture, QImage::Format_RGB32);
        full.fill(Qt::gray);
        QCOMPARE(QPixmap::fromImage(full)
                     .scaled(128, 128, Qt::KeepAspectRatio, Qt::FastTransformation)
                     .size(),
                 thumbnail);
    }
}

void TestStorageModel::newSnapshotAppearsOnce()
{
    Root root;
    for (int i = 0; i < 5; ++i)
        QVERIFY(writePicture(root.image(QStringLiteral("old%1.jpg").arg(i)), QSize(160, 90)));
    TarnovexStorageModel model;
    ListingCounter listings(&model);
    QVERIFY(model.setRootPath(root.path()));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 5, listingMs);
    QTRY_COMPARE_WITH_TIMEOUT(listings.loaded.size(), 2, listingMs);

    // Written as a snapshot is: the folder is listed again in full by itself.
    QVERIFY(writePicture(root.image(QStringLiteral("250314_093015.jpg")), QSize(1920, 1080)));
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(model, QStringLiteral("250314_093015.jpg")), listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(listings.loaded.size() >= 3, listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);
    QCOMPARE(model.rowCount(), 6);
    QCOMPARE(rowNames(model).count(QStringLiteral("250314_093015.jpg")), 1);
    QCOMPARE(rowNames(model).last(), QStringLiteral("old4.jpg"));

    // Another change of the folder (a file that is no row) adds nothing twice.
    const int listedBefore = listings.loaded.size();
    QVERIFY(writeFile(root.image(QStringLiteral("notes.txt"))));
    QTRY_VERIFY_WITH_TIMEOUT(listings.loaded.size() > listedBefore, listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);
    QCOMPARE(model.rowCount(), 6);
}

void TestStorageModel::rootChangedAndBack()
{
    Root first, second;
    // Enough pictures in the first root that its listing is still under way when it is left.
    for (int i = 0; i < 300; ++i)
        QVERIFY(
            writePicture(first.image(QStringLiteral("first%1.jpg").arg(i, 3, 10, QLatin1Char('0'))),
                         QSize(640, 360)));
    QVERIFY(writeFile(second.movie(QStringLiteral("second.mp4"))));

    TarnovexStorageModel model;
    QSignalSpy changed(&model, &TarnovexStorageModel::rootPathChanged);
    QVERIFY(model.setRootPath(first.path()));
    QVERIFY(model.setRootPath(second.path()));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.last().first().toString(), second.path());
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);
    QCOMPARE(rowNames(model), QStringList {"second.mp4"});
    QCOMPARE(model.mediaGatherer()->watchedDirectories(),
             (QStringList {second.path() + QStringLiteral("/Image"),
                           second.path() + QStringLiteral("/Movie")}));

    QVERIFY(model.setRootPath(first.path()));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 300, listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);
    QCOMPARE(rowNames(model).first(), QStringLiteral("first000.jpg"));
    QVERIFY(!rowNamed(model, QStringLiteral("second.mp4")));
}

void TestStorageModel::sameRootWrittenOtherwise()
{
    Root root;
    QVERIFY(writeFile(root.movie(QStringLiteral("m.mp4"))));
    TarnovexStorageModel model;
    QVERIFY(model.setRootPath(root.path()));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);

    QVERIFY(QDir(root.image(QString())).removeRecursively());
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &TarnovexStorageModel::rootPathChanged);
    const QStringList writings {root.path() + QStringLiteral("/"),
                                root.path() + QStringLiteral("//"),
                                root.path() + QStringLiteral("/Movie/..")};
    for (const QString &written : writings) {
        QVERIFY(model.setRootPath(written));
        QCOMPARE(model.storageRoot(), root.path());
    }
    QVERIFY(QFileInfo(root.image(QString())).isDir()); // the missing folder is made again
    QCOMPARE(removed.size(), 0);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(model.rowCount(), 1);
}

void TestStorageModel::missingRootKeepsRows()
{
    Root root;
    QVERIFY(writeFile(root.movie(QStringLiteral("m.mp4"))));
    TarnovexStorageModel model;
    QVERIFY(model.setRootPath(root.path()));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, listingMs);

    QTemporaryDir elsewhere;
    const QString missing = elsewhere.filePath(QStringLiteral("no/such/drive"));
    QVERIFY(!model.setRootPath(missing));
    QVERIFY(!QFileInfo::exists(missing));
    QCOMPARE(model.storageRoot(), root.path());
    QCOMPARE(rowNames(model), QStringList {"m.mp4"});
    QVERIFY(!model.canFetchMore(QModelIndex()));
}

void TestStorageModel::emptyRootWhileEmpty()
{
    QTemporaryDir cwd;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    TarnovexStorageModel model;
    QVERIFY(model.setRootPath(QString()));
    QDir::setCurrent(before);
    QVERIFY(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    QCOMPARE(model.storageRoot(), QString());
    QCOMPARE(model.rowCount(), 0);
}

void TestStorageModel::removedRowComesBack()
{
    Root root;
    QVERIFY(writePicture(root.image(QStringLiteral("x.jpg")), QSize(320, 180)));
    QVERIFY(writePicture(root.image(QStringLiteral("y.jpg")), QSize(320, 180)));
    TarnovexStorageModel model;
    ListingCounter listings(&model);
    QVERIFY(model.setRootPath(root.path()));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 2, listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);

    QVERIFY(QFile::remove(root.image(QStringLiteral("x.jpg"))));
    QVERIFY(model.removeRows(rowNamed(model, QStringLiteral("x.jpg"))->row(), 1));
    QCOMPARE(rowNames(model), QStringList {"y.jpg"});
    QTRY_VERIFY_WITH_TIMEOUT(listings.loaded.size() >= 3, listingMs); // the deletion is seen too
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);
    QCOMPARE(rowNames(model), QStringList {"y.jpg"});

    QVERIFY(writePicture(root.image(QStringLiteral("x.jpg")), QSize(320, 180)));
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(model), (QStringList {"x.jpg", "y.jpg"}), listingMs);
}

void TestStorageModel::destroyedWhileThumbnailsDecode()
{
    Root root;
    for (int i = 0; i < 40; ++i)
        QVERIFY(writePicture(root.image(QStringLiteral("p%1.jpg").arg(i)), QSize(1920, 1080)));
    auto model = std::make_unique<TarnovexStorageModel>();
    QVERIFY(model->setRootPath(root.path()));
    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() > 0 || model->isBusy(), listingMs);
    model.reset(); // joins the lister and the decoders; nothing arrives afterwards
    QTest::qWait(50);
}

void TestStorageModel::platformPaths()
{
    // The long form of a root here is the cleaned absolute path.
    QCOMPARE(longPathForm(QString()), QString());
    QCOMPARE(longPathForm(QStringLiteral(".")), QStringLiteral("."));
    QCOMPARE(longPathForm(QStringLiteral("/data//cases/")), QStringLiteral("/data/cases"));
    QCOMPARE(longPathForm(QStringLiteral("/")), QStringLiteral("/"));
    QCOMPARE(longPathForm(QStringLiteral("cases")),
             QDir::current().filePath(QStringLiteral("cases")));

    // The root stored for a chosen folder, and the folders the shortcut buttons open.
    QCOMPARE(storedRootForChosenFolder(QStringLiteral("/data")), QStringLiteral("/data/"));
    QCOMPARE(storedRootForChosenFolder(QStringLiteral("/")), QStringLiteral("/"));
    QCOMPARE(storedRootForChosenFolder(QStringLiteral("//server/share/cases")),
             QStringLiteral("//server/share/cases/"));
    QCOMPARE(shortcutFolderPath(QStringLiteral("/data"), QStringLiteral("Movie")),
             QStringLiteral("/data/Movie/"));
    QCOMPARE(shortcutFolderPath(QStringLiteral("/data/"), QStringLiteral("Image")),
             QStringLiteral("/data/Image/"));
    QCOMPARE(shortcutFolderPath(QStringLiteral("C:\\Cases\\"), QStringLiteral("Movie")),
             QStringLiteral("C:\\Cases\\Movie/"));
    QCOMPARE(shortcutFolderPath(QString(), QStringLiteral("Movie")), QStringLiteral("/Movie/"));
}

namespace {
// The colour at a point of a row's thumbnail, as the view draws it.
QColor thumbnailColour(const QStandardItem *item, double x, double y)
{
    const QList<QSize> sizes = item->icon().availableSizes();
    if (sizes.isEmpty())
        return QColor();
    const QImage shown = item->icon().pixmap(sizes.first()).toImage();
    return shown.pixelColor(int(x * (shown.width() - 1)), int(y * (shown.height() - 1)));
}

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40
        && qAbs(a.blue() - b.blue()) < 40;
}

const QColor pictureBlue(30, 90, 160); // writePicture's bottom right

// A model shown in a view of the side panel's size.
struct ShownModel
{
    TarnovexStorageModel model;
    QListView view;
    ShownModel()
    {
        setUpThumbnailView(&view);
        view.resize(290, 520);
        view.setModel(&model);
        view.show();
    }
};

// Points XDG_CACHE_HOME at a folder of the test's own while it lives.
struct OwnThumbnailCache
{
    QTemporaryDir dir;
    QByteArray before = qgetenv("XDG_CACHE_HOME");
    OwnThumbnailCache() { qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path())); }
    ~OwnThumbnailCache() { qputenv("XDG_CACHE_HOME", before); }
    QString normal() const { return dir.filePath(QStringLiteral("thumbnails/normal")); }
};

// A movie of one colour made by ffmpeg; empty when ffmpeg failed.
bool makeMovie(const QString &path, const char *colour)
{
    return QProcess::execute(
               QStringLiteral("ffmpeg"),
               {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                QStringLiteral("color=c=%1:size=320x240:rate=10").arg(QLatin1String(colour)), "-t",
                "1", "-pix_fmt", "yuv420p", path})
        == 0;
}
} // namespace

void TestStorageModel::snapshotWrittenInPartsGetsWholeThumbnail()
{
    // A large snapshot whose writer is still at work when the folder is listed: the row is
    // read again when the file changes and ends with the whole picture.
    Root root;
    QTemporaryDir scratch;
    const QString whole = scratch.filePath(QStringLiteral("whole.jpg"));
    QVERIFY(writePicture(whole, QSize(1920, 1080)));
    QFile source(whole);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    QVERIFY(bytes.size() > 10000);

    TarnovexStorageModel model;
    ListingCounter listings(&model);
    QVERIFY(model.setRootPath(root.path()));
    QTRY_COMPARE_WITH_TIMEOUT(listings.loaded.size(), 2, listingMs);

    const QString name = QStringLiteral("261219_101500.jpg");
    QFile snapshot(root.image(name));
    QVERIFY(snapshot.open(QIODevice::WriteOnly));
    QVERIFY(snapshot.write(bytes.left(bytes.size() / 3)) > 0);
    QVERIFY(snapshot.flush());
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(model, name), listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);
    const QStandardItem *item = rowNamed(model, name);
    // What was there: the top of the picture only.
    QVERIFY(!near(thumbnailColour(item, 0.95, 0.95), pictureBlue));

    QVERIFY(snapshot.write(bytes.mid(bytes.size() / 3)) > 0);
    snapshot.close();
    QTRY_VERIFY_WITH_TIMEOUT(near(thumbnailColour(rowNamed(model, name), 0.95, 0.95), pictureBlue),
                             listingMs);
    QVERIFY(near(thumbnailColour(rowNamed(model, name), 0.1, 0.1), QColor(220, 200, 40)));
    QCOMPARE(rowNames(model).count(name), 1);
    const auto record
        = rowNamed(model, name)->data(MediaInformationRole).value<TarnovexMediaInformation>();
    QCOMPARE(record.fileInfo.size(), qint64(bytes.size()));
}

void TestStorageModel::removedFilesLoseTheirRows()
{
    // Files the program removes itself (a recording stopped before its first picture, an empty
    // split part, a temporary) take their rows with them, also the last one of a folder.
    Root root;
    QVERIFY(writePicture(root.image(QStringLiteral("a.jpg")), QSize(320, 180)));
    QVERIFY(writePicture(root.image(QStringLiteral("b.jpg")), QSize(320, 180)));
    QVERIFY(writeFile(root.movie(QStringLiteral("case_261219_101500.mp4")), QByteArray()));
    TarnovexStorageModel model;
    QVERIFY(model.setRootPath(root.path()));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 3, listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);

    QVERIFY(QFile::remove(root.movie(QStringLiteral("case_261219_101500.mp4"))));
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(model), (QStringList {"a.jpg", "b.jpg"}), listingMs);
    QVERIFY(QFile::remove(root.image(QStringLiteral("a.jpg"))));
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(model), QStringList {"b.jpg"}, listingMs);

    // A temporary renamed to its final name: one row, under the final name.
    QVERIFY(writePicture(root.image(QStringLiteral(".c.jpg.part")), QSize(320, 180)));
    QVERIFY(QFile::rename(root.image(QStringLiteral(".c.jpg.part")),
                          root.image(QStringLiteral("c.jpg"))));
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(model), (QStringList {"b.jpg", "c.jpg"}), listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);
    QVERIFY(!rowNamed(model, QStringLiteral("c.jpg"))->icon().isNull());
}

void TestStorageModel::thumbnailsKeptInDesktopCache()
{
    OwnThumbnailCache cache;
    QVERIFY(cache.dir.isValid());
    Root root;
    const QString picture = root.image(QStringLiteral("p.jpg"));
    QVERIFY(writePicture(picture, QSize(1920, 1080)));
    const QString uri = QUrl::fromLocalFile(picture).toString(QUrl::FullyEncoded);
    const QString cached
        = cache.normal() + QLatin1Char('/')
        + QString::fromLatin1(
              QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex())
        + QStringLiteral(".png");
    QCOMPARE(cachedThumbnailPath(picture), cached);
    {
        TarnovexStorageModel model;
        QVERIFY(model.setRootPath(root.path()));
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, listingMs);
        QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);
    }
    // As the standard has it: the URI and the file's modification time in the PNG, readable by
    // the user alone, and nothing half-written left in the folder.
    const QImage stored(cached, "png");
    QCOMPARE(stored.text(QStringLiteral("Thumb::URI")), uri);
    QCOMPARE(stored.text(QStringLiteral("Thumb::MTime")),
             QString::number(QFileInfo(picture).lastModified().toSecsSinceEpoch()));
    QCOMPARE(stored.size(), QSize(128, 72));
    QVERIFY(near(stored.pixelColor(120, 68), pictureBlue));
    QCOMPARE(QFileInfo(cached).permissions() & QFileDevice::Permissions::fromInt(0x7077),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(QDir(cache.normal()).entryList(QDir::Files | QDir::Hidden),
             QStringList {QFileInfo(cached).fileName()});

    // The next start reads it back: a cached picture of another colour with the same tags is
    // what the row shows.
    QImage red(128, 72, QImage::Format_RGB32);
    red.fill(Qt::red);
    red.setText(QStringLiteral("Thumb::URI"), uri);
    red.setText(QStringLiteral("Thumb::MTime"), stored.text(QStringLiteral("Thumb::MTime")));
    QVERIFY(red.save(cached, "png"));
    {
        TarnovexStorageModel model;
        QVERIFY(model.setRootPath(root.path()));
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, listingMs);
        QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);
        QVERIFY(near(thumbnailColour(model.item(0), 0.5, 0.5), Qt::red));
    }
    // A file changed since: the stale thumbnail is not used, and is made anew.
    QFile file(picture);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                             QFileDevice::FileModificationTime));
    file.close();
    {
        TarnovexStorageModel model;
        QVERIFY(model.setRootPath(root.path()));
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, listingMs);
        QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);
        QVERIFY(near(thumbnailColour(model.item(0), 0.95, 0.95), pictureBlue));
    }
    QCOMPARE(QImage(cached, "png").text(QStringLiteral("Thumb::MTime")),
             QString::number(QFileInfo(picture).lastModified().toSecsSinceEpoch()));
}

void TestStorageModel::movieRowsShowTheirFirstPicture()
{
    OwnThumbnailCache cache;
    Root root;
    QVERIFY2(makeMovie(root.movie(QStringLiteral("red_261219_101500.mp4")), "red"),
             "ffmpeg makes the movies");
    QVERIFY(makeMovie(root.movie(QStringLiteral("blue_261219_101600.mp4")), "blue"));
    QVERIFY(writeFile(root.movie(QStringLiteral("broken_261219_101700.mp4")), "not a movie"));
    TarnovexStorageModel model;
    QVERIFY(model.setRootPath(root.path()));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 3, listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);

    const QStandardItem *red = rowNamed(model, QStringLiteral("red_261219_101500.mp4"));
    const QStandardItem *blue = rowNamed(model, QStringLiteral("blue_261219_101600.mp4"));
    const QStandardItem *broken = rowNamed(model, QStringLiteral("broken_261219_101700.mp4"));
    QVERIFY(red && blue && broken);
    QCOMPARE(red->icon().availableSizes(), QList<QSize> {QSize(128, 96)});
    QVERIFY(near(thumbnailColour(red, 0.5, 0.5), Qt::red));
    QVERIFY(near(thumbnailColour(blue, 0.5, 0.5), Qt::blue));
    // A movie with no picture keeps the generic one.
    const QImage generic = QImage(QStringLiteral(":/res/mp4background.png"));
    QVERIFY(!generic.isNull());
    QCOMPARE(broken->icon().availableSizes(),
             QList<QSize> {generic.size().scaled(128, 128, Qt::KeepAspectRatio)});
    QVERIFY(QFileInfo::exists(
        cachedThumbnailPath(root.movie(QStringLiteral("red_261219_101500.mp4")))));
}

void TestStorageModel::stoppedMovieReadCachesNothing()
{
    // The loader stops its movie reads when it goes (the window's close): a read given up must
    // not leave the movie without a thumbnail for good.
    OwnThumbnailCache cache;
    Root root;
    const QString path = root.movie(QStringLiteral("red_261219_101500.mp4"));
    QVERIFY2(makeMovie(path, "red"), "ffmpeg makes the movies");
    std::atomic<bool> stop {true};
    const auto stopped
        = TarnovexThumbnailLoader::makeThumbnail(path, TarnovexThumbnailLoader::Movie, true, &stop);
    QVERIFY(stopped.image.isNull());
    QVERIFY(!stopped.stored);
    QVERIFY(!stopped.complete);
    QVERIFY(!QFileInfo::exists(cachedThumbnailPath(path)));

    stop = false;
    const auto made
        = TarnovexThumbnailLoader::makeThumbnail(path, TarnovexThumbnailLoader::Movie, true, &stop);
    QVERIFY(made.stored && made.complete);
    QVERIFY(near(made.image.pixelColor(made.image.rect().center()), Qt::red));
    QVERIFY(QFileInfo::exists(cachedThumbnailPath(path)));

    // A loader that goes while its workers read movies returns, and caches only whole ones.
    for (int i = 0; i < 8; ++i)
        QVERIFY(makeMovie(root.movie(QStringLiteral("m%1_261219_101500.mp4").arg(i)), "blue"));
    {
        TarnovexThumbnailLoader loader;
        for (int i = 0; i < 8; ++i)
            loader.request(quint64(i), root.movie(QStringLiteral("m%1_261219_101500.mp4").arg(i)),
                           TarnovexThumbnailLoader::Movie);
    }
    for (int i = 0; i < 8; ++i) {
        const QString movie = root.movie(QStringLiteral("m%1_261219_101500.mp4").arg(i));
        if (!QFileInfo::exists(cachedThumbnailPath(movie)))
            continue;
        const auto again
            = TarnovexThumbnailLoader::makeThumbnail(movie, TarnovexThumbnailLoader::Movie);
        QVERIFY(again.stored && !again.made);
        QVERIFY(near(again.image.pixelColor(again.image.rect().center()), Qt::blue));
    }
}

void TestStorageModel::itemsStayApartAsThumbnailsArrive()
{
    // The view lays the rows out before their thumbnails (of several shapes) are there; when
    // they come, every item still has its own place and a click on it finds it.
    OwnThumbnailCache cache;
    Root root;
    const QSize shapes[] = {{1920, 1080}, {1600, 1200}, {1080, 1920}, {4000, 1000}};
    for (int i = 0; i < 12; ++i)
        QVERIFY(writePicture(root.image(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'))),
                             shapes[i % 4]));
    QVERIFY(makeMovie(root.movie(QStringLiteral("m_261219_101500.mp4")), "red"));
    ShownModel shown;
    TarnovexStorageModel &model = shown.model;
    QListView &view = shown.view;
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(model.setRootPath(root.path()));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 13, listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);
    QCoreApplication::processEvents();
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        const QRect rect = view.visualRect(index);
        QVERIFY(!rect.isEmpty());
        QCOMPARE(view.indexAt(rect.center()), index);
        for (int other = row + 1; other < model.rowCount(); ++other)
            QVERIFY2(!rect.intersects(view.visualRect(model.index(other, 0))),
                     qPrintable(index.data().toString()));
    }
}

void TestStorageModel::cachedThumbnailVersion_data()
{
    // What the cache on disk holds against the file as it is now: (URI, mtime offset in
    // seconds, Size tag) of the stored thumbnail.
    QTest::addColumn<bool>("sameUri");
    QTest::addColumn<int>("mtimeOffset");
    QTest::addColumn<QString>("sizeTag");
    QTest::addColumn<bool>("current");
    QTest::newRow("same version") << true << 0 << QStringLiteral("file") << true;
    QTest::newRow("no size tag (other programs)") << true << 0 << QString() << true;
    QTest::newRow("older file") << true << -1 << QStringLiteral("file") << false;
    QTest::newRow("other size") << true << 0 << QStringLiteral("12") << false;
    QTest::newRow("other file's URI") << false << 0 << QStringLiteral("file") << false;
}

void TestStorageModel::cachedThumbnailVersion()
{
    // The check of the background pass reads the tags alone; it agrees with reading the whole
    // thumbnail, for tags Qt stores compressed (the long URI) as for short ones.
    QFETCH(bool, sameUri);
    QFETCH(int, mtimeOffset);
    QFETCH(QString, sizeTag);
    QFETCH(bool, current);
    OwnThumbnailCache cache;
    Root root;
    const QString picture
        = root.image(QStringLiteral("a_rather_long_name_so_the_uri_is_compressed_260101.jpg"));
    QVERIFY(writePicture(picture, QSize(320, 180)));
    const QFileInfo info(picture);
    QImage thumbnail(128, 72, QImage::Format_RGB32);
    thumbnail.fill(Qt::green);
    QVERIFY(writeCachedThumbnail(picture, info.lastModified().addSecs(mtimeOffset), info.size(),
                                 thumbnail));
    QImage stored(cachedThumbnailPath(picture), "png");
    QVERIFY(!stored.isNull());
    const QString uri = sameUri ? thumbnailUri(picture) : thumbnailUri(picture + QLatin1Char('x'));
    // Rewritten with the row's tags (QImage keeps the others).
    QImage tagged(stored.size(), stored.format());
    tagged.fill(Qt::green);
    tagged.setText(QStringLiteral("Thumb::URI"), uri);
    tagged.setText(QStringLiteral("Thumb::MTime"), stored.text(QStringLiteral("Thumb::MTime")));
    if (!sizeTag.isEmpty())
        tagged.setText(QStringLiteral("Thumb::Size"),
                       sizeTag == QLatin1String("file") ? QString::number(info.size()) : sizeTag);
    QVERIFY(tagged.save(cachedThumbnailPath(picture), "png"));

    QCOMPARE(cachedThumbnailIsCurrent(picture, info.lastModified(), info.size()), current);
    QCOMPARE(!readCachedThumbnail(picture, info.lastModified(), info.size()).isNull(), current);
}

namespace {
// A library of pictures of one colour each, the row's hue from its number.
QColor hueOf(int i)
{
    return QColor::fromHsv((i * 37) % 360, 220, 230);
}

struct ColouredLibrary
{
    static constexpr int count = 48;
    OwnThumbnailCache cache;
    Root root;
    TarnovexStorageModel model;
    QListView view;

    static QString name(int i) { return QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')); }
    // Writes the pictures and shows them in a view of the side panel's size, with at most
    // `limit` thumbnails in memory.
    bool open(int limit)
    {
        for (int i = 0; i < count; ++i) {
            QImage image(320, 180, QImage::Format_RGB32);
            image.fill(hueOf(i));
            if (!image.save(root.image(name(i)), "JPG", 90))
                return false;
        }
        model.setThumbnailMemoryLimit(limit);
        setUpThumbnailView(&view);
        view.resize(290, 520);
        view.setModel(&model);
        view.show();
        return QTest::qWaitForWindowExposed(&view) && model.setRootPath(root.path());
    }
    // The rows the view shows: the index at the middle of each cell of its viewport.
    QModelIndexList rowsInView() const
    {
        QModelIndexList shown;
        const QSize cell = view.gridSize();
        for (int y = cell.height() / 2; y < view.viewport()->height(); y += cell.height()) {
            for (int x = cell.width() / 2; x < view.viewport()->width(); x += cell.width()) {
                const QModelIndex index = view.indexAt(QPoint(x, y));
                if (index.isValid())
                    shown.append(index);
            }
        }
        return shown;
    }
    // Every row in view shows a thumbnail, and it is of its own file.
    bool viewShowsOwnThumbnails() const
    {
        const QModelIndexList shown = rowsInView();
        for (const QModelIndex &index : shown) {
            const int i = index.data().toString().mid(1, 2).toInt();
            const auto *item = model.itemFromIndex(index);
            // Asked as a paint asks: a row on screen whose pixmap went meanwhile (the view
            // still shows what it painted) is asked for again at its next paint.
            index.data(Qt::DecorationRole);
            if (!index.data(ThumbnailShownRole).toBool()
                || !near(thumbnailColour(item, 0.5, 0.5), hueOf(i)))
                return false;
        }
        return !shown.isEmpty();
    }
};
} // namespace

void TestStorageModel::rowsInViewKeepTheirThumbnailsAfterScrolling()
{
    // Far fewer thumbnails held than rows: after each scroll the rows in view show their own
    // thumbnails again (read back from the cache on disk), and no more than the limit is held.
    ColouredLibrary library;
    constexpr int limit = 16;
    QVERIFY(library.open(limit));
    QTRY_COMPARE_WITH_TIMEOUT(library.model.rowCount(), ColouredLibrary::count, listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(library.model), listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(library.viewShowsOwnThumbnails(), listingMs);
    const int shownAtTop = library.rowsInView().size();
    QVERIFY2(shownAtTop > 1 && shownAtTop * 2 < limit, "the view shows a few rows");
    QVERIFY(library.model.thumbnailsInMemory() <= limit);

    const QStringList top = rowNames(library.model).mid(0, shownAtTop);
    library.view.scrollToBottom();
    QTRY_VERIFY_WITH_TIMEOUT(library.viewShowsOwnThumbnails(), listingMs);
    QVERIFY(!top.contains(library.rowsInView().first().data().toString()));
    QVERIFY(library.model.thumbnailsInMemory() <= limit);

    library.view.scrollTo(library.model.index(ColouredLibrary::count / 2, 0),
                          QAbstractItemView::PositionAtCenter);
    QTRY_VERIFY_WITH_TIMEOUT(library.viewShowsOwnThumbnails(), listingMs);
    library.view.scrollToTop();
    QTRY_VERIFY_WITH_TIMEOUT(library.viewShowsOwnThumbnails(), listingMs);
    QVERIFY(library.model.thumbnailsInMemory() <= limit);
}

void TestStorageModel::thumbnailsAreNotMadeTwice()
{
    // Each file's thumbnail is made once, whether the view or the background asked first; rows
    // shown again after their pixmaps went are read from the cache, which stays as written.
    ColouredLibrary library;
    QVERIFY(library.open(10));
    QTRY_COMPARE_WITH_TIMEOUT(library.model.rowCount(), ColouredLibrary::count, listingMs);
    // Scrolled while the thumbnails are still being made.
    library.view.scrollToBottom();
    QTRY_VERIFY_WITH_TIMEOUT(settled(library.model), listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(library.viewShowsOwnThumbnails(), listingMs);
    QCOMPARE(library.model.thumbnailsMade(), ColouredLibrary::count);

    QHash<QString, QDateTime> written;
    for (int i = 0; i < ColouredLibrary::count; ++i) {
        const QFileInfo stored(cachedThumbnailPath(library.root.image(ColouredLibrary::name(i))));
        QVERIFY2(stored.exists(), qPrintable(ColouredLibrary::name(i)));
        written.insert(stored.filePath(), stored.fileTime(QFileDevice::FileModificationTime));
    }
    for (int row : {0, ColouredLibrary::count / 2, ColouredLibrary::count - 1, 0}) {
        library.view.scrollTo(library.model.index(row, 0));
        QTRY_VERIFY_WITH_TIMEOUT(library.viewShowsOwnThumbnails(), listingMs);
    }
    QTRY_VERIFY_WITH_TIMEOUT(settled(library.model), listingMs);
    QCOMPARE(library.model.thumbnailsMade(), ColouredLibrary::count);
    for (auto it = written.cbegin(); it != written.cend(); ++it)
        QCOMPARE(QFileInfo(it.key()).fileTime(QFileDevice::FileModificationTime), it.value());

    // The next start makes none: all of them come from the cache.
    TarnovexStorageModel next;
    next.setThumbnailMemoryLimit(10);
    library.view.setModel(&next);
    QVERIFY(next.setRootPath(library.root.path()));
    QTRY_COMPARE_WITH_TIMEOUT(next.rowCount(), ColouredLibrary::count, listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(next), listingMs);
    QCOMPARE(next.thumbnailsMade(), 0);
    library.view.setModel(&library.model);
}

void TestStorageModel::fileChangedAfterItsThumbnailGetsANewOne()
{
    // A picture replaced while it is listed (a new file under its name, a later modification
    // time): the row shows the new picture, and the cache holds it under the new time.
    OwnThumbnailCache cache;
    Root root;
    const QString picture = root.image(QStringLiteral("p.jpg"));
    QImage red(320, 180, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(picture, "JPG", 90));
    {
        QFile file(picture);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    }
    TarnovexStorageModel model;
    model.setThumbnailMemoryLimit(4);
    QVERIFY(model.setRootPath(root.path()));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(near(thumbnailColour(model.item(0), 0.5, 0.5), Qt::red), listingMs);
    const QString stored = cachedThumbnailPath(picture);
    const QString oldTime = QImage(stored, "png").text(QStringLiteral("Thumb::MTime"));
    QCOMPARE(oldTime, QString::number(QFileInfo(picture).lastModified().toSecsSinceEpoch()));

    QSaveFile replacement(picture);
    QVERIFY(replacement.open(QIODevice::WriteOnly));
    QImage blue(320, 180, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    QVERIFY(blue.save(&replacement, "JPG", 90));
    QVERIFY(replacement.commit());
    QTRY_VERIFY_WITH_TIMEOUT(near(thumbnailColour(model.item(0), 0.5, 0.5), Qt::blue), listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);
    const QImage now(stored, "png");
    QCOMPARE(now.text(QStringLiteral("Thumb::MTime")),
             QString::number(QFileInfo(picture).lastModified().toSecsSinceEpoch()));
    QVERIFY(now.text(QStringLiteral("Thumb::MTime")) != oldTime);
    QVERIFY(near(now.pixelColor(64, 36), Qt::blue));
    QCOMPARE(model.rowCount(), 1);
}

void TestStorageModel::rowsArriveInPlaceAndSelectionStays()
{
    // A folder listed in several batches, the file system's order, not by name: every row is in
    // its place the moment it comes (no unsorted moment for a view or a click), a row chosen
    // while the rest arrive stays chosen, and the pictures get their own thumbnails.
    OwnThumbnailCache cache;
    Root root;
    constexpr int movies = 400; // more than a first batch of the lister
    QStringList expected;
    for (int i = 0; i < movies; ++i) {
        // Names far apart from the order they are written in.
        const QString name = QStringLiteral("case%1_%2.mp4")
                                 .arg((i * 7919) % movies, 3, 10, QLatin1Char('0'))
                                 .arg(i);
        QVERIFY(writeFile(root.movie(name)));
        expected << name;
    }
    const QStringList pictures {"a.jpg", "case200_x.jpg", "z.jpg"};
    for (const QString &name : pictures) {
        QVERIFY(writePicture(root.image(name), QSize(320, 180)));
        expected << name;
    }
    expected.sort();

    ShownModel shown;
    TarnovexStorageModel &model = shown.model;
    QListView &view = shown.view;
    int insertions = 0;
    QStringList outOfOrder;
    connect(&model, &QAbstractItemModel::rowsInserted, &model, [&] {
        ++insertions;
        const QStringList names = rowNames(model);
        if (!std::is_sorted(names.begin(), names.end()) && outOfOrder.isEmpty())
            outOfOrder = names;
    });
    QVERIFY(model.setRootPath(root.path()));
    // Chosen while most rows are still on their way.
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed(model, QStringLiteral("case200_x.jpg")), listingMs);
    const QModelIndex chosen
        = model.indexFromItem(rowNamed(model, QStringLiteral("case200_x.jpg")));
    view.setCurrentIndex(chosen);
    QVERIFY(view.selectionModel()->isSelected(chosen));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), expected.size(), listingMs);
    QTRY_VERIFY_WITH_TIMEOUT(settled(model), listingMs);

    QVERIFY2(outOfOrder.isEmpty(), qPrintable(outOfOrder.mid(0, 8).join(QLatin1Char(' '))));
    QVERIFY(insertions > 1);
    QCOMPARE(rowNames(model), expected);
    QCOMPARE(view.currentIndex().data().toString(), QStringLiteral("case200_x.jpg"));
    const QModelIndexList selected = view.selectionModel()->selectedIndexes();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().data().toString(), QStringLiteral("case200_x.jpg"));
    for (const QString &name : pictures) {
        QTRY_VERIFY_WITH_TIMEOUT(
            near(thumbnailColour(rowNamed(model, name), 0.95, 0.95), pictureBlue), listingMs);
        QVERIFY(near(thumbnailColour(rowNamed(model, name), 0.1, 0.1), QColor(220, 200, 40)));
    }
}

QTEST_MAIN(TestStorageModel)
#include "tst_storagemodel.moc"

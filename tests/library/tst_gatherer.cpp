// The folder lister: its batches and their order, what it lists, its request queue, the
// folders it watches, and how it stops.
#include "libraryprobe.h"
#include "tarnovexmediainfogatherer.h"

#include <QElapsedTimer>
#include <QSemaphore>

using namespace LibraryProbe;

namespace {
// Every signal of a gatherer as it is emitted, on the gatherer's thread.
class SignalLog
{
public:
    explicit SignalLog(TarnovexMediaInfoGatherer *gatherer)
    {
        QObject::connect(
            gatherer, &TarnovexMediaInfoGatherer::updates, gatherer,
            [this](const QString &dir, const TarnovexUpdateFiles &batch) {
                QStringList names;
                for (const auto &entry : batch)
                    names << entry.first;
                add(QStringLiteral("updates %1").arg(batch.size()), dir, names);
            },
            Qt::DirectConnection);
        QObject::connect(
            gatherer, &TarnovexMediaInfoGatherer::newListOfFiles, gatherer,
            [this](const QString &dir, const QStringList &names) {
                add(QStringLiteral("newListOfFiles %1").arg(names.size()), dir, names);
            },
            Qt::DirectConnection);
        QObject::connect(
            gatherer, &TarnovexMediaInfoGatherer::directoryLoaded, gatherer,
            [this](const QString &dir) { add(QStringLiteral("directoryLoaded"), dir, {}); },
            Qt::DirectConnection);
    }
    struct Entry
    {
        QString what;
        QString directory;
        QStringList names;
    };
    QList<Entry> entries()
    {
        QMutexLocker locker(&mutex);
        return log;
    }
    QStringList whats()
    {
        QStringList list;
        for (const Entry &e : entries())
            list << e.what;
        return list;
    }
    int loaded(const QString &dir)
    {
        int n = 0;
        for (const Entry &e : entries())
            n += e.what == QLatin1String("directoryLoaded") && e.directory == dir;
        return n;
    }
    QStringList updatedNames(const QString &dir)
    {
        QStringList names;
        for (const Entry &e : entries()) {
            if (e.what.startsWith(QLatin1String("updates")) && e.directory == dir)
                names += e.names;
        }
        return names;
    }

private:
    void add(const QString &what, const QString &dir, const QStringList &names)
    {
        QMutexLocker locker(&mutex);
        log.append({what, dir, names});
    }
    QMutex mutex;
    QList<Entry> log;
};

QString makeFolder(const QTemporaryDir &base, const QString &name, int files)
{
    const QString dir = base.filePath(name);
    QDir().mkpath(dir);
    for (int i = 0; i < files; ++i)
        writeFile(dir + QStringLiteral("/f%1.jpg").arg(i, 6, 10, QLatin1Char('0')));
    return dir;
}
} // namespace

class TestGatherer : public QObject
{
    Q_OBJECT
private slots:
    void batchOrder_data();
    void batchOrder();
    void hiddenEntriesLeftOut();
    void singleFileRequest();
    void repeatedRequestQueuedOnce();
    void folderWatchedOnce();
    void newFileListsFolderAgain();
    void destroyedDuringLargeListing();
};

void TestGatherer::batchOrder_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<QStringList>("signalOrder"); // a listing done within a second
    QTest::newRow("250") << 250
                         << QStringList {"updates 101", "newListOfFiles 250", "updates 149",
                                         "directoryLoaded"};
    QTest::newRow("50") << 50 << QStringList {"newListOfFiles 50", "updates 50", "directoryLoaded"};
    QTest::newRow("empty") << 0 << QStringList {"directoryLoaded"};
    QTest::newRow("missing folder") << -1 << QStringList {"directoryLoaded"};
}

void TestGatherer::batchOrder()
{
    QFETCH(int, files);
    QFETCH(QStringList, signalOrder);
    QTemporaryDir base;
    const QString dir = files < 0 ? base.filePath(QStringLiteral("nowhere"))
                                  : makeFolder(base, QStringLiteral("folder"), files);
    TarnovexMediaInfoGatherer gatherer;
    SignalLog log(&gatherer);
    // Besides the first batch's 101 entries, a batch goes out once a second of listing has
    // passed: only a listing that took longer than that (a busy machine) can split otherwise.
    QElapsedTimer listing;
    listing.start();
    gatherer.list(dir);
    QTRY_COMPARE_WITH_TIMEOUT(log.loaded(dir), 1, 20000);
    const qint64 listedWithinMs = listing.elapsed();
    if (listedWithinMs <= 1000) {
        QCOMPARE(log.whats(), signalOrder);
    } else {
        // Batches while the folder is read (the first one of at most 101), the whole list, the
        // rest, then the end.
        const QStringList whats = log.whats();
        QVERIFY2(!whats.isEmpty() && whats.last() == QLatin1String("directoryLoaded"),
                 qPrintable(whats.join(QStringLiteral(", "))));
        const qsizetype list = whats.indexOf(QStringLiteral("newListOfFiles %1").arg(files));
        QCOMPARE(list >= 0, files > 0);
        for (qsizetype i = 0; i + 1 < whats.size(); ++i) {
            if (i == list)
                continue;
            QVERIFY2(whats.at(i).startsWith(QLatin1String("updates "))
                         && (list < 0 || i < list || i == list + 1),
                     qPrintable(whats.join(QStringLiteral(", "))));
            if (i == 0)
                QVERIFY2(whats.at(i).mid(8).toInt() <= 101, qPrintable(whats.at(i)));
        }
    }
    for (const auto &entry : log.entries())
        QCOMPARE(entry.directory, dir);
    QStringList names = log.updatedNames(dir);
    QCOMPARE(names.size(), qMax(files, 0));
    names.removeDuplicates();
    QCOMPARE(names.size(), qMax(files, 0));
}

void TestGatherer::hiddenEntriesLeftOut()
{
    QTemporaryDir base;
    const QString dir = makeFolder(base, QStringLiteral("folder"), 0);
    QVERIFY(writeFile(dir + QStringLiteral("/.hidden.jpg")));
    QVERIFY(writeFile(dir + QStringLiteral("/seen.jpg")));
    QVERIFY(QDir(dir).mkdir(QStringLiteral("sub")));
    QVERIFY(QDir(dir).mkdir(QStringLiteral(".hiddensub")));
    TarnovexMediaInfoGatherer gatherer;
    SignalLog log(&gatherer);
    gatherer.list(dir);
    QTRY_COMPARE_WITH_TIMEOUT(log.loaded(dir), 1, 20000);
    QStringList names = log.updatedNames(dir);
    names.sort();
    QCOMPARE(names, (QStringList {"seen.jpg", "sub"}));
}

void TestGatherer::singleFileRequest()
{
    // A changed file is asked for by its path: split at the last separator.
    QTemporaryDir base;
    const QString dir = makeFolder(base, QStringLiteral("folder"), 3);
    TarnovexMediaInfoGatherer gatherer;
    SignalLog log(&gatherer);
    gatherer.updateFile(dir + QStringLiteral("/f000001.jpg"));
    QTRY_COMPARE_WITH_TIMEOUT(log.loaded(dir), 1, 20000);
    QCOMPARE(log.whats(), (QStringList {"updates 1", "directoryLoaded"}));
    QCOMPARE(log.updatedNames(dir), QStringList {"f000001.jpg"});
    QVERIFY(gatherer.watchedDirectories().isEmpty()); // only whole folders are watched
}

void TestGatherer::repeatedRequestQueuedOnce()
{
    QTemporaryDir base;
    const QString blocker = makeFolder(base, QStringLiteral("blocker"), 1);
    const QString repeated = makeFolder(base, QStringLiteral("repeated"), 2);
    TarnovexMediaInfoGatherer gatherer;
    SignalLog log(&gatherer);
    // Hold the thread inside the first request while the others are queued.
    QSemaphore inside, goOn;
    connect(
        &gatherer, &TarnovexMediaInfoGatherer::directoryLoaded, &gatherer,
        [&](const QString &dir) {
            if (dir == blocker) {
                inside.release();
                goOn.acquire();
            }
        },
        Qt::DirectConnection);
    gatherer.list(blocker);
    QVERIFY(inside.tryAcquire(1, 20000));
    gatherer.list(repeated);
    gatherer.list(repeated);
    gatherer.fetchMediaInformation(repeated, QStringList()); // the same request
    gatherer.fetchMediaInformation(repeated, {QStringLiteral("f000000.jpg")}); // another one
    goOn.release();
    QTRY_COMPARE_WITH_TIMEOUT(log.loaded(repeated), 2, 20000);
    QCOMPARE(log.updatedNames(repeated).size(), 2 + 1);

    // Served: the same folder is queued again.
    gatherer.list(repeated);
    QTRY_COMPARE_WITH_TIMEOUT(log.loaded(repeated), 3, 20000);
}

void TestGatherer::folderWatchedOnce()
{
    QTemporaryDir base;
    const QString dir = makeFolder(base, QStringLiteral("folder"), 1);
    TarnovexMediaInfoGatherer gatherer;
    SignalLog log(&gatherer);
    for (int i = 0; i < 3; ++i) {
        gatherer.list(dir);
        QTRY_COMPARE_WITH_TIMEOUT(log.loaded(dir), i + 1, 20000);
    }
    QCOMPARE(gatherer.watchedDirectories(), QStringList {dir});

    // A network path is listed but never watched.
    const QString network = QStringLiteral("//tarnovex-server/share");
    gatherer.list(network);
    QTRY_COMPARE_WITH_TIMEOUT(log.loaded(network), 1, 20000);
    QCOMPARE(gatherer.watchedDirectories(), QStringList {dir});

    gatherer.unwatchAll();
    QVERIFY(gatherer.watchedDirectories().isEmpty());
}

void TestGatherer::newFileListsFolderAgain()
{
    QTemporaryDir base;
    const QString dir = makeFolder(base, QStringLiteral("folder"), 2);
    TarnovexMediaInfoGatherer gatherer;
    SignalLog log(&gatherer);
    gatherer.list(dir);
    QTRY_COMPARE_WITH_TIMEOUT(log.loaded(dir), 1, 20000);

    QVERIFY(writeFile(dir + QStringLiteral("/new.jpg")));
    // The watcher reports the folder; it is listed again, in full.
    QTRY_VERIFY_WITH_TIMEOUT(log.loaded(dir) >= 2, 20000);
    int listings = 0, withNew = 0, withOld = 0;
    for (const auto &entry : log.entries()) {
        listings += entry.what == QLatin1String("directoryLoaded");
        withNew += entry.names.contains(QStringLiteral("new.jpg"))
            && entry.what.startsWith(QLatin1String("updates"));
        withOld += entry.names.contains(QStringLiteral("f000000.jpg"))
            && entry.what.startsWith(QLatin1String("updates"));
    }
    QVERIFY(withNew >= 1);
    QVERIFY(withNew >= listings - 1);
    QVERIFY(withOld >= listings);
}

void TestGatherer::destroyedDuringLargeListing()
{
    // Large enough that listing it takes far longer than stopping does (made in about a second).
    constexpr int files = 60000;
    QTemporaryDir base;
    const QString dir = makeFolder(base, QStringLiteral("large"), files);
    auto gatherer = std::make_unique<TarnovexMediaInfoGatherer>();
    SignalLog log(gatherer.get());
    QSemaphore firstBatch, goOn;
    bool held = false;
    connect(
        gatherer.get(), &TarnovexMediaInfoGatherer::updates, gatherer.get(),
        [&] {
            if (!held) {
                held = true;
                firstBatch.release();
                goOn.acquire();
            }
        },
        Qt::DirectConnection);
    gatherer->list(dir);
    gatherer->list(base.path()); // still queued when the gatherer goes: dropped
    QVERIFY(firstBatch.tryAcquire(1, 20000));
    goOn.release();
    gatherer.reset();

    // Stopped after the entry in hand: what was collected still went out, then the end.
    const QList<SignalLog::Entry> entries = log.entries();
    QVERIFY(!entries.isEmpty());
    QCOMPARE(entries.last().what, QStringLiteral("directoryLoaded"));
    QCOMPARE(entries.last().directory, dir);
    QCOMPARE(log.loaded(base.path()), 0);
    const int listed = log.updatedNames(dir).size();
    QVERIFY2(listed < files, qPrintable(QString::number(listed)));
    // The batch held above: 101 entries, or fewer where a second of listing had passed first.
    const qsizetype heldBatch = entries.first().names.size();
    QVERIFY(entries.first().what.startsWith(QLatin1String("updates ")));
    QVERIFY(heldBatch > 0 && heldBatch <= 101);
    QVERIFY(listed >= heldBatch);
}

QTEST_GUILESS_MAIN(TestGatherer)
#include "tst_gatherer.moc"

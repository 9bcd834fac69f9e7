// Lists a storage root of 5,000 snapshots (1920 x 1080 JPEG) and 5,000 movies into the
// thumbnail view and reports how long until every row is listed, until the rows in view show
// their own thumbnails, until every thumbnail is made, the longest time the GUI thread did not
// get to its event loop (as a 10 ms tick sees it, and of its own: the longest stretch out of the
// event loop's wait less the time it waited for a CPU, which a busy machine adds), and the
// resident memory afterwards (and its peak). Ours runs twice: a
// first start with an empty thumbnail cache, and the next start with the cache the first one filled
// (DIR/cache as XDG_CACHE_HOME). Each run is a child process of its own, so that memory figures do
// not mix; the cores it may use are those it was started on (run it under taskset -c to pin it,
// e.g. to two cores).
//
//   bench_library [--root DIR] [--images N] [--movies N] [--ours-only] [--trace-stalls MS]
//
// --trace-stalls describes on stderr every stretch of the GUI thread's own longer than MS, with
// the events it handled in it; TARNOVEX_STALL_DUMP=<ms> adds gdb stacks of every thread.
//
// The fixture is made once under DIR (default: /tmp/tarnovex-bench-library) and reused.
#include "tarnovexmediainfogatherer.h"
#include "tarnovexstoragemodel.h"
#include "thumbnailview.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileIconProvider>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <glib.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace {

QTextStream out(stdout);

// A photo-like picture: gradients, shapes and noise, so the JPEG has a camera's size.
QImage makePicture(int seed)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor::fromHsv((seed * 47) % 360, 160, 200));
    gradient.setColorAt(1, QColor::fromHsv((seed * 47 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random(seed);
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromHsv(random.bounded(360), 180, 220, 120));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(random.bounded(1920), random.bounded(1080)),
                            random.bounded(20, 300), random.bounded(20, 300));
    }
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(random.bounded(24)) - 12;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + n, 255), qBound(0, qGreen(p) + n, 255),
                           qBound(0, qBlue(p) + n, 255));
        }
    }
    return image;
}

bool linkOrCopy(const QString &from, const QString &to)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return QFile::copy(from, to);
}

// root/Image: `images` snapshots named yyMMdd_hhmmss.jpg; root/Movie: `movies` movies.
bool makeFixture(const QString &root, int images, int movies)
{
    QDir dir(root);
    const QString imageDir = root + QStringLiteral("/Image");
    const QString movieDir = root + QStringLiteral("/Movie");
    if (QDir(imageDir).entryList(QDir::Files).size() == images
        && QDir(movieDir).entryList({QStringLiteral("*.mp4")}, QDir::Files).size() == movies) {
        return true;
    }
    QDir(root).removeRecursively();
    if (!QDir().mkpath(imageDir) || !QDir().mkpath(movieDir)
        || !QDir().mkpath(root + QStringLiteral("/src")))
        return false;

    // A handful of distinct pictures, linked under many names (the page cache holds them
    // either way right after they are written).
    QStringList sources;
    for (int i = 0; i < 8; ++i) {
        const QString path = root + QStringLiteral("/src/picture%1.jpg").arg(i);
        if (!makePicture(i).save(path, "JPG", 90))
            return false;
        sources << path;
    }
    const QString movie = root + QStringLiteral("/src/movie.mp4");
    const int ffmpeg = QProcess::execute(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=size=320x240:rate=10"), QStringLiteral("-t"), QStringLiteral("1"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), movie});
    if (ffmpeg != 0) {
        QFile placeholder(movie); // the model never decodes movies
        if (!placeholder.open(QIODevice::WriteOnly))
            return false;
    }
    const QDateTime start(QDate(2025, 3, 14), QTime(8, 0));
    for (int i = 0; i < images; ++i) {
        const QString name = start.addSecs(i * 7).toString(QStringLiteral("yyMMdd_hhmmss"));
        if (!linkOrCopy(sources.at(i % sources.size()),
                        imageDir + QLatin1Char('/') + name + QStringLiteral(".jpg")))
            return false;
    }
    for (int i = 0; i < movies; ++i) {
        const QString name = QStringLiteral("case%1_").arg(i % 50)
            + start.addSecs(i * 11).toString(QStringLiteral("yyMMdd_hhmmss"));
        if (!linkOrCopy(movie, movieDir + QLatin1Char('/') + name + QStringLiteral(".mp4")))
            return false;
    }
    return true;
}

// The plain way: each batch handled at once on the GUI thread, every picture decoded in full
// and scaled there.
class PlainModel : public QStandardItemModel
{
public:
    explicit PlainModel(const QString &root)
    {
        sortTimer.setSingleShot(true);
        connect(&sortTimer, &QTimer::timeout, this, [this] { sort(0, Qt::AscendingOrder); });
        connect(&gatherer, &TarnovexMediaInfoGatherer::updates, this, &PlainModel::batch);
        gatherer.list(root + QStringLiteral("/Image"));
        gatherer.list(root + QStringLiteral("/Movie"));
    }

private:
    void batch(const QString &, const TarnovexUpdateFiles &updates)
    {
        for (const auto &[name, fileInfo] : updates) {
            TarnovexMediaInformation record = gatherer.describeFile(fileInfo);
            if (listed.contains(name))
                continue;
            const QString suffix = fileInfo.suffix();
            if (suffix == QLatin1String("jpg")) {
                const QImage image(fileInfo.absoluteFilePath());
                const QIcon thumbnail(QPixmap::fromImage(image).scaled(
                    128, 128, Qt::KeepAspectRatio, Qt::FastTransformation));
                record.icon = thumbnail;
                auto *item = new QStandardItem(thumbnail, name);
                item->setData(name, Qt::ToolTipRole);
                item->setEditable(false);
                item->setData(QVariant::fromValue(record), MediaInformationRole);
                setItem(rowCount(), 0, item);
                listed.insert(name);
            } else if (TarnovexStorageModel::isMovieSuffix(suffix)) {
                auto *item = new QStandardItem(record.icon, name);
                listed.insert(name);
                item->setEditable(false);
                item->setData(name, Qt::ToolTipRole);
                item->setData(QVariant::fromValue(record), MediaInformationRole);
                setItem(rowCount(), 0, item);
                movieIcon
                    = QIcon(QPixmap::fromImage(QImage(QStringLiteral(":/res/mp4background.png")))
                                .scaled(128, 128, Qt::KeepAspectRatio, Qt::FastTransformation));
                item->setData(movieIcon, Qt::DecorationRole);
            }
        }
        if (!sortTimer.isActive())
            sortTimer.start(0);
    }

    TarnovexMediaInfoGatherer gatherer;
    QSet<QString> listed;
    QTimer sortTimer;
    QIcon movieIcon;
};

// The first three fields of /proc/loadavg: the machine's load over 1, 5 and 15 minutes.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

qint64 statusKiB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The rows the view shows now: the index at the middle of each grid cell of the viewport.
QModelIndexList rowsInView(const QListView &view)
{
    QModelIndexList shown;
    const QSize cell = view.gridSize();
    const QRect area = view.viewport()->rect();
    for (int y = cell.height() / 2; y < area.height(); y += cell.height()) {
        for (int x = cell.width() / 2; x < area.width(); x += cell.width()) {
            const QModelIndex index = view.indexAt(QPoint(x, y));
            if (index.isValid())
                shown.append(index);
        }
    }
    return shown;
}

// Whether the view shows the first rows in name order, each with its own thumbnail (for the
// plain way: with an icon, its movies have no picture of their own).
bool viewComplete(const QListView &view, const QStringList &sortedNames, bool ours)
{
    const QModelIndexList shown = rowsInView(view);
    if (shown.isEmpty())
        return false;
    for (const QModelIndex &index : shown) {
        if (index.row() >= sortedNames.size()
            || index.data().toString() != sortedNames[index.row()])
            return false;
        if (ours ? !index.data(ThumbnailShownRole).toBool()
                 : index.data(Qt::DecorationRole).value<QIcon>().isNull()) {
            return false;
        }
    }
    return true;
}

qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 threadCpuNs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The time this thread has waited for a CPU (field 2 of its schedstat), -1 when unknown.
qint64 runQueueWaitNs()
{
    FILE *file = fopen("/proc/thread-self/schedstat", "r");
    if (!file)
        return -1;
    unsigned long long run = 0, wait = 0;
    const bool read = fscanf(file, "%llu %llu", &run, &wait) == 2;
    fclose(file);
    return read ? qint64(wait) : -1;
}

// With --trace-stalls: times every event the GUI thread handles from its event loop, so that a
// long gap between two ticks can be told apart into what ran in it.
class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    struct Delivery
    {
        QByteArray what; // receiver class (object name), event type
        qint64 ns;
    };
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!tracing || depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const QEvent::Type type = event->type();
        QByteArray what = receiver->metaObject()->className();
        if (!receiver->objectName().isEmpty())
            what += '(' + receiver->objectName().toUtf8() + ')';
        ++depth;
        const bool result = QApplication::notify(receiver, event);
        --depth;
        const qint64 ns = clock.nsecsElapsed();
        if (ns >= 1000000)
            deliveries.append({what + ' ' + QByteArray::number(int(type)), ns});
        return result;
    }
    bool tracing = false;
    int depth = 0;
    QList<Delivery> deliveries; // since the last tick
};

TracingApplication *tracingApp()
{
    return static_cast<TracingApplication *>(qApp);
}

// TARNOVEX_STALL_DUMP=<ms>: every thread's stack (gdb) once the GUI thread has been out of its
// event loop's wait that long, appended to TARNOVEX_STALL_DUMP_FILE (stall-dump.txt by
// default); at most five dumps. gdb stops the process: the stall it dumps grows by the dump.
class StallDumper : public QThread
{
public:
    std::atomic<bool> stopping {false};
    std::atomic<qint64> stretchStartNs {-1}; // CLOCK_MONOTONIC; -1 while in the wait
    std::atomic<int> stretchNumber {0};

protected:
    void run() override
    {
        const qint64 dumpMs = qEnvironmentVariableIntValue("TARNOVEX_STALL_DUMP");
        const QByteArray file = qEnvironmentVariableIsSet("TARNOVEX_STALL_DUMP_FILE")
            ? qgetenv("TARNOVEX_STALL_DUMP_FILE")
            : QByteArray("stall-dump.txt");
        int dumped = -1;
        int dumps = 0;
        while (!stopping && dumpMs > 0 && dumps < 5) {
            usleep(1000);
            const qint64 start = stretchStartNs;
            if (start < 0 || dumped == stretchNumber || monotonicNs() - start < dumpMs * 1000000)
                continue;
            dumped = stretchNumber;
            ++dumps;
            const QByteArray command = "gdb -p " + QByteArray::number(getpid())
                + " -batch -ex 'thread apply all bt' >> " + file + " 2>&1";
            if (system(command.constData()) != 0)
                qWarning("stall dump failed: %s", command.constData());
        }
    }
};

// Ticks every 10 ms on the GUI thread and keeps the longest time between two ticks. Beside it,
// the GUI thread's own stalls: every stretch between two waits of its event loop (the poll where
// an idle thread sleeps), less the time it waited for a CPU in it. On a busy machine other
// processes take the cores, and a timer's wake-up comes late; what is left is the program's own
// work and waits. With a trace limit, a stretch of its own longer than it is described on stderr:
// its length, the GUI thread's CPU time in it, its wait for a CPU, and the events over 1 ms it
// handled.
struct StallMeter
{
    QTimer tick;
    QElapsedTimer sinceTick;
    qint64 maxGapMs = 0;
    int gapsOver100 = 0;

    static StallMeter *active;
    static GPollFunc defaultPoll;
    QElapsedTimer clock;
    qint64 maxOwnMs = 0;
    qint64 traceMs = 0;
    qint64 stretchWallNs = 0;
    qint64 stretchCpuNs = 0;
    qint64 stretchQueuedNs = 0;

    StallMeter()
    {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const qint64 gap = sinceTick.restart();
            maxGapMs = qMax(maxGapMs, gap);
            gapsOver100 += gap > 100 ? 1 : 0;
        });
    }
    ~StallMeter()
    {
        if (active == this)
            active = nullptr;
        dumper.stopping = true;
        dumper.wait();
    }
    void start()
    {
        sinceTick.start();
        clock.start();
        tracingApp()->tracing = traceMs > 0;
        if (!defaultPoll) {
            defaultPoll = g_main_context_get_poll_func(g_main_context_default());
            g_main_context_set_poll_func(g_main_context_default(), &StallMeter::poll);
        }
        active = this;
        beginStretch();
        if (qEnvironmentVariableIntValue("TARNOVEX_STALL_DUMP") > 0)
            dumper.start();
        tick.start();
    }
    void beginStretch()
    {
        stretchWallNs = clock.nsecsElapsed();
        stretchCpuNs = threadCpuNs();
        stretchQueuedNs = runQueueWaitNs();
    }
    void endStretch()
    {
        const qint64 wall = clock.nsecsElapsed() - stretchWallNs;
        const qint64 queued = runQueueWaitNs() - stretchQueuedNs;
        const qint64 ownMs = (wall - queued) / 1000000;
        maxOwnMs = qMax(maxOwnMs, ownMs);
        if (traceMs > 0 && ownMs > traceMs) {
            QByteArray line = "stall at " + QByteArray::number(stretchWallNs / 1000000)
                + " ms: " + QByteArray::number(wall / 1000000) + " ms, GUI CPU "
                + QByteArray::number((threadCpuNs() - stretchCpuNs) / 1000000)
                + " ms, waiting for a CPU " + QByteArray::number(queued / 1000000) + " ms;";
            for (const auto &d : std::as_const(tracingApp()->deliveries))
                line += ' ' + d.what + '=' + QByteArray::number(d.ns / 1000000) + "ms";
            qWarning("%s", line.constData());
        }
        tracingApp()->deliveries.clear();
    }
    static gint poll(GPollFD *fds, guint count, gint timeout)
    {
        const bool gui = active && QThread::currentThread() == qApp->thread();
        if (gui) {
            active->endStretch();
            active->dumper.stretchStartNs = -1;
        }
        const gint result = defaultPoll(fds, count, timeout);
        if (gui) {
            active->beginStretch();
            ++active->dumper.stretchNumber;
            active->dumper.stretchStartNs = monotonicNs();
        }
        return result;
    }
    StallDumper dumper;
};
StallMeter *StallMeter::active = nullptr;
GPollFunc StallMeter::defaultPoll = nullptr;

// The same window and tick with no library, for as long: the stalls the machine itself causes
// on these cores. Prints "idle maxGapMs gapsOver100 maxOwnMs".
int runIdle(int seconds)
{
    QListView view;
    setUpThumbnailView(&view);
    view.resize(290, 520);
    view.show();
    QCoreApplication::processEvents();
    StallMeter meter;
    meter.start();
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QApplication::exec();
    out << "idle " << meter.maxGapMs << ' ' << meter.gapsOver100 << ' ' << meter.maxOwnMs
        << Qt::endl;
    return 0;
}

// One way, in this process: prints "phase rowsSeconds viewSeconds allSeconds maxGapMs
// gapsOver100 residentMiB peakMiB rows thumbnails thumbnailSize maxOwnMs guiCpuSeconds".
int runPhase(const QString &phase, const QString &root, int expectedRows, qint64 traceMs)
{
    QStringList sortedNames = QDir(root + QStringLiteral("/Image")).entryList(QDir::Files)
        + QDir(root + QStringLiteral("/Movie")).entryList(QDir::Files);
    std::sort(sortedNames.begin(), sortedNames.end());
    QListView view;
    setUpThumbnailView(&view);
    view.resize(290, 520); // about the side panel's view
    std::unique_ptr<QStandardItemModel> model;

    QElapsedTimer clock;
    StallMeter meter;
    meter.traceMs = traceMs;
    qint64 doneMs = -1; // every thumbnail made (ours: in the cache on disk)
    qint64 rowsMs = -1; // every row listed, thumbnails maybe still on their way
    qint64 viewMs = -1; // every row listed and those in view with their thumbnails
    bool quitting = false;
    TarnovexStorageModel *storage = nullptr;
    QObject::connect(&meter.tick, &QTimer::timeout, [&] {
        if (!model || model->rowCount() != expectedRows)
            return;
        if (rowsMs < 0)
            rowsMs = clock.elapsed();
        if (viewMs < 0 && viewComplete(view, sortedNames, storage))
            viewMs = clock.elapsed();
        if (doneMs < 0 && (!storage || !storage->isBusy()))
            doneMs = clock.elapsed();
        if (doneMs >= 0 && viewMs >= 0 && !quitting) {
            quitting = true;
            // Keep measuring while the last sort and layout run.
            QTimer::singleShot(1000, qApp, &QCoreApplication::quit);
        }
    });

    // Made before the clock starts, as the window makes it while it is built: with it GStreamer
    // is loaded (for the movies' pictures), which the window's camera does anyway.
    if (phase == QLatin1String("ours")) {
        storage = new TarnovexStorageModel;
        model.reset(storage);
    }
    // The style's file icons, which the window's own icons have loaded (with Qt's image
    // plugins) by the time its library lists.
    QFileIconProvider().icon(QFileInfo(root));
    view.show();
    QCoreApplication::processEvents();
    clock.start();
    meter.start();
    const qint64 guiCpuAtStart = threadCpuNs();
    QElapsedTimer sorting; // traced: a sort with what the view does on it
    if (storage) {
        QObject::connect(storage, &QAbstractItemModel::layoutAboutToBeChanged,
                         [&sorting] { sorting.start(); });
        view.setModel(storage);
        QObject::connect(storage, &QAbstractItemModel::layoutChanged, [&sorting] {
            if (tracingApp()->tracing && sorting.isValid() && sorting.nsecsElapsed() >= 1000000) {
                tracingApp()->deliveries.append({"(sort in it)", sorting.nsecsElapsed()});
            }
            sorting.invalidate();
        });
        storage->setRootPath(root);
    } else {
        model = std::make_unique<PlainModel>(root);
        view.setModel(model.get());
    }
    QTimer::singleShot(300000, qApp, &QCoreApplication::quit); // give up after 5 minutes
    QApplication::exec();
    meter.tick.stop();
    const qint64 guiCpuMs = (threadCpuNs() - guiCpuAtStart) / 1000000;

    // Ours: the thumbnails in the cache on disk; the plain way: the rows with an icon.
    int thumbnails = 0;
    if (storage) {
        thumbnails
            = QDir(qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/thumbnails/normal"))
                  .entryList(QDir::Files)
                  .size();
    } else {
        for (int row = 0; row < model->rowCount(); ++row)
            thumbnails += model->item(row)->icon().isNull() ? 0 : 1;
    }
    QSize imageThumbnail;
    for (const QModelIndex &index : rowsInView(view)) {
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        if (index.data().toString().endsWith(QLatin1String(".jpg"))
            && !icon.availableSizes().isEmpty()) {
            imageThumbnail = icon.availableSizes().first();
            break;
        }
    }
    const auto seconds = [](qint64 ms) {
        return ms < 0 ? -1.0 : ms / 1000.0;
    };
    out << phase << ' ' << seconds(rowsMs) << ' ' << seconds(viewMs) << ' ' << seconds(doneMs)
        << ' ' << meter.maxGapMs << ' ' << meter.gapsOver100 << ' ' << statusKiB("VmRSS:") / 1024
        << ' ' << statusKiB("VmHWM:") / 1024 << ' ' << model->rowCount() << ' ' << thumbnails << ' '
        << imageThumbnail.width() << 'x' << imageThumbnail.height() << ' ' << meter.maxOwnMs << ' '
        << guiCpuMs / 1000.0 << Qt::endl;
    return doneMs < 0 || viewMs < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption rootOption(QStringLiteral("root"), QStringLiteral("fixture folder"),
                                        QStringLiteral("dir"),
                                        QStringLiteral("/tmp/tarnovex-bench-library"));
    const QCommandLineOption imagesOption(QStringLiteral("images"), QStringLiteral("snapshots"),
                                          QStringLiteral("n"), QStringLiteral("5000"));
    const QCommandLineOption moviesOption(QStringLiteral("movies"), QStringLiteral("movies"),
                                          QStringLiteral("n"), QStringLiteral("5000"));
    const QCommandLineOption phaseOption(QStringLiteral("phase"), QStringLiteral("internal"),
                                         QStringLiteral("ours|plain|idle"));
    const QCommandLineOption traceOption(
        QStringLiteral("trace-stalls"),
        QStringLiteral("describe on stderr every GUI stall longer than ms: the GUI thread's CPU "
                       "time in it, its wait for a CPU, and the events over 1 ms it handled"),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption oursOption(
        QStringLiteral("ours-only"), QStringLiteral("leave out the baseline and the idle window"));
    parser.addOptions(
        {rootOption, imagesOption, moviesOption, phaseOption, traceOption, oursOption});
    parser.process(app);
    const QString root = parser.value(rootOption);
    const int images = parser.value(imagesOption).toInt();
    const int movies = parser.value(moviesOption).toInt();

    if (parser.isSet(phaseOption))
        return parser.value(phaseOption) == QLatin1String("idle")
            ? runIdle(20)
            : runPhase(parser.value(phaseOption), root, images + movies,
                       parser.value(traceOption).toLongLong());

    out << "fixture: " << root << ", " << images << " snapshots 1920x1080, " << movies << " movies"
        << Qt::endl;
    if (!makeFixture(root, images, movies)) {
        out << "could not make the fixture" << Qt::endl;
        return 1;
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int cores = sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? CPU_COUNT(&cpus) : -1;
    out << "cores: " << cores << " (the CPU affinity this run was started with)" << Qt::endl;
    // GStreamer keeps its plugin registry there too; only the thumbnails are removed.
    const QString cache = root + QStringLiteral("/cache");
    QDir(cache + QStringLiteral("/thumbnails")).removeRecursively();
    out << "load average: " << loadAverage() << Qt::endl;
    out << "way                 rows listed  rows in view with thumbnails  all thumbnails  "
           "longest GUI stall (of its own)  stalls>100ms  resident (peak)  rows  thumbnails  "
           "picture thumbnail  GUI thread's CPU"
        << Qt::endl;
    int failures = 0;
    const std::pair<const char *, const char *> runs[] = {
        {"ours", "ours, first start "}, // empty thumbnail cache
        {"ours", "ours, next start  "}, // the cache the first start filled
        {"plain", "baseline          "}, // every picture in full on the GUI thread
    };
    for (const auto &[phase, label] : runs) {
        if (parser.isSet(oursOption) && phase != QLatin1String("ours"))
            continue;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--phase"), QLatin1String(phase), QStringLiteral("--root"),
                     root, QStringLiteral("--images"), QString::number(images),
                     QStringLiteral("--movies"), QString::number(movies),
                     QStringLiteral("--trace-stalls"), parser.value(traceOption)});
        child.waitForFinished(-1);
        const QStringList f
            = QString::fromUtf8(child.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
        if (f.size() < 13) {
            out << label << ": no result" << Qt::endl;
            ++failures;
            continue;
        }
        out << label << " " << qSetFieldWidth(8) << f[1] << qSetFieldWidth(0) << " s    "
            << qSetFieldWidth(14) << f[2] << qSetFieldWidth(0) << " s              "
            << qSetFieldWidth(8) << f[3] << qSetFieldWidth(0) << " s  " << qSetFieldWidth(10)
            << f[4] << qSetFieldWidth(0) << " (" << qSetFieldWidth(5) << f[11] << qSetFieldWidth(0)
            << ") ms             " << qSetFieldWidth(8) << f[5] << qSetFieldWidth(0) << "  "
            << qSetFieldWidth(8) << f[6] << qSetFieldWidth(0) << " (" << f[7] << ") MiB  " << f[8]
            << "  " << f[9] << "       " << f[10] << "          " << f[12] << " s" << Qt::endl;
    }
    // The machine's own share of the stalls, on the same cores.
    if (parser.isSet(oursOption)) {
        QDir(cache + QStringLiteral("/thumbnails")).removeRecursively();
        return failures;
    }
    QProcess idle;
    idle.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    idle.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--phase"), QStringLiteral("idle")});
    idle.waitForFinished(-1);
    const QStringList g
        = QString::fromUtf8(idle.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    if (g.size() >= 4) {
        out << "an idle window on the same cores for 20 s: longest stall " << g[1] << " (" << g[3]
            << " of its own) ms, stalls>100ms " << g[2] << Qt::endl;
    }
    out << "load average: " << loadAverage() << Qt::endl;
    QDir(cache + QStringLiteral("/thumbnails")).removeRecursively();
    out << "target on two cores: the rows in view with their thumbnails within 10 s on the first "
           "start, at once on the next; no GUI stall over 50 ms; resident well under 250 MiB"
        << Qt::endl;
    return failures;
}

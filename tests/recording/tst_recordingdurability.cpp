// What reaches the disk while a movie is recorded and when it ends: the encoder's values as
// they were given, a disk that is slow to sync, and a stop that leaves the whole file on the
// disk. Slow disks are the bench's LD_PRELOAD library (tools/testbench/slowdisk) in a child
// process that records.
#include "recordingchild.h"
#include "recordingelements.h"

#include <gst/gst.h>

using namespace WindowProbe;
using namespace RecordingProbe;

namespace {

// One call the slow disk logged on the movie file.
struct DiskCall
{
    qint64 startNs = 0, endNs = 0;
    QByteArray what; // "write" or "sync"
    QByteArray thread;
};

QList<DiskCall> diskCalls(const QString &log, const QString &file)
{
    QList<DiskCall> calls;
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return calls;
    const QString wanted = QFileInfo(file).canonicalFilePath();
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        const QList<QByteArray> words = line.split(' ');
        if (words.size() < 5)
            continue;
        const QString path = QString::fromLocal8Bit(words.mid(4).join(' '));
        if (QFileInfo(path).canonicalFilePath() != wanted)
            continue;
        calls.append(
            {words.at(0).toLongLong(), words.at(1).toLongLong(), words.at(2), words.at(3)});
    }
    return calls;
}

// The child's environment with the slow disk over `folder`.
QProcessEnvironment slowDisk(const QString &folder, int syncMs, const QString &log)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TARNOVEX_SLOWDISK_LIB));
    env.insert(QStringLiteral("TARNOVEX_SLOWDISK_DIR"), folder);
    env.insert(QStringLiteral("TARNOVEX_SLOWDISK_SYNC_MS"), QString::number(syncMs));
    env.insert(QStringLiteral("TARNOVEX_SLOWDISK_LOG"), log);
    // The sanitizer's run time wants to be first; the slow disk comes before it here.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS"))
                   + QStringLiteral(":verify_asan_link_order=0"));
    return env;
}

// Pictures the encoder holds (its latency in frames of 1/30 s), run on a short test picture.
int encoderDelayFrames(GstElement *encoder)
{
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *source = gst_element_factory_make("videotestsrc", nullptr);
    GstElement *caps = gst_element_factory_make("capsfilter", nullptr);
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(source, "num-buffers", 40, nullptr);
    GstCaps *format
        = gst_caps_from_string("video/x-raw,format=I420,width=320,height=240,framerate=30/1");
    g_object_set(caps, "caps", format, nullptr);
    gst_caps_unref(format);
    gst_bin_add_many(GST_BIN(pipeline), source, caps, encoder, sink, nullptr);
    int frames = -1;
    if (gst_element_link_many(source, caps, encoder, sink, nullptr)) {
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus *bus = gst_element_get_bus(pipeline);
        GstMessage *end = gst_bus_timed_pop_filtered(
            bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        // The encoder's own part: what its output answers less what its input does.
        const auto latencyAt = [](GstElement *element) -> qint64 {
            GstQuery *latency = gst_query_new_latency();
            GstPad *src = gst_element_get_static_pad(element, "src");
            GstClockTime min = 0;
            const bool answered = gst_pad_query(src, latency);
            if (answered)
                gst_query_parse_latency(latency, nullptr, &min, nullptr);
            gst_object_unref(src);
            gst_query_unref(latency);
            return answered ? qint64(min) : -1;
        };
        if (end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS) {
            const qint64 out = latencyAt(encoder), in = latencyAt(caps);
            if (out >= 0 && in >= 0)
                frames = int(qRound64(double(out - in) * 30 / GST_SECOND));
        }
        if (end)
            gst_message_unref(end);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    gst_object_unref(pipeline);
    return frames;
}

// "name=value" pairs as GValues of the element type's properties.
struct Values
{
    QList<QByteArray> names;
    QList<GValue> values;
    Values(GType type, const QStringList &pairs)
    {
        auto *klass = static_cast<GObjectClass *>(g_type_class_ref(type));
        for (const QString &pair : pairs) {
            const QByteArray name = pair.section(QLatin1Char('='), 0, 0).toUtf8();
            GParamSpec *property = g_object_class_find_property(klass, name.constData());
            GValue value = G_VALUE_INIT;
            if (property) {
                g_value_init(&value, property->value_type);
                if (!gst_value_deserialize(&value,
                                           pair.section(QLatin1Char('='), 1).toUtf8().constData()))
                    g_value_unset(&value);
            }
            names.append(name);
            values.append(value);
        }
        g_type_class_unref(klass);
    }
    ~Values()
    {
        for (GValue &value : values) {
            if (G_IS_VALUE(&value))
                g_value_unset(&value);
        }
    }
    bool valid() const
    {
        return std::all_of(values.begin(), values.end(),
                           [](const GValue &v) { return G_IS_VALUE(&v); });
    }
    GstElement *make(GType type) const
    {
        QList<const char *> keys;
        for (const QByteArray &name : names)
            keys.append(name.constData());
        return GST_ELEMENT(g_object_new_with_properties(type, guint(keys.size()), keys.data(),
                                                        values.constData()));
    }
    void set(GstElement *element) const
    {
        for (qsizetype i = 0; i < names.size(); ++i)
            g_object_set_property(G_OBJECT(element), names.at(i).constData(), &values.at(i));
    }
    // The names whose values the element does not hold.
    QStringList differing(GstElement *element) const
    {
        QStringList result;
        for (qsizetype i = 0; i < names.size(); ++i) {
            GValue held = G_VALUE_INIT;
            g_value_init(&held, G_VALUE_TYPE(&values.at(i)));
            g_object_get_property(G_OBJECT(element), names.at(i).constData(), &held);
            if (gst_value_compare(&held, &values.at(i)) != GST_VALUE_EQUAL)
                result << QString::fromUtf8(names.at(i));
            g_value_unset(&held);
        }
        return result;
    }
};

GType factoryType(const char *name)
{
    GstElementFactory *factory = gst_element_factory_find(name);
    if (!factory)
        return 0;
    auto *loaded = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)));
    gst_object_unref(factory);
    const GType type = loaded ? gst_element_factory_get_element_type(loaded) : 0;
    if (loaded)
        gst_object_unref(loaded);
    return type;
}

} // namespace

class TestRecordingDurability : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void encoderKeepsGivenValues_data();
    void encoderKeepsGivenValues();
    void slowDiskKeepsEveryFrame();
    void stopPutsTheEndOnTheDisk();
    void slowDiskInALaterPartIsReported();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString cameraId;
};

void TestRecordingDurability::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(),
             "ffprobe (package ffmpeg) checks the movies");
    QVERIFY2(QFile::exists(QStringLiteral(TARNOVEX_SLOWDISK_LIB)), TARNOVEX_SLOWDISK_LIB);
    QVERIFY(RecordingElements::registerElements());
    QMediaDevices::videoInputs();
}

void TestRecordingDurability::init()
{
    dir = std::make_unique<QTemporaryDir>();
}

void TestRecordingDurability::cleanup()
{
    TestBench::unplugAllCameras();
}

void TestRecordingDurability::encoderKeepsGivenValues_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<bool>("atCreation"); // or set right after, as Qt's back end does
    QTest::addColumn<int>("delayFrames"); // -1: as the stock x264enc with the same values

    const QStringList others {QStringLiteral("speed-preset=ultrafast"),
                              QStringLiteral("tune=fastdecode"),
                              QStringLiteral("sliced-threads=false"),
                              QStringLiteral("rc-lookahead=20"), QStringLiteral("threads=2")};
    QTest::newRow("own settings") << QStringList() << true << 0;
    // The threads of a 15-core PC (x264's own choice there): the delay stays.
    QTest::newRow("own settings, 22 threads")
        << QStringList {QStringLiteral("threads=22")} << true << 0;
    QTest::newRow("own settings, look-ahead 5, 22 threads")
        << QStringList {QStringLiteral("rc-lookahead=5"), QStringLiteral("threads=22")} << true
        << 5;
    QTest::newRow("others at creation") << others << true << -1;
    QTest::newRow("others set later") << others << false << -1;
}

// Values given to the encoder when it is made, or set afterwards, are the ones it encodes
// with: its own set-up does not override them.
void TestRecordingDurability::encoderKeepsGivenValues()
{
    QFETCH(QStringList, given);
    QFETCH(bool, atCreation);
    QFETCH(int, delayFrames);
    const GType own = factoryType(RecordingElements::encoderName());
    const GType stock = factoryType("x264enc");
    QVERIFY(own && stock);
    const Values values(own, given);
    QVERIFY(values.valid());
    GstElement *encoder = atCreation ? values.make(own) : GST_ELEMENT(g_object_new(own, nullptr));
    if (!atCreation)
        values.set(encoder);
    gst_object_ref_sink(encoder);
    QVERIFY2(values.differing(encoder).isEmpty(),
             qPrintable(values.differing(encoder).join(QLatin1Char(' '))));
    if (delayFrames < 0) {
        GstElement *reference = GST_ELEMENT(gst_object_ref_sink(values.make(stock)));
        delayFrames = encoderDelayFrames(reference);
        gst_object_unref(reference);
        QVERIFY(delayFrames >= 0);
    }
    const int delay = encoderDelayFrames(encoder);
    gst_object_unref(encoder);
    qInfo() << given << "holds" << delay << "frames";
    QCOMPARE(delay, delayFrames);
}

// A disk that takes 300 ms for each sync: the recording keeps every frame the camera
// delivered (but those a busy PC made it leave out, counted) and the live view goes on, because
// no streaming thread waits for the disk.
void TestRecordingDurability::slowDiskKeepsEveryFrame()
{
    cameraId = TestBench::plugCamera(camera);
    QVERIFY(TestBench::waitForVideoInput(camera));
    const QString root = dir->path() + QStringLiteral("/slow");
    const QString log = dir->path() + QStringLiteral("/disk.log");
    QDir().mkpath(root);
    const int lostBefore = framesMachineLost(cameraId);
    RecordingChild::Process child;
    QVERIFY(child.start(root, slowDisk(root, 300, log)));
    QVERIFY2(child.waitFor([&] { return child.recordedMs >= 10000; }, 90000),
             qPrintable(QStringLiteral("recorded %1 ms").arg(child.recordedMs)));
    const qint64 recordedMs = child.recordedMs;
    const qint64 liveFromUs = child.liveStampsUs.value(0);
    child.stop();
    QVERIFY(child.waitFor([&] { return child.stoppedAtNs > 0; }, 60000));
    // What the camera lost, and what the child left out visibly because it could not keep up
    // (gaps that keep the movie's time).
    const int lostByCamera = framesMachineLost(cameraId) - lostBefore;
    const int lost = lostByCamera + child.dropped;

    const QList<DiskCall> calls = diskCalls(log, child.path);
    const auto syncs = std::count_if(calls.begin(), calls.end(),
                                     [](const DiskCall &c) { return c.what == "sync"; });
    const double liveGap = RecordingChild::longestLiveGap(child.liveStampsUs, liveFromUs);
    const Movie m = probe(child.path);
    const FrameGaps gaps = frameGaps(child.path);
    qInfo().noquote() << recordedMs << "ms recorded," << syncs << "syncs of 300 ms,"
                      << child.liveStampsUs.size() << "live frames, longest live gap" << liveGap
                      << "s;" << describe(m) << describe(gaps, lost);
    QVERIFY2(syncs > 0, "the slow disk was not in the child");
    QVERIFY2(playableH264(m), qPrintable(describe(m)));
    QVERIFY2(coversRecordedTime(m.video.duration, recordedMs / 1000.0, lostByCamera),
             qPrintable(describe(m)));
    QVERIFY2(keepsDeliveredFrames(gaps, lost), qPrintable(describe(gaps, lost)));
    // No streaming thread waited for the disk: every sync came from the syncer's thread. So the
    // live view kept getting the camera's pictures: never a second of them missing, but for the
    // frames a busy PC kept the camera from handing over (its losses).
    for (const DiskCall &call : calls) {
        if (call.what == "sync")
            QCOMPARE(call.thread, QByteArray("tarnovex-sync"));
    }
    QVERIFY2(
        slowBuild || liveGap < 1.0 + lostByCamera / 30.0,
        qPrintable(
            QStringLiteral("%1 s, %2 frames lost by the camera").arg(liveGap).arg(lostByCamera)));
}

// When Qt's recorder says it has stopped, the whole file is on the disk: a sync of the file
// began after its last write and ended before the recorder stopped. Every sync of the file
// comes from the syncer's own thread, none from a streaming thread.
void TestRecordingDurability::stopPutsTheEndOnTheDisk()
{
    cameraId = TestBench::plugCamera(camera);
    QVERIFY(TestBench::waitForVideoInput(camera));
    const QString root = dir->path() + QStringLiteral("/stop");
    const QString log = dir->path() + QStringLiteral("/disk.log");
    QDir().mkpath(root);
    RecordingChild::Process child;
    QVERIFY(child.start(root, slowDisk(root, 300, log)));
    QVERIFY(child.waitFor([&] { return child.recordedMs >= 3000; }, 60000));
    child.stop();
    QVERIFY(child.waitFor([&] { return child.stoppedAtNs > 0; }, 60000));
    QVERIFY(playableH264(probe(child.path)));

    const QList<DiskCall> calls = diskCalls(log, child.path);
    qint64 lastWriteEnd = 0;
    QList<DiskCall> syncs;
    for (const DiskCall &call : calls) {
        if (call.what == "write")
            lastWriteEnd = qMax(lastWriteEnd, call.endNs);
        else
            syncs.append(call);
    }
    QVERIFY2(lastWriteEnd > 0 && !syncs.isEmpty(), "the slow disk was not in the child");
    for (const DiskCall &sync : std::as_const(syncs))
        QCOMPARE(sync.thread, QByteArray("tarnovex-sync"));
    const bool endSynced = std::any_of(syncs.begin(), syncs.end(), [&](const DiskCall &s) {
        return s.startNs >= lastWriteEnd && s.endNs <= child.stoppedAtNs;
    });
    qInfo() << calls.size() - syncs.size() << "writes," << syncs.size() << "syncs; stopped"
            << (child.stoppedAtNs - lastWriteEnd) / 1e6 << "ms after the last write";
    QVERIFY(endSynced);
}

// A disk that becomes slow (each sync 6 s) while the second part of a split recording is
// written, a part the program's muxer writes itself: the window tells the user and ends the
// recording as it does for the first part, and both parts are whole movies.
void TestRecordingDurability::slowDiskInALaterPartIsReported()
{
    cameraId = TestBench::plugCamera(camera);
    QVERIFY(TestBench::waitForVideoInput(camera));
    const QString root = dir->path() + QStringLiteral("/parts");
    const QString log = dir->path() + QStringLiteral("/disk.log");
    const QString slowFrom = dir->path() + QStringLiteral("/disk-is-slow");
    QDir().mkpath(root);
    QProcessEnvironment env = slowDisk(root, 6000, log);
    env.insert(QStringLiteral("TARNOVEX_SLOWDISK_WHILE"), slowFrom);
    // Parts of about six seconds: a sync outlasts the 3 s the window waits within one part.
    env.insert(QStringLiteral("TARNOVEX_TEST_SIZE_LIMIT"), QString::number(1600000));
    RecordingChild::Process child;
    QVERIFY(child.start(root, env));
    // What the window says of the disk (a busy machine may add that the PC cannot keep up).
    const auto diskNotices = [&child] {
        return child.notices.filter(QRegularExpression(QStringLiteral("^RecordingDiskNotice ")));
    };
    QVERIFY(child.waitFor([&] { return !child.parts.isEmpty(); }, 90000));
    QVERIFY2(diskNotices().isEmpty(), qPrintable(child.notices.join(QLatin1Char(' '))));
    const QString second = child.parts.first();
    QVERIFY(QFile(slowFrom).open(QIODevice::WriteOnly)); // the disk is slow from now on
    QVERIFY2(child.waitFor([&] { return !diskNotices().isEmpty(); }, 60000),
             qPrintable(QStringLiteral("no notice; parts: ") + child.parts.join(QLatin1Char(' '))));
    QCOMPARE(diskNotices().first(), QStringLiteral("RecordingDiskNotice ") + second);
    QVERIFY(child.waitFor([&] { return child.idle; }, 30000));
    QFile::remove(slowFrom);
    // The recording ended in the second part; its end reaches the disk at the disk's pace.
    QTRY_VERIFY_WITH_TIMEOUT(playableH264(probe(second)), 60000);
    QCOMPARE(child.parts.size(), 1);
    const QList<DiskCall> calls = diskCalls(log, second);
    QVERIFY2(
        std::any_of(calls.begin(), calls.end(), [](const DiskCall &c) { return c.what == "sync"; }),
        "the second part was not synced on the slow disk");
    for (const QString &path : {child.path, second}) {
        const Movie m = probe(path);
        qInfo().noquote() << QFileInfo(path).fileName() << describe(m);
        QVERIFY2(playableH264(m) && m.hasAudio, qPrintable(describe(m)));
    }
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    startVideoDeviceProviders();
    QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));
    if (argc == 3 && qstrcmp(argv[1], "--record-child") == 0)
        return RecordingChild::run(QString::fromLocal8Bit(argv[2]));
    TestRecordingDurability test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recordingdurability.moc"

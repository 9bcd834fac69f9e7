// The program's muxer and the recording branch around it in GStreamer pipelines built as Qt's
// back end builds them: what reaches the file when an input carries nothing, and when the
// camera's pictures arrive while Qt is still linking the recording branch.
#include "recordingelements.h"
#include "recordingprobe.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <gst/gst.h>

#include <atomic>

namespace {

struct Pipeline
{
    GstElement *element = nullptr;
    explicit Pipeline(GstElement *e)
        : element(e)
    {
    }
    ~Pipeline()
    {
        if (element) {
            gst_element_set_state(element, GST_STATE_NULL);
            gst_object_unref(element);
        }
    }
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    // Ends the recording as the recorder does and waits for the file to be complete.
    bool endAndWait(QString *error)
    {
        gst_element_send_event(element, gst_event_new_eos());
        return waitForEnd(error, 20);
    }

    // Waits for the end of stream (the file complete); false with `error` on an error or none.
    bool waitForEnd(QString *error, int seconds)
    {
        GstBus *bus = gst_element_get_bus(element);
        GstMessage *message = gst_bus_timed_pop_filtered(
            bus, seconds * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        gst_object_unref(bus);
        bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (message && !ended) {
            GError *e = nullptr;
            gst_message_parse_error(message, &e, nullptr);
            *error = QString::fromUtf8(e ? e->message : "unknown error");
            g_clear_error(&e);
        } else if (!message) {
            *error = QStringLiteral("no end of stream in %1 s").arg(seconds);
        }
        if (message)
            gst_message_unref(message);
        return ended;
    }

    // Calls `probe` with `data` for each buffer through the pad `pad` of the element `name`.
    bool onBuffers(const char *name, const char *pad, GstPadProbeCallback probe, gpointer data)
    {
        GstElement *named = gst_bin_get_by_name(GST_BIN(element), name);
        GstPad *found = named ? gst_element_get_static_pad(named, pad) : nullptr;
        if (found) {
            gst_pad_add_probe(found, GST_PAD_PROBE_TYPE_BUFFER, probe, data, nullptr);
            gst_object_unref(found);
        }
        if (named)
            gst_object_unref(named);
        return found;
    }

    // The same for the first input of the element `name` whose name starts with `prefix`
    // (encodebin numbers its inputs over all kinds).
    bool onInputBuffers(const char *name, const char *prefix, GstPadProbeCallback probe,
                        gpointer data)
    {
        GstElement *named = gst_bin_get_by_name(GST_BIN(element), name);
        if (!named)
            return false;
        bool found = false;
        GST_OBJECT_LOCK(named);
        for (GList *l = GST_ELEMENT_CAST(named)->sinkpads; l && !found; l = l->next) {
            if (g_str_has_prefix(GST_OBJECT_NAME(l->data), prefix)) {
                gst_pad_add_probe(GST_PAD(l->data), GST_PAD_PROBE_TYPE_BUFFER, probe, data,
                                  nullptr);
                found = true;
            }
        }
        GST_OBJECT_UNLOCK(named);
        gst_object_unref(named);
        return found;
    }

    // An error the pipeline posted so far, or "".
    QString postedError()
    {
        GstBus *bus = gst_element_get_bus(element);
        GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        if (!message)
            return {};
        GError *e = nullptr;
        gst_message_parse_error(message, &e, nullptr);
        const QString text = QString::fromUtf8(e ? e->message : "unknown error");
        g_clear_error(&e);
        gst_message_unref(message);
        return text;
    }
};

GstElement *launch(const QString &description)
{
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error) {
        qWarning() << "pipeline:" << error->message;
        g_clear_error(&error);
    }
    return pipeline;
}

GstPadProbeReturn countBuffer(GstPad *, GstPadProbeInfo *, gpointer counter)
{
    static_cast<std::atomic<int> *>(counter)->fetch_add(1);
    return GST_PAD_PROBE_OK;
}

// Links a recording branch to the tees "vt" (pictures) and "at" (sound) in Qt's order: the
// capsfilter to encodebin's new input, the tee to the capsfilter, the capsfilter started, and
// only then encodebin (`waitMs` between the steps). An error text, or "".
QString linkRecordingAsQtDoes(GstElement *pipeline, const QString &path, int waitMs)
{
    GstElement *encoder = gst_element_factory_make("encodebin", "encoder");
    if (!encoder)
        return QStringLiteral("no encodebin");
    gst_util_set_object_arg(G_OBJECT(encoder), "profile",
                            "video/quicktime,variant=iso:video/x-h264:"
                            "audio/mpeg,mpegversion=1,layer=3");
    GstElement *sink = gst_element_factory_make("filesink", "file");
    g_object_set(sink, "location", path.toUtf8().constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), encoder, sink, nullptr);
    if (!gst_element_link(encoder, sink))
        return QStringLiteral("encodebin does not link to the file");
    for (const char *stream : {"video", "audio"}) {
        const QByteArray tee = QByteArray(stream).left(1) + "t";
        const QByteArray padName = QByteArray(stream) + QByteArray("_%u");
        GstPad *input = gst_element_request_pad_simple(encoder, padName.constData());
        if (!input)
            return QStringLiteral("no %1 input").arg(QLatin1String(stream));
        GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
        gst_bin_add(GST_BIN(pipeline), filter);
        GstPad *filterSrc = gst_element_get_static_pad(filter, "src");
        const GstPadLinkReturn toInput = gst_pad_link(filterSrc, input);
        gst_object_unref(filterSrc);
        gst_object_unref(input);
        GstElement *teeElement = gst_bin_get_by_name(GST_BIN(pipeline), tee.constData());
        const bool toTee = teeElement && gst_element_link(teeElement, filter);
        if (teeElement)
            gst_object_unref(teeElement);
        if (toInput != GST_PAD_LINK_OK || !toTee)
            return QStringLiteral("%1 branch does not link").arg(QLatin1String(stream));
        // Pictures and sound reach the capsfilter before Qt starts it.
        QTest::qWait(waitMs);
        gst_element_set_state(filter, GST_STATE_PLAYING);
    }
    // Several pictures and sound buffers reach the branch before it runs.
    QTest::qWait(waitMs);
    if (!gst_element_sync_state_with_parent(encoder) || !gst_element_sync_state_with_parent(sink))
        return QStringLiteral("the recording branch does not start");
    return {};
}

// A live view whose every picture takes 60 ms to show, at 30 pictures a second: it falls
// behind and reports it upstream, as Qt's sink does on a busy PC.
void slowShow(GstElement *, GstBuffer *, GstPad *, gpointer)
{
    QThread::msleep(60);
}

GstPadProbeReturn countQos(GstPad *, GstPadProbeInfo *info, gpointer counter)
{
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_QOS)
        static_cast<std::atomic<int> *>(counter)->fetch_add(1);
    return GST_PAD_PROBE_OK;
}

struct Counts
{
    std::atomic<bool> started {false};
    std::atomic<int> delivered {0}; // pictures the camera handed over since the branch ran
    std::atomic<int> recorded {0}; // of those, pictures that reached the recording
};

GstPadProbeReturn countDelivered(GstPad *, GstPadProbeInfo *, gpointer data)
{
    auto *counts = static_cast<Counts *>(data);
    if (counts->started.load())
        ++counts->delivered;
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn countRecorded(GstPad *, GstPadProbeInfo *, gpointer data)
{
    auto *counts = static_cast<Counts *>(data);
    if (!counts->started.exchange(true))
        ++counts->delivered; // this one
    ++counts->recorded;
    return GST_PAD_PROBE_OK;
}

struct Box
{
    QByteArray type;
    qint64 offset;
    qint64 size;
};

// The top-level boxes of a file, in order.
QList<Box> topBoxes(const QByteArray &data)
{
    QList<Box> boxes;
    qint64 at = 0;
    while (data.size() - at >= 8) {
        const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
        const quint32 size = qFromBigEndian<quint32>(p);
        boxes.append({data.mid(at + 4, 4), at, qint64(size)});
        if (size < 8)
            break;
        at += size;
    }
    return boxes;
}

const char *videoCaps = "video/x-raw,format=I420,width=320,height=240,framerate=30/1";
const char *audioCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";

} // namespace

class TestRecordingMuxer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        gst_init(nullptr, nullptr);
        QVERIFY(RecordingElements::registerElements());
    }

    void inputWithNothingLeavesPlayableFile_data()
    {
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<bool>("sound");
        QTest::newRow("no sound") << true << false;
        QTest::newRow("no picture") << false << true;
    }

    // A microphone or a camera that ends before it gave anything: the movie header is written
    // with an empty track for it, and the file must still hold, and play, what the other input
    // recorded.
    void inputWithNothingLeavesPlayableFile()
    {
        QFETCH(bool, pictures);
        QFETCH(bool, sound);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("movie.mp4"));
        const QString silentSource
            = QStringLiteral("appsrc name=silent is-live=true format=time caps=\"%1\"");
        const QString video = pictures
            ? QStringLiteral("videotestsrc is-live=true pattern=ball ! %1").arg(videoCaps)
            : silentSource.arg(videoCaps);
        const QString audio = sound
            ? QStringLiteral("audiotestsrc is-live=true ! %1").arg(audioCaps)
            : silentSource.arg(audioCaps);
        Pipeline p(launch(
            QStringLiteral("%1 ! videoconvert ! x264enc tune=zerolatency ! "
                           "h264parse name=vparse ! %2 name=mux ! filesink location=\"%3\" "
                           "%4 ! audioconvert ! lamemp3enc ! mpegaudioparse name=aparse ! mux.")
                .arg(video, QLatin1String(RecordingElements::muxerName()), path, audio)));
        QVERIFY(p.element);
        // What reaches the muxer from the input that carries something.
        std::atomic<int> muxed {0};
        QVERIFY(p.onBuffers(pictures ? "vparse" : "aparse", "src", countBuffer, &muxed));
        QCOMPARE(gst_element_set_state(p.element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE,
                 false);
        // The silent input ends without having carried anything (a source that failed at once):
        // the muxer goes on with the other stream alone.
        GstElement *silent = gst_bin_get_by_name(GST_BIN(p.element), "silent");
        QVERIFY(silent);
        GstFlowReturn ended = GST_FLOW_ERROR;
        g_signal_emit_by_name(silent, "end-of-stream", &ended);
        gst_object_unref(silent);
        QCOMPARE(ended, GST_FLOW_OK);
        QVERIFY(QTest::qWaitFor([&] { return RecordingElements::holdsFragment(path); }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return muxed.load() > 30; }, 20000));
        const int muxedBeforeEnd = muxed.load();
        QString error;
        QVERIFY2(p.endAndWait(&error), qPrintable(error));

        // Everything that reached the muxer is in the file.
        const RecordingProbe::Movie movie = RecordingProbe::probe(path);
        const int kept = pictures ? movie.video.frames : movie.audio.frames;
        qInfo().noquote() << muxedBeforeEnd << "frames muxed before the end," << muxed.load()
                          << "in all," << kept << "kept:" << RecordingProbe::describe(movie);
        QVERIFY2(movie.readable, qPrintable(RecordingProbe::describe(movie)));
        QCOMPARE(movie.hasVideo, pictures);
        QCOMPARE(movie.hasAudio, sound);
        QCOMPARE(kept, muxed.load());
    }

    // A recording that failed is ended by the window through the file it was writing. Another
    // session's recording (a new camera's, while the old one still finishes its file) goes on.
    void finishingOneFileLeavesTheOthers()
    {
        QTemporaryDir dir;
        const QString failed = dir.filePath(QStringLiteral("failed.mp4"));
        const QString running = dir.filePath(QStringLiteral("running.mp4"));
        // As Qt records: the muxer inside the encoding bin, the file sink after it.
        const QString description = QStringLiteral(
            "videotestsrc is-live=true pattern=ball ! %1 ! ( name=recording videoconvert ! "
            "x264enc tune=zerolatency ! h264parse ! %2 ) ! filesink location=\"%3\"");
        const QString muxer = QLatin1String(RecordingElements::muxerName());
        Pipeline a(launch(description.arg(QLatin1String(videoCaps), muxer, failed)));
        Pipeline b(launch(description.arg(QLatin1String(videoCaps), muxer, running)));
        QVERIFY(a.element && b.element);
        for (GstElement *pipeline : {a.element, b.element})
            QVERIFY(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
        QVERIFY(QTest::qWaitFor([&] { return RecordingElements::holdsFragment(failed); }, 20000));
        QVERIFY(QTest::qWaitFor([&] { return RecordingElements::holdsFragment(running); }, 20000));

        // Nobody writes this one: nothing to end.
        QVERIFY(RecordingElements::finishOpenFile(dir.filePath(QStringLiteral("other.mp4")), 5000));
        QVERIFY(RecordingElements::finishOpenFile(failed, 20000));
        QString error;
        QVERIFY2(a.waitForEnd(&error, 20), qPrintable(error));

        // The other one is still being written, fragment after fragment.
        const qint64 sizeThen = QFileInfo(running).size();
        QVERIFY2(
            QTest::qWaitFor([&] { return QFileInfo(running).size() > sizeThen + 1000; }, 20000),
            "the other recording was ended too");
        QCOMPARE(b.postedError(), QString());
        QVERIFY2(b.endAndWait(&error), qPrintable(error));
        for (const QString &path : {failed, running}) {
            const RecordingProbe::Movie movie = RecordingProbe::probe(path);
            QVERIFY2(movie.readable && movie.hasVideo && movie.video.frames > 0,
                     qPrintable(path + QLatin1Char(' ') + RecordingProbe::describe(movie)));
        }
    }

    // Qt links a capsfilter to a new input of the encoding bin, links the camera's tee to it,
    // starts the capsfilter and brings the bin to PLAYING afterwards. Pictures and sound that
    // arrive in between (here made certain by waiting at both steps) must not stop the
    // sources: the live view goes on and the movie gets both streams.
    void dataBeforeBranchRunsKeepsSourcesGoing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("movie.mp4"));
        Pipeline p(launch(QStringLiteral("videotestsrc is-live=true pattern=ball ! %1 ! "
                                         "tee name=vt ! queue ! fakesink name=preview "
                                         "audiotestsrc is-live=true ! %2 ! "
                                         "tee name=at ! queue ! fakesink")
                              .arg(QLatin1String(videoCaps), QLatin1String(audioCaps))));
        QVERIFY(p.element);
        std::atomic<int> previewFrames {0};
        QVERIFY(p.onBuffers("preview", "sink", countBuffer, &previewFrames));
        QCOMPARE(gst_element_set_state(p.element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE,
                 false);
        QVERIFY(QTest::qWaitFor([&] { return previewFrames.load() >= 10; }, 20000));
        const QString linked = linkRecordingAsQtDoes(p.element, path, 300);
        QVERIFY2(linked.isEmpty(), qPrintable(linked));
        // What reaches the running branch.
        std::atomic<int> pictures {0};
        std::atomic<int> sounds {0}; // of 1024 samples, about 0.9 of an MP3 frame
        QVERIFY(p.onInputBuffers("encoder", "video_", countBuffer, &pictures));
        QVERIFY(p.onInputBuffers("encoder", "audio_", countBuffer, &sounds));

        const int before = previewFrames.load();
        QVERIFY2(QTest::qWaitFor([&] { return previewFrames.load() >= before + 45; }, 20000),
                 "the camera's source stopped: the live view stands still");
        QVERIFY2(QTest::qWaitFor([&] { return pictures.load() >= 30; }, 20000),
                 "no pictures reach the recording");
        QVERIFY2(QTest::qWaitFor([&] { return sounds.load() >= 40; }, 20000),
                 "the microphone's source stopped: no sound reaches the recording");
        QVERIFY(QTest::qWaitFor([&] { return RecordingElements::holdsFragment(path); }, 20000));
        QCOMPARE(p.postedError(), QString());
        const int picturesBeforeEnd = pictures.load();
        const int soundsBeforeEnd = sounds.load();
        QString error;
        QVERIFY2(p.endAndWait(&error), qPrintable(error));

        // Every picture and every sample that reached the running branch: its sound buffers of
        // 1024 samples fill MP3 frames of 1152.
        const RecordingProbe::Movie movie = RecordingProbe::probe(path);
        const int soundFrames = soundsBeforeEnd * 1024 / 1152;
        qInfo().noquote() << picturesBeforeEnd << "pictures and" << soundsBeforeEnd
                          << "sound buffers reached the branch:" << RecordingProbe::describe(movie);
        QVERIFY2(movie.readable && movie.hasVideo && movie.hasAudio,
                 qPrintable(RecordingProbe::describe(movie)));
        QVERIFY2(movie.video.frames >= picturesBeforeEnd && movie.audio.frames >= soundFrames,
                 qPrintable(RecordingProbe::describe(movie)));
    }

    void cutMovieEndsAtWholeBoxes_data()
    {
        QTest::addColumn<QByteArray>("cutIn"); // the box the file ends in
        QTest::addColumn<int>("nth"); // which of that kind (0: the first)
        QTest::addColumn<int>("into"); // bytes of it that reached the disk; < 0: from its end
        QTest::addColumn<bool>("plays"); // afterwards

        QTest::newRow("a fragment's header") << QByteArray("moof") << 2 << -8 << true;
        QTest::newRow("a fragment's header, before its size")
            << QByteArray("moof") << 2 << 5 << true;
        QTest::newRow("a fragment's samples") << QByteArray("mdat") << 2 << 200 << true;
        QTest::newRow("between two fragments") << QByteArray("moof") << 2 << 0 << true;
        QTest::newRow("the movie header: no movie") << QByteArray("moov") << 0 << 100 << false;
    }

    // A full disk stops the writing anywhere; a file that ends inside a fragment's header is
    // refused whole by players, however much was written before it.
    void cutMovieEndsAtWholeBoxes()
    {
        QFETCH(QByteArray, cutIn);
        QFETCH(int, nth);
        QFETCH(int, into);
        QFETCH(bool, plays);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("movie.mp4"));
        Pipeline p(
            launch(QStringLiteral("videotestsrc num-buffers=60 pattern=ball ! %1 ! "
                                  "x264enc tune=zerolatency ! h264parse ! %2 name=mux ! "
                                  "filesink location=\"%3\" "
                                  "audiotestsrc num-buffers=90 ! %4 ! audioconvert ! "
                                  "lamemp3enc ! mpegaudioparse ! mux.")
                       .arg(QLatin1String(videoCaps), QLatin1String(RecordingElements::muxerName()),
                            path, QLatin1String(audioCaps))));
        QVERIFY(p.element);
        QCOMPARE(gst_element_set_state(p.element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE,
                 false);
        // The sources end by themselves after their buffers.
        QString error;
        QVERIFY2(p.waitForEnd(&error, 60), qPrintable(error));
        QFile whole(path);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray data = whole.readAll();
        whole.close();

        qint64 cutAt = -1;
        int seen = 0;
        QStringList layout;
        for (const Box &box : topBoxes(data)) {
            if (cutAt < 0 && box.type == cutIn && seen++ == nth)
                cutAt = box.offset + (into < 0 ? box.size + into : into);
            layout << QString::fromLatin1(box.type) + QLatin1Char('@')
                    + QString::number(box.offset);
        }
        QVERIFY2(cutAt > 0, qPrintable(layout.join(QLatin1Char(' '))));
        const QString cut = dir.filePath(QStringLiteral("cut.mp4"));
        QFile out(cut);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(data.left(cutAt));
        out.close();

        QVERIFY(RecordingElements::endAtWholeBoxes(cut));
        QVERIFY(QFileInfo(cut).size() <= cutAt);
        if (plays) {
            const RecordingProbe::Movie movie = RecordingProbe::probe(cut);
            QVERIFY2(RecordingProbe::playableH264(movie),
                     qPrintable(RecordingProbe::describe(movie)));
            QVERIFY2(movie.video.frames > 0, qPrintable(RecordingProbe::describe(movie)));
        } else {
            QVERIFY(!RecordingElements::holdsFragment(cut)); // the window removes it
        }
    }

    void failedFileKeepsSourcesGoing()
    {
        // The disk is full from the first write (/dev/full): the branch fails while linked, and
        // Qt unlinks it only when its main thread has handled the error.
        Pipeline p(launch(QStringLiteral("videotestsrc is-live=true pattern=ball ! %1 ! "
                                         "tee name=vt ! queue ! fakesink name=preview "
                                         "audiotestsrc is-live=true name=mic ! %2 ! "
                                         "tee name=at allow-not-linked=true")
                              .arg(QLatin1String(videoCaps), QLatin1String(audioCaps))));
        QVERIFY(p.element);
        std::atomic<int> previewFrames {0};
        std::atomic<int> sounds {0};
        QVERIFY(p.onBuffers("preview", "sink", countBuffer, &previewFrames));
        QVERIFY(p.onBuffers("mic", "src", countBuffer, &sounds));
        QCOMPARE(gst_element_set_state(p.element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE,
                 false);
        QVERIFY(QTest::qWaitFor([&] { return previewFrames.load() >= 10; }, 20000));
        const QString linked = linkRecordingAsQtDoes(p.element, QStringLiteral("/dev/full"), 50);
        QVERIFY2(linked.isEmpty(), qPrintable(linked));
        QVERIFY(QTest::qWaitFor([&] { return !p.postedError().isEmpty(); }, 20000));
        // Qt's main thread is busy for a moment before it unlinks the failed branch.
        QTest::qWait(1000);
        const int framesBefore = previewFrames.load();
        const int soundsBefore = sounds.load();
        QVERIFY2(QTest::qWaitFor([&] { return previewFrames.load() >= framesBefore + 15; }, 10000),
                 "the camera's source stopped");
        QVERIFY2(QTest::qWaitFor([&] { return sounds.load() >= soundsBefore + 15; }, 10000),
                 "the microphone's source stopped");
    }

    void lateLiveViewCostsTheMovieNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("movie.mp4"));
        // A camera's JPEG pictures decoded before the tee, as in Qt's camera bin.
        Pipeline p(launch(QStringLiteral("videotestsrc is-live=true pattern=ball ! %1 ! jpegenc ! "
                                         "jpegdec name=decoder ! videoconvert ! tee name=vt ! "
                                         "queue ! fakesink name=preview sync=true qos=true "
                                         "max-lateness=20000000 signal-handoffs=true "
                                         "audiotestsrc is-live=true ! %2 ! "
                                         "tee name=at ! queue ! fakesink")
                              .arg(QLatin1String(videoCaps), QLatin1String(audioCaps))));
        QVERIFY(p.element);
        GstElement *preview = gst_bin_get_by_name(GST_BIN(p.element), "preview");
        g_signal_connect(preview, "handoff", G_CALLBACK(slowShow), nullptr);
        gst_object_unref(preview);
        Counts counts;
        QVERIFY(p.onBuffers("decoder", "sink", countDelivered, &counts));
        std::atomic<int> lateReports {0};
        GstElement *decoder = gst_bin_get_by_name(GST_BIN(p.element), "decoder");
        GstPad *decoded = gst_element_get_static_pad(decoder, "src");
        gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, countQos, &lateReports,
                          nullptr);
        gst_object_unref(decoded);
        gst_object_unref(decoder);
        QCOMPARE(gst_element_set_state(p.element, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE,
                 false);
        // The live view is behind and has told the decoder so.
        QVERIFY2(QTest::qWaitFor([&] { return lateReports.load() >= 5; }, 20000),
                 "the live view reports no late pictures");
        const QString linked = linkRecordingAsQtDoes(p.element, path, 50);
        QVERIFY2(linked.isEmpty(), qPrintable(linked));
        QVERIFY(p.onBuffers("encoder", "video_0", countRecorded, &counts));

        QVERIFY(QTest::qWaitFor([&] { return counts.recorded.load() >= 90; }, 30000));
        const int delivered = counts.delivered.load();
        const int recorded = counts.recorded.load();
        qInfo() << "pictures delivered" << delivered << "recorded" << recorded;
        // Every picture the camera delivered since the recording ran (one may be on its way).
        QVERIFY2(recorded >= delivered - 1,
                 qPrintable(QStringLiteral("%1 of %2").arg(recorded).arg(delivered)));
        QString error;
        QVERIFY2(p.endAndWait(&error), qPrintable(error));
        QVERIFY(RecordingProbe::playableH264(RecordingProbe::probe(path)));
    }
};

QTEST_MAIN(TestRecordingMuxer)
#include "tst_recordingmuxer.moc"

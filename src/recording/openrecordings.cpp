/*
 * Keeps a list of the live muxers and uses it to end, continue or check the files they write.
 * Ending goes through endMuxers(): it picks muxers under the list's mutex, sends the end of stream
 * and waits until a pad probe on each muxer's output has seen it pass. That blocks the caller, so
 * a background finish runs it on a worker thread, and a camera's error runs it in the thread that
 * posts the error. The hook for such errors is installed when the first muxer is added. Background
 * finishes have a map of their own, which belongs to the GUI thread.
 */
#include "openrecordings.h"

#include "gsttracinghook.h"
#include "padsthroughbins.h"
#include "recordingelements.h"
#include "recordingparts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>

#include <memory>

namespace RecordingElements {

#ifndef Q_OS_WIN
namespace {

// Guards liveMuxers and also the MuxerFile attached to each muxer. It is not recursive: code that
// runs with it held must not call fileSyncer() or addOpenRecording().
QMutex muxersMutex;
QList<GstElement *> liveMuxers;

void watchCameraErrors(); // below

// Weak-reference callback. The list holds bare pointers without a reference, so a muxer has to be
// taken out when it goes; the pointer is only compared here, not used.
void muxerGone(gpointer, GObject *object)
{
    QMutexLocker lock(&muxersMutex);
    liveMuxers.removeAll(reinterpret_cast<GstElement *>(object));
}

// Shared by the thread that waits and the streaming threads that run the probes; `pending` counts
// the muxers whose end has not been seen yet and is guarded by `mutex`.
struct EndWait
{
    QMutex mutex;
    QWaitCondition ended;
    int pending = 0;
};

GstPadProbeReturn endProbe(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_EOS)
        return GST_PAD_PROBE_OK;
    // Each probe owns a heap-allocated shared_ptr, so the EndWait lives as long as a probe can
    // still fire.
    auto &wait = **static_cast<std::shared_ptr<EndWait> *>(data);
    QMutexLocker lock(&wait.mutex);
    --wait.pending;
    wait.ended.wakeAll();
    return GST_PAD_PROBE_OK; // removed by finishOpenFile()
}

// Two empty paths do not match, so a muxer without a known file is not picked by accident.
// Relative and absolute spellings of one file do match.
bool samePath(const QString &a, const QString &b)
{
    return !a.isEmpty() && !b.isEmpty()
        && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

// The muxer writes `path`: through Qt's file sink, or as a part of its own (recordingparts.h).
bool writes(GstElement *muxer, const QString &path)
{
    // A part of the muxer's own takes precedence; the sink's location is asked for only when there
    // is none.
    const QString part = currentPart(muxer);
    return samePath(part.isEmpty() ? writtenFile(muxer) : part, path);
}

} // namespace

GstElement *fedElement(GstElement *muxer)
{
    GstPad *src = gst_element_get_static_pad(muxer, "src");
    GstPad *fed = src ? peerThroughBins(src) : nullptr;
    GstElement *sink = fed ? gst_pad_get_parent_element(fed) : nullptr;
    if (fed)
        gst_object_unref(fed);
    if (src)
        gst_object_unref(src);
    return sink;
}

QString writtenFile(GstElement *muxer)
{
    GstElement *sink = fedElement(muxer);
    QString location;
    // The property is looked up first because the fed element can be of a kind that has no
    // "location", or has one of another type.
    GParamSpec *property
        = sink ? g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "location") : nullptr;
    if (property && property->value_type == G_TYPE_STRING) {
        gchar *value = nullptr;
        g_object_get(sink, "location", &value, nullptr);
        location = QString::fromLocal8Bit(value);
        g_free(value);
    }
    if (sink)
        gst_object_unref(sink);
    return location;
}

namespace {

struct MuxerFile
{
    // Becomes true only once a path was found, so asking before the sink is linked is not final:
    // the next call looks again.
    bool looked = false; // the file sink was looked for
    std::unique_ptr<FileSyncer> syncer;
};
const GQuark fileQuark = g_quark_from_static_string("tarnovex-muxer-file");

} // namespace

FileSyncer *fileSyncer(GstElement *muxer)
{
    QMutexLocker lock(&muxersMutex);
    auto *file = static_cast<MuxerFile *>(g_object_get_qdata(G_OBJECT(muxer), fileQuark));
    if (!file) {
        file = new MuxerFile;
        // The destroy callback ties the MuxerFile, and the syncer in it, to the muxer's lifetime.
        // Pointers handed out by fileSyncer() are therefore not to be kept beyond the muxer.
        g_object_set_qdata_full(G_OBJECT(muxer), fileQuark, file,
                                [](gpointer data) { delete static_cast<MuxerFile *>(data); });
    }
    if (!file->looked) {
        const QString path = writtenFile(muxer);
        file->looked = !path.isEmpty();
        if (file->looked)
            file->syncer = std::make_unique<FileSyncer>(path);
    }
    return file->syncer.get();
}

void addOpenRecording(GstElement *muxer)
{
    watchCameraErrors();
    {
        QMutexLocker lock(&muxersMutex);
        liveMuxers.append(muxer);
    }
    g_object_weak_ref(G_OBJECT(muxer), muxerGone, nullptr);
}
#endif

QStringList slowDiskFiles()
{
    QStringList files;
#ifndef Q_OS_WIN
    QMutexLocker lock(&muxersMutex);
    for (GstElement *muxer : std::as_const(liveMuxers)) {
        // Reads the attached data directly, not through fileSyncer(), which would lock the held
        // mutex again and deadlock. A muxer whose syncer was not made yet is passed over here.
        const auto *file = static_cast<MuxerFile *>(g_object_get_qdata(G_OBJECT(muxer), fileQuark));
        if (file && file->syncer
            && (file->syncer->pendingMs() > slowSyncMs || file->syncer->failed()))
            files << file->syncer->path();
        const QString part = slowPart(muxer);
        if (!part.isEmpty())
            files << part;
    }
#endif
    return files;
}

namespace {
std::atomic<bool> partSwitchEnabled {true};
}

void setPartSwitchEnabled(bool enabled)
{
    partSwitchEnabled = enabled;
}

bool continueInNextFile(const QString &path, const QString &nextPath)
{
    if (!partSwitchEnabled)
        return false;
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    Q_UNUSED(nextPath);
    return false;
#else
    GstElement *found = nullptr;
    {
        // Takes a reference under the lock and uses the muxer after releasing it, so the switch
        // does not hold up other users of the list. With several matches the first one wins.
        QMutexLocker lock(&muxersMutex);
        for (GstElement *muxer : std::as_const(liveMuxers)) {
            if (!found && GST_STATE(muxer) == GST_STATE_PLAYING && writes(muxer, path))
                found = GST_ELEMENT(gst_object_ref(muxer));
        }
    }
    const bool switching = found && switchToNextPart(found, nextPath);
    if (found)
        gst_object_unref(found);
    return switching;
#endif
}

#ifndef Q_OS_WIN
namespace {

// Ends the live muxers `which` picks that still write: sends the end of stream into each
// one's bin and waits, at most `timeoutMs`, until every one has written its end.
bool endMuxers(const std::function<bool(GstElement *)> &which, int timeoutMs)
{
    QList<GstElement *> muxers;
    {
        // `which` is called with muxersMutex held and must not lock it. The muxers picked are
        // referenced, as the wait below runs without the lock.
        QMutexLocker lock(&muxersMutex);
        for (GstElement *muxer : std::as_const(liveMuxers)) {
            if (GST_STATE(muxer) != GST_STATE_PLAYING)
                continue;
            // One that cannot write any more has nothing to end.
            GstPad *src = gst_element_get_static_pad(muxer, "src");
            // Flow values below GST_FLOW_OK, such as flushing, not linked, end of stream or error,
            // mean that data no longer gets through, and waiting for an end would only use up the
            // timeout.
            const bool writing = src && GST_PAD_LAST_FLOW_RETURN(src) >= GST_FLOW_OK;
            if (src)
                gst_object_unref(src);
            if (writing && which(muxer))
                muxers.append(GST_ELEMENT(gst_object_ref(muxer)));
        }
    }
    // Nothing to end counts as success, so a path that no playing muxer writes gives true at once.
    if (muxers.isEmpty())
        return true;
    auto wait = std::make_shared<EndWait>();
    // The full count is set before the first event is sent, since a probe may fire while later
    // muxers are still being handled.
    wait->pending = int(muxers.size());
    QList<std::pair<GstPad *, gulong>> probes;
    for (GstElement *muxer : std::as_const(muxers)) {
        GstPad *src = gst_element_get_static_pad(muxer, "src");
        if (!src) {
            QMutexLocker lock(&wait->mutex);
            --wait->pending;
            continue;
        }
        // The probe has to be in place before the event is sent, or a quick end of stream would
        // pass unseen.
        const gulong probe = gst_pad_add_probe(
            src, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, endProbe, new std::shared_ptr<EndWait>(wait),
            [](gpointer data) { delete static_cast<std::shared_ptr<EndWait> *>(data); });
        probes.append({src, probe});
        // The bin passes the end of stream on to all its inputs (the microphone's too, which
        // has not ended); a second one on an input that has ended already is ignored.
        auto *bin = GST_ELEMENT(gst_object_get_parent(GST_OBJECT(muxer)));
        gst_element_send_event(bin ? bin : muxer, gst_event_new_eos());
        if (bin)
            gst_object_unref(bin);
    }
    bool allEnded;
    {
        QMutexLocker lock(&wait->mutex);
        // One deadline covers all the wakeups, so several muxers share `timeoutMs` instead of each
        // getting it anew.
        QDeadlineTimer deadline(timeoutMs);
        while (wait->pending > 0 && wait->ended.wait(&wait->mutex, deadline)) { }
        allEnded = wait->pending <= 0;
    }
    // Removing a probe also frees its shared_ptr. The pad references taken above were kept until
    // now for this.
    for (const auto &[pad, probe] : std::as_const(probes)) {
        gst_pad_remove_probe(pad, probe);
        gst_object_unref(pad);
    }
    for (GstElement *muxer : std::as_const(muxers))
        gst_object_unref(muxer);
    if (!allEnded)
        qWarning() << "Recording: a movie file could not be ended in time";
    return allEnded;
}

// The outermost bin (the pipeline) holding `element`; a new reference.
GstElement *topLevel(GstElement *element)
{
    // Climbs one parent at a time, holding a reference to the current object until the next one is
    // held.
    GstObject *top = GST_OBJECT(gst_object_ref(element));
    while (GstObject *parent = gst_object_get_parent(top)) {
        gst_object_unref(top);
        top = parent;
    }
    return GST_ELEMENT(top);
}

// A source of pictures (a camera), by what its output carries.
bool isPictureSource(GstElement *element)
{
    if (!GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SOURCE))
        return false;
    bool picture = false;
    GstIterator *pads = gst_element_iterate_src_pads(element);
    GValue item = G_VALUE_INIT;
    // Looks at the caps currently set on each source pad; a pad that has none yet does not count.
    // The first video or image pad ends the search.
    while (!picture && gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        GstCaps *caps = gst_pad_get_current_caps(GST_PAD(g_value_get_object(&item)));
        if (caps && gst_caps_get_size(caps) > 0) {
            const char *name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
            picture = g_str_has_prefix(name, "video/") || g_str_has_prefix(name, "image/");
        }
        if (caps)
            gst_caps_unref(caps);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    return picture;
}

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// GStreamer's tracing hook before an element posts a message: a camera's error, in its own
// streaming thread, first ends the recordings of its pipeline.
void beforeMessage(GstTracer *, GstClockTime, GstElement *element, GstMessage *message)
{
    // On the GUI thread the wait would block the interface, so errors posted there go on without
    // it.
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR || onGuiThread()
        || !isPictureSource(element))
        return;
    GstElement *pipeline = topLevel(element);
    endMuxers(
        [pipeline](GstElement *muxer) {
            // Only the addresses are compared, so the reference can be dropped first; the one held
            // on `pipeline` keeps that address from being reused.
            GstElement *top = topLevel(muxer);
            gst_object_unref(top);
            return top == pipeline;
        },
        finishOnCameraErrorMs);
    gst_object_unref(pipeline);
}

void watchCameraErrors()
{
    // A static local is initialised once, even with several threads arriving together, so later
    // muxers do not install the hook again.
    static const bool installed = installTracingHook(
        "TarnovexCameraErrorWatch", "element-post-message-pre", G_CALLBACK(beforeMessage));
    Q_UNUSED(installed);
}

} // namespace
#endif

bool finishOpenFile(const QString &path, int timeoutMs)
{
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    Q_UNUSED(timeoutMs);
    return true;
#else
    return endMuxers([&path](GstElement *muxer) { return writes(muxer, path); }, timeoutMs);
#endif
}

namespace {

// A background finish of one file, owned by the GUI thread: the callers waiting for it.
struct BackgroundFinish
{
    // The QPointer turns null when its context is destroyed, which is how a caller that has gone
    // is left out.
    QList<std::pair<QPointer<QObject>, std::function<void(bool)>>> waiting;
};
QHash<QString, BackgroundFinish *> backgroundFinishes; // by absolute path, GUI thread only

QString finishKey(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

void finishOpenFileInBackground(const QString &path, int timeoutMs, QObject *context,
                                const std::function<void(bool ended)> &done)
{
    const QString key = finishKey(path);
    // A later caller joins the running finish, and its own `timeoutMs` has no effect: the first
    // caller's applies.
    if (BackgroundFinish *running = backgroundFinishes.value(key)) {
        running->waiting.append({QPointer<QObject>(context), done});
        return;
    }
    auto *finish = new BackgroundFinish;
    finish->waiting.append({QPointer<QObject>(context), done});
    backgroundFinishes.insert(key, finish);
    // Shared by the worker, which writes the result, and the finished() handler, which reads it,
    // so it outlives whichever lets go first.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    QThread *worker
        = QThread::create([path, timeoutMs, ended] { *ended = finishOpenFile(path, timeoutMs); });
    worker->setObjectName(QStringLiteral("movie finish"));
    // The thread object lives on the GUI thread: its finished() reaches it queued.
    QObject::connect(worker, &QThread::finished, worker, [worker, key, ended] {
        // Taken out of the map before the callbacks run, so a callback that asks for the same file
        // again starts a new finish instead of joining this one.
        BackgroundFinish *finish = backgroundFinishes.take(key);
        worker->deleteLater();
        if (!finish)
            return;
        for (const auto &[context, callback] : std::as_const(finish->waiting)) {
            if (context && callback)
                callback(*ended);
        }
        delete finish;
    });
    worker->start();
}

bool waitForBackgroundFinishes(int timeoutMs)
{
    // Not an event loop of its own: an application that quits meanwhile would end that at once.
    const QDeadlineTimer deadline(timeoutMs);
    QTimer tick; // wakes the wait to look again
    tick.start(10);
    // Handling events is also what delivers the queued finished() that empties the map. A callback
    // may start another finish meanwhile, and that one is waited for too, within the same
    // deadline.
    while (!backgroundFinishes.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return backgroundFinishes.isEmpty();
}

} // namespace RecordingElements

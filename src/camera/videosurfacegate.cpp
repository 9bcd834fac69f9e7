#include "videosurfacegate.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>

#ifndef Q_OS_WIN
#include "gsttracinghook.h"

#include <gst/gst.h>

#include <atomic>
#endif

namespace VideoSurfaceGate {

#ifndef Q_OS_WIN
namespace {

std::atomic<GThread *> guardedThread {nullptr}; // the thread a Guard lives on, or none

QMutex heldLock;
bool holding = false; // under heldLock
struct Waiting
{
    GstPad *pad; // a reference of its own
    gulong probe;
};
QList<Waiting> parked; // under heldLock: taken by the GUI thread while holding

// GUI thread: the data held at the pad goes on.
void release(const Waiting &waiting)
{
    gst_pad_remove_probe(waiting.pad, waiting.probe);
    gst_object_unref(waiting.pad);
}

// GUI thread, from its event loop.
void admit(const Waiting &waiting)
{
    {
        QMutexLocker locker(&heldLock);
        if (holding) {
            parked << waiting;
            return;
        }
    }
    release(waiting);
}

// On the sink's streaming thread: the first data blocks here until the GUI thread takes the
// gate's call (once per probe; the probe goes with that call).
GstPadProbeReturn holdAtInput(GstPad *pad, GstPadProbeInfo *info, gpointer data)
{
    auto *asked = static_cast<std::atomic<bool> *>(data);
    if (!asked->exchange(true)) {
        const Waiting waiting {GST_PAD(gst_object_ref(pad)), info->id};
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiting] { admit(waiting); }, Qt::QueuedConnection);
    }
    return GST_PAD_PROBE_OK; // stays blocked until the probe is removed (or the pad flushes)
}

// GStreamer's tracing hook for every new element: Qt makes its video sink without a factory.
void elementNew(GstTracer *, GstClockTime, GstElement *element)
{
    if (guardedThread.load() != g_thread_self()
        || qstrcmp(G_OBJECT_TYPE_NAME(element), "QGstVideoRendererSink") != 0)
        return;
    GstPad *input = gst_element_get_static_pad(element, "sink");
    if (!input)
        return;
    gst_pad_add_probe(
        input, GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM),
        holdAtInput, new std::atomic<bool>(false),
        [](gpointer data) { delete static_cast<std::atomic<bool> *>(data); });
    gst_object_unref(input);
}

bool watching()
{
    static const bool installed
        = installTracingHook("TarnovexVideoSurfaceGate", "element-new", G_CALLBACK(elementNew));
    return installed;
}

} // namespace

Guard::Guard()
{
    if (watching())
        guardedThread = g_thread_self();
}

Guard::~Guard()
{
    guardedThread = nullptr;
}

void hold()
{
    QMutexLocker locker(&heldLock);
    holding = true;
}

void open()
{
    QList<Waiting> waiting;
    {
        QMutexLocker locker(&heldLock);
        holding = false;
        waiting.swap(parked);
    }
    for (const Waiting &w : std::as_const(waiting))
        release(w);
}
#else
Guard::Guard() = default;
Guard::~Guard() = default;
void hold() { }
void open() { }
#endif

void openWithEventLoop(QObject *context)
{
    QTimer::singleShot(0, context, [] { open(); });
}

} // namespace VideoSurfaceGate

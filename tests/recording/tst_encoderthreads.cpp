/*
 * Checks that an encoder's worker threads get a higher nice value than the thread feeding them,
 * first with plain threads, then in a running GStreamer pipeline. Both tests list the process's
 * thread ids, let new threads appear, and compare nice values with the test thread's own. The
 * setup has to come first, because the pipeline names an element it registers.
 */
#include "encoderthreads.h"
#include "recordingelements.h"

#include <QtTest>

#include <gst/gst.h>

#include <atomic>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// The kernel's thread id, not the pthread handle: thread lists and nice values go by this number.
int currentThreadId()
{
    return int(syscall(SYS_gettid));
}

// A thread that waits until told to end, optionally under a name of its own.
class WaitingThread
{
public:
    explicit WaitingThread(const char *name = nullptr)
        : thread([this, name] {
            // Naming comes before the id is published, so a constructed object already bears its
            // name. Without one, a Linux thread inherits its creator's name.
            if (name)
                pthread_setname_np(pthread_self(), name);
            id = currentThreadId();
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        })
    {
        // Zero means not started yet; waiting here ensures that a thread list taken afterwards
        // contains this thread.
        while (!id)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~WaitingThread()
    {
        done = true;
        thread.join();
    }
    std::atomic<int> id {0};

private:
    std::atomic<bool> done {false};
    // Declared last, so that `id` and `done` are initialised before the thread starts using them.
    std::thread thread;
};

struct StreamingThread
{
    std::atomic<int> id {0};
    std::atomic<int> nice {0};
    std::atomic<int> buffers {0};
};

// Runs on whichever thread delivers the buffer, so nice value 0 here asks about that thread. The
// count goes up last: whoever sees it raised also sees the id and nice value.
GstPadProbeReturn noteStreamingThread(GstPad *, GstPadProbeInfo *, gpointer data)
{
    auto *streaming = static_cast<StreamingThread *>(data);
    streaming->id = currentThreadId();
    streaming->nice = EncoderThreads::niceOf(0);
    ++streaming->buffers;
    return GST_PAD_PROBE_OK;
}

} // namespace

class TestEncoderThreads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void threadsMadeSinceAreLowered();
    void encoderWorkersRunBelowItsStreamingThread();
};

void TestEncoderThreads::initTestCase()
{
    gst_init(nullptr, nullptr);
    QVERIFY(RecordingElements::registerElements());
    // Linux nice values end at 19; a larger sum would be clamped and the exact comparisons below
    // could not hold.
    if (EncoderThreads::niceOf(0) + EncoderThreads::lowerBy > 19)
        QSKIP("the test runs at a nice value that leaves no room below it");
}

// Only threads made after the snapshot with the caller's name are lowered; the caller and a
// thread of another name keep their priority.
void TestEncoderThreads::threadsMadeSinceAreLowered()
{
    const int own = EncoderThreads::niceOf(0);
    const WaitingThread older;
    const QList<int> before = EncoderThreads::threadIds();
    QVERIFY(before.contains(currentThreadId()));
    QVERIFY(before.contains(older.id));
    const WaitingThread made;
    const WaitingThread other("other-work");
    QCOMPARE(EncoderThreads::lowerThreadsMadeSince(before, 3), 1);
    QCOMPARE(EncoderThreads::niceOf(made.id), own + 3);
    QCOMPARE(EncoderThreads::niceOf(other.id), own);
    QCOMPARE(EncoderThreads::niceOf(older.id), own);
    QCOMPARE(EncoderThreads::niceOf(0), own);
    // Already lowered: nothing to do again.
    QCOMPARE(EncoderThreads::lowerThreadsMadeSince(before, 3), 0);
}

// The program's encoder with two slice threads: x264's workers run lowered, the streaming
// thread that feeds it (one of GStreamer's pooled threads) keeps its priority.
void TestEncoderThreads::encoderWorkersRunBelowItsStreamingThread()
{
    const int own = EncoderThreads::niceOf(0);
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(
        "videotestsrc num-buffers=60 ! video/x-raw,format=I420,width=640,height=360,"
        "framerate=30/1 ! tarnovexh264enc name=encoder threads=2 ! fakesink name=sink",
        &error);
    QVERIFY2(pipeline && !error, error ? error->message : "no pipeline");
    StreamingThread streaming;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, noteStreamingThread, &streaming, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    // Taken before PLAYING, which starts the streaming thread and the encoder's work.
    const QList<int> before = EncoderThreads::threadIds();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    QTRY_VERIFY_WITH_TIMEOUT(streaming.buffers >= 5, 30000);

    QList<int> lowered;
    for (int id : EncoderThreads::threadIds()) {
        if (!before.contains(id) && EncoderThreads::niceOf(id) == own + EncoderThreads::lowerBy)
            lowered << id;
    }
    const int streamingId = streaming.id;
    const int streamingNice = streaming.nice;
    GstBus *bus = gst_element_get_bus(pipeline);
    // Null after 60 s without either message, which then counts as not ended.
    GstMessage *end = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    // Stops the streaming thread, so the probe no longer writes into the local `streaming`.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);

    // Checked after the teardown, since a failing QVERIFY returns at once.
    QVERIFY(ended);
    QVERIFY2(!lowered.isEmpty(), "no thread of the encoder runs lowered");
    QVERIFY(!lowered.contains(streamingId));
    QCOMPARE(streamingNice, own);
}

QTEST_GUILESS_MAIN(TestEncoderThreads)
#include "tst_encoderthreads.moc"

#include "microphonesourceguard.h"

#include "soundcapturetimes.h"

#ifndef Q_OS_WIN
#include <gst/audio/gstaudiosrc.h>
#include <gst/gst.h>

#include <QDebug>
#include <QMutex>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace RecordingElements {

namespace {

std::atomic<quint64> lostCount {0};
QMutex lastErrorMutex;
QString lastError;

GstElementClass *sourceClass = nullptr; // pulsesrc's class, held for the process
gboolean (*parentPostMessage)(GstElement *, GstMessage *) = nullptr;
guint (*parentRead)(GstAudioSrc *, gpointer, guint, GstClockTime *) = nullptr;
guint (*parentDelay)(GstAudioSrc *) = nullptr;
void (*parentReset)(GstAudioSrc *) = nullptr;
GstStateChangeReturn (*parentChangeState)(GstElement *, GstStateChange) = nullptr;

// pulsesrc's ring buffer holds 200 ms by default: a streaming thread held up longer than that
// on a busy machine (a recording starting, the sanitizer build) loses sound, as a capture
// overrun. Two seconds of 48 kHz stereo are 384 kB; the latency stays that of one segment.
constexpr gint64 ringBufferUs = 2000000;

constexpr auto lostPoll = std::chrono::milliseconds(20);

// What one pulsesrc went through; lives as long as the element.
struct SourceState
{
    std::atomic<bool> lost {false};
    std::atomic<bool> resetAsked {false};
    std::atomic<bool> lossCounted {false}; // told as a lost microphone
    // On the element's ring-buffer thread: the segment being read, and the stamps so far.
    guint segmentBytesRead = 0;
    std::unique_ptr<SoundCaptureTimes> captureTimes;
    std::atomic<bool> restartTimes {false};
};

const GQuark stateQuark = g_quark_from_static_string("tarnovex-microphone-source");

SourceState *stateOf(GstElement *element)
{
    // Called from the element's own threads and the main thread: set once under the lock.
    GST_OBJECT_LOCK(element);
    auto *state = static_cast<SourceState *>(g_object_get_qdata(G_OBJECT(element), stateQuark));
    if (!state) {
        state = new SourceState;
        g_object_set_qdata_full(G_OBJECT(element), stateQuark, state,
                                [](gpointer data) { delete static_cast<SourceState *>(data); });
    }
    GST_OBJECT_UNLOCK(element);
    return state;
}

GstStateChangeReturn guardedChangeState(GstElement *element, GstStateChange transition)
{
    if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
        gint64 bufferTime = 0;
        g_object_get(element, "buffer-time", &bufferTime, nullptr);
        if (bufferTime < ringBufferUs)
            g_object_set(element, "buffer-time", ringBufferUs, nullptr);
    }
    return parentChangeState(element, transition);
}

gboolean guardedPostMessage(GstElement *element, GstMessage *message)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING) {
        // The ring buffer's overrun ("Can't record audio fast enough"): sound was lost.
        GError *error = nullptr;
        gst_message_parse_warning(message, &error, nullptr);
        qWarning() << "Recording: the microphone's sound was not read in time:"
                   << (error ? error->message : "");
        g_clear_error(&error);
    }
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
        return parentPostMessage(element, message);
    SourceState *state = stateOf(element);
    GError *error = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    const QString text = QString::fromUtf8(error ? error->message : "");
    // A flow error means the pipeline behind the source stopped taking sound (its session
    // being torn down, the camera gone): the microphone itself is still there.
    const bool downstreamStopped =
        error && error->domain == GST_STREAM_ERROR && error->code == GST_STREAM_ERROR_FAILED;
    g_clear_error(&error);
    g_free(debug);
    if (!state->lost.exchange(true)) {
        qWarning() << "Recording: the microphone's stream ended (" << text
                   << (downstreamStopped ? "; the pipeline stopped taking sound" : "")
                   << "); the recording goes on with silence";
    }
    if (!downstreamStopped && !state->lossCounted.exchange(true)) {
        {
            QMutexLocker lock(&lastErrorMutex);
            lastError = text;
        }
        lostCount.fetch_add(1, std::memory_order_relaxed);
    }
    gst_message_unref(message);
    return TRUE;
}

// Stamps each segment of sound by its capture time (soundcapturetimes.h): timed on the pipeline's
// clock as its end is read, with the stream's latency then (pulsesrc's delay); the ring buffer
// hands that stamp on instead of its own count.
void stampByCaptureTime(GstAudioSrc *source, SourceState *state, guint length, guint got,
                        GstClockTime *timestamp)
{
    // A cast without the type check: the audio library is not linked, the class is pulsesrc.
    GstAudioRingBuffer *ring = reinterpret_cast<GstAudioBaseSrc *>(source)->ringbuffer;
    if (!ring || !timestamp)
        return;
    const GstAudioRingBufferSpec &layout = ring->spec;
    const int bpf = GST_AUDIO_INFO_BPF(&layout.info);
    const int rate = GST_AUDIO_INFO_RATE(&layout.info);
    if (bpf <= 0 || rate <= 0 || layout.segsize <= 0)
        return;
    const guint segment = guint(layout.segsize);
    // A segment is read in one call or several; the first asks for all of it.
    if (length >= segment)
        state->segmentBytesRead = 0;
    state->segmentBytesRead += got;
    if (state->segmentBytesRead < segment)
        return;
    state->segmentBytesRead = 0;
    GstClock *clock = gst_element_get_clock(GST_ELEMENT(source));
    if (!clock)
        return;
    const guint pending = parentDelay(source); // frames captured, not read yet
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    if (!GST_CLOCK_TIME_IS_VALID(now))
        return;
    if (!state->captureTimes || state->restartTimes.exchange(false))
        state->captureTimes = std::make_unique<SoundCaptureTimes>(rate);
    *timestamp = state->captureTimes->place(segment / guint(bpf), now,
                                            gst_util_uint64_scale_int(pending, GST_SECOND, rate));
    if (const qint64 moved = state->captureTimes->lastMove())
        qDebug() << "Recording: the microphone's sound stamps moved by" << moved / 1000000.0
                 << "ms to its capture time";
}

// A lost stream fails every read at once: the ring buffer would go round at full speed and
// hand on what its segments held before. The read waits instead until the element is reset
// (its pipeline pauses or stops it).
guint guardedRead(GstAudioSrc *source, gpointer data, guint length, GstClockTime *timestamp)
{
    const guint got = parentRead(source, data, length, timestamp);
    SourceState *state = stateOf(GST_ELEMENT(source));
    if (got != guint(-1)) {
        stampByCaptureTime(source, state, length, got, timestamp);
        return got;
    }
    while (state->lost.load() && !state->resetAsked.exchange(false))
        std::this_thread::sleep_for(lostPoll);
    return got;
}

void guardedReset(GstAudioSrc *source)
{
    SourceState *state = stateOf(GST_ELEMENT(source));
    state->resetAsked.store(true);
    state->restartTimes.store(true);
    parentReset(source);
}

} // namespace

bool guardMicrophoneSources()
{
    static const bool guarded = [] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        GstElementFactory *factory = gst_element_factory_find("pulsesrc");
        if (!factory)
            return false;
        GstPluginFeature *loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory));
        gst_object_unref(factory);
        if (!loaded)
            return false;
        const GType type = gst_element_factory_get_element_type(GST_ELEMENT_FACTORY(loaded));
        gst_object_unref(loaded);
        const GType audioSource = g_type_from_name("GstAudioSrc");
        if (!type || !audioSource || !g_type_is_a(type, audioSource))
            return false;
        sourceClass = GST_ELEMENT_CLASS(g_type_class_ref(type));
        auto *audioClass = reinterpret_cast<GstAudioSrcClass *>(sourceClass);
        parentPostMessage = sourceClass->post_message;
        parentRead = audioClass->read;
        parentReset = audioClass->reset;
        parentDelay = audioClass->delay;
        parentChangeState = sourceClass->change_state;
        if (!parentPostMessage || !parentRead || !parentReset || !parentChangeState || !parentDelay)
            return false;
        sourceClass->post_message = guardedPostMessage;
        sourceClass->change_state = guardedChangeState;
        audioClass->read = guardedRead;
        audioClass->reset = guardedReset;
        return true;
    }();
    return guarded;
}

quint64 microphonesLost()
{
    return lostCount.load(std::memory_order_relaxed);
}

QString lastMicrophoneError()
{
    QMutexLocker lock(&lastErrorMutex);
    return lastError;
}

} // namespace RecordingElements
#endif

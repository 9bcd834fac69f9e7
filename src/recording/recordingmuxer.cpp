#include "recordingmuxer.h"

#include "elementsubtype.h"
#include "mp4boxes.h"
#include "openrecordings.h"
#include "recordingbranchguards.h"
#include "recordingelements.h"
#include "recordingparts.h"

#include <QDebug>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <cstring>

#ifndef Q_OS_WIN
namespace RecordingElements {

namespace {

Subtype muxerSubtype;

// What each input of a muxer has carried: the first and the last presentation times.
struct Span
{
    GstClockTime first = GST_CLOCK_TIME_NONE;
    GstClockTime end = 0;
};
struct MuxerSpans
{
    QMutex mutex;
    QHash<GstPad *, Span> pads;
    QHash<quint32, quint64> firstDecodeTime; // track id -> its first fragment's decode time
    // The longest input: each track of the file starts at zero.
    GstClockTime longest()
    {
        QMutexLocker lock(&mutex);
        GstClockTime result = 0;
        for (const Span &span : std::as_const(pads)) {
            if (GST_CLOCK_TIME_IS_VALID(span.first) && span.end > span.first)
                result = std::max(result, span.end - span.first);
        }
        return result;
    }
};
const GQuark spansQuark = g_quark_from_static_string("tarnovex-muxer-spans");

MuxerSpans *spansOf(GstElement *muxer)
{
    return static_cast<MuxerSpans *>(g_object_get_qdata(G_OBJECT(muxer), spansQuark));
}

// The buffer's bytes, writable or not, for the box functions.
class MappedBuffer
{
public:
    MappedBuffer(GstBuffer *buffer, GstMapFlags flags)
        : buffer(buffer)
    {
        mapped = gst_buffer_map(buffer, &map, flags);
    }
    ~MappedBuffer()
    {
        if (mapped)
            gst_buffer_unmap(buffer, &map);
    }
    MappedBuffer(const MappedBuffer &) = delete;
    MappedBuffer &operator=(const MappedBuffer &) = delete;
    bool isMapped() const { return mapped; }
    quint8 *data() const { return map.data; }
    std::size_t size() const { return map.size; }

private:
    GstBuffer *buffer;
    GstMapInfo map {};
    bool mapped = false;
};

// mp4mux gives a fragmented movie the length of its inputs' running time (mehd), counted from
// the start of the camera's pipeline rather than from the start of the recording: a movie
// recorded a minute after the camera started would claim to be a minute longer than it is,
// and players show and seek by that. The movie header gets the length of its longest track.
void fixMovieLength(GstBuffer *buffer, GstClockTime length)
{
    const MappedBuffer bytes(buffer, GST_MAP_READWRITE);
    if (bytes.isMapped())
        Mp4Boxes::setMovieLength(bytes.data(), bytes.size(), length);
}

// A track whose input ended, or never started, before it carried anything has no sample
// description (and, for sound, no time scale) in the movie header: players refuse the whole
// file for it ("invalid STSD entries 0", "Invalid mdhd time scale 0"). Such a track becomes
// a free box, so the file holds the streams that were recorded and plays.
void blankEmptyTracks(GstBuffer *buffer)
{
    const MappedBuffer bytes(buffer, GST_MAP_READWRITE);
    if (bytes.isMapped())
        Mp4Boxes::blankEmptyTracks(bytes.data(), bytes.size());
}

// Notes each track's first fragment decode time (tfdt), where the track starts in the file.
void noteFragment(GstBuffer *buffer, MuxerSpans &spans)
{
    const MappedBuffer bytes(buffer, GST_MAP_READ);
    if (!bytes.isMapped())
        return;
    const auto times = Mp4Boxes::fragmentDecodeTimes(bytes.data(), bytes.size());
    QMutexLocker lock(&spans.mutex);
    for (const auto &[track, time] : times) {
        if (!spans.firstDecodeTime.contains(track))
            spans.firstDecodeTime.insert(track, time);
    }
}

// The index at the end of a fragmented movie (mfra) gives each fragment's time. mp4mux
// writes those as running times of the camera's pipeline while the fragments themselves
// (tfdt) start at zero; players that read the index then take a movie recorded a while after
// the camera started for that much longer. Each track's entries are moved back to where its
// fragments start.
void fixFragmentIndex(GstBuffer *buffer, MuxerSpans &spans)
{
    QHash<quint32, quint64> starts;
    {
        QMutexLocker lock(&spans.mutex);
        starts = spans.firstDecodeTime;
    }
    const MappedBuffer bytes(buffer, GST_MAP_READWRITE);
    if (bytes.isMapped())
        Mp4Boxes::moveFragmentIndex(bytes.data(), bytes.size(), starts);
}

// Qt's file sink keeps up to 64 KB in memory (seconds of a quiet picture) and writes it only
// when that is full: a crash would lose whole fragments that are complete. Unbuffered, each
// fragment reaches the kernel as the muxer hands it out (the muxer holds a fragment until it
// is complete, then pushes its header and samples at once), so a crash loses at most the
// fragment being made. The mode is taken when the sink opens its file; a smaller buffer also
// holds for a sink that is open already.
void unbufferFileSink(GstElement *muxer)
{
    GstElement *sink = fedElement(muxer);
    if (sink && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "buffer-mode")
        && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "buffer-size")) {
        gst_util_set_object_arg(G_OBJECT(sink), "buffer-mode", "unbuffered");
        g_object_set(sink, "buffer-size", guint(1), nullptr);
    }
    if (sink)
        gst_object_unref(sink);
}

constexpr int endSyncTimeoutMs = 10000; // a stop waits at most this long for the disk

// Tells the application, once for each stretch, that the file's disk does not keep up.
void reportSlowDisk(GstElement *muxer, const FileSyncer &syncer)
{
    static const GQuark reportedQuark = g_quark_from_static_string("tarnovex-disk-slow-reported");
    const qint64 pending = syncer.pendingMs();
    const bool slow = pending > slowSyncMs || syncer.failed();
    const bool reported = g_object_get_qdata(G_OBJECT(muxer), reportedQuark) != nullptr;
    g_object_set_qdata(G_OBJECT(muxer), reportedQuark, GINT_TO_POINTER(slow ? 1 : 0));
    if (!slow || reported)
        return;
    qWarning() << "Recording: the disk does not keep up with" << syncer.path();
    GstStructure *details = gst_structure_new("tarnovex-disk-slow", "location", G_TYPE_STRING,
                                              syncer.path().toLocal8Bit().constData(), "pending-ms",
                                              G_TYPE_UINT64, guint64(pending), "failed",
                                              G_TYPE_BOOLEAN, gboolean(syncer.failed()), nullptr);
    gst_element_post_message(muxer, gst_message_new_element(GST_OBJECT(muxer), details));
}

// The end of the movie (its last fragment, the index and the rewritten header are written
// when the end of stream leaves the muxer) is put on the disk before the end of stream
// reaches the file sink: Qt's recorder says it has stopped only after that.
void syncAtEnd(GstElement *muxer)
{
    FileSyncer *syncer = fileSyncer(muxer);
    if (!syncer)
        return;
    if (!syncer->syncNow(endSyncTimeoutMs)) {
        qWarning() << "Recording: the end of" << syncer->path() << "is not on the disk yet";
        reportSlowDisk(muxer, *syncer);
    }
}

// What leaves the muxer: fragments, whose writing the file's syncer follows, the movie header
// and the fragment index, which are mended, and the end of stream.
GstPadProbeReturn muxerOutputProbe(GstPad *pad, GstPadProbeInfo *info, gpointer)
{
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        if (event && GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
            if (GstElement *muxer = GST_ELEMENT(gst_pad_get_parent(pad))) {
                syncAtEnd(muxer);
                gst_object_unref(muxer);
            }
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    GstElement *muxer = GST_ELEMENT(gst_pad_get_parent(pad));
    if (!muxer)
        return GST_PAD_PROBE_OK;
    if (FileSyncer *syncer = fileSyncer(muxer)) {
        syncer->noteWritten();
        reportSlowDisk(muxer, *syncer);
    }
    guint8 head[8];
    const bool boxStart = gst_buffer_extract(buffer, 0, head, sizeof head) == sizeof head;
    const bool moof = boxStart && memcmp(head + 4, "moof", 4) == 0;
    const bool moov = boxStart && memcmp(head + 4, "moov", 4) == 0;
    const bool mfra = boxStart && memcmp(head + 4, "mfra", 4) == 0;
    MuxerSpans *spans = spansOf(muxer);
    if (moof || moov || mfra) {
        buffer = gst_buffer_make_writable(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    if (moof && spans) {
        noteFragment(buffer, *spans);
    } else if (moov) {
        blankEmptyTracks(buffer);
        if (spans)
            fixMovieLength(buffer, spans->longest());
    } else if (mfra && spans) {
        fixFragmentIndex(buffer, *spans);
    }
    gst_object_unref(muxer);
    return GST_PAD_PROBE_OK;
}

void muxerConstructed(GObject *object)
{
    addOpenRecording(GST_ELEMENT(object));
    g_object_set_qdata_full(object, spansQuark, new MuxerSpans,
                            [](gpointer data) { delete static_cast<MuxerSpans *>(data); });
    if (muxerSubtype.parentClass->constructed)
        muxerSubtype.parentClass->constructed(object);
    g_object_set(object, "fragment-duration", guint(fragmentDuration()), nullptr);
    // Each live input may run up to 3 s ahead of the others before it blocks: a late first
    // picture from the encoder (a loaded machine, x264's look-ahead) then holds up neither the
    // sound nor the live view. The muxer never writes its header without a stream that has
    // not ended, however long it waits.
    g_object_set(object, "latency", guint64(3 * GST_SECOND), nullptr);
    if (GstPad *src = gst_element_get_static_pad(GST_ELEMENT(object), "src")) {
        gst_pad_add_probe(
            src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            muxerOutputProbe, nullptr, nullptr);
        gst_object_unref(src);
    }
    addPartSwitch(GST_ELEMENT(object));
}

// Once the file cannot be written any more (disk full), the muxer would hand the failure
// back up its inputs to the camera and the microphone, whose sources would stop for good:
// no live picture and no next recording. Its inputs take and drop data instead; the
// failure has been reported as an error already.
GstPadChainFunction parentMuxerChain = nullptr;
GstFlowReturn muxerChain(GstPad *pad, GstObject *parent, GstBuffer *buffer)
{
    // A fragmented file needs a presentation time on every sample, and the muxer fails the
    // whole recording on one without (seen now and then on the first audio frame): take
    // the decoding time, or leave such a sample out.
    if (!GST_BUFFER_PTS_IS_VALID(buffer)) {
        if (!GST_BUFFER_DTS_IS_VALID(buffer)) {
            gst_buffer_unref(buffer);
            return GST_FLOW_OK;
        }
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer);
    }
    if (MuxerSpans *spans = spansOf(GST_ELEMENT(parent))) {
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        const GstClockTime end
            = pts + (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
        QMutexLocker lock(&spans->mutex);
        Span &span = spans->pads[pad];
        if (!GST_CLOCK_TIME_IS_VALID(span.first) || pts < span.first)
            span.first = pts;
        span.end = std::max(span.end, end);
    }
    const GstFlowReturn result = parentMuxerChain(pad, parent, buffer);
    return result < GST_FLOW_EOS ? GST_FLOW_OK : result;
}

GstElementClass *parentElementClass = nullptr;
GstPad *muxerRequestNewPad(GstElement *element, GstPadTemplate *templ, const gchar *name,
                           const GstCaps *caps)
{
    guardBinInputs(element);
    GstPad *pad = parentElementClass->request_new_pad(element, templ, name, caps);
    if (pad && GST_PAD_CHAINFUNC(pad)) {
        if (!parentMuxerChain)
            parentMuxerChain = GST_PAD_CHAINFUNC(pad);
        gst_pad_set_chain_function(pad, muxerChain);
    }
    return pad;
}

// Qt links the file sink before it starts the recording's elements.
GstStateChangeReturn muxerChangeState(GstElement *element, GstStateChange transition)
{
    if (transition == GST_STATE_CHANGE_NULL_TO_READY
        || transition == GST_STATE_CHANGE_READY_TO_PAUSED)
        unbufferFileSink(element);
    return parentElementClass->change_state(element, transition);
}

void muxerClassInit(gpointer klass, gpointer)
{
    muxerSubtype.parentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    parentElementClass = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->constructed = muxerConstructed;
    GST_ELEMENT_CLASS(klass)->request_new_pad = muxerRequestNewPad;
    GST_ELEMENT_CLASS(klass)->change_state = muxerChangeState;
    gst_element_class_set_static_metadata(
        GST_ELEMENT_CLASS(klass), "Tarnovex MP4 muxer", "Codec/Muxer",
        "MP4 written in fragments, each handed to the system when complete", "Tarnovex");
}

} // namespace

GType muxerType()
{
    static const GType type
        = registerSubtype("mp4mux", "TarnovexMp4Mux", muxerClassInit, muxerSubtype);
    return type;
}

} // namespace RecordingElements
#endif

#include "recordingelements.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QWaitCondition>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

#ifndef Q_OS_WIN
#include <gst/gst.h>
#endif

namespace RecordingElements {

namespace {

QMutex settingsMutex;
EncoderSettings currentSettings;
bool ownElementsEnabled = true;

#ifndef Q_OS_WIN

constexpr int rankAboveStock = GST_RANK_PRIMARY + 64;

// The parent types are only known at run time (x264enc and mp4mux come from plugins), so
// the subtypes are registered by hand with the parents' class and instance sizes.
struct Subtype
{
    GType parent = 0;
    GObjectClass *parentClass = nullptr;
};
Subtype encoderType;
Subtype muxerType;
GstPadQueryFunction parentSinkQuery = nullptr;

GstCaps *encoderInputCaps()
{
    static GstCaps *caps = gst_caps_from_string("video/x-raw, format=(string)I420");
    return caps;
}

// The encoder's sink pad answers as x264enc does, narrowed to 4:2:0, so encodebin puts a
// converter in front of it for any other input.
gboolean encoderSinkQuery(GstPad *pad, GstObject *parent, GstQuery *query)
{
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_CAPS: {
        GstCaps *filter = nullptr;
        gst_query_parse_caps(query, &filter);
        GstCaps *narrowed = filter ? gst_caps_intersect(filter, encoderInputCaps())
                                   : gst_caps_ref(encoderInputCaps());
        GstQuery *inner = gst_query_new_caps(narrowed);
        const gboolean answered = parentSinkQuery(pad, parent, inner);
        if (answered) {
            GstCaps *result = nullptr;
            gst_query_parse_caps_result(inner, &result);
            GstCaps *allowed
                = result ? gst_caps_intersect(result, encoderInputCaps()) : gst_caps_new_empty();
            gst_query_set_caps_result(query, allowed);
            gst_caps_unref(allowed);
        }
        gst_query_unref(inner);
        gst_caps_unref(narrowed);
        return answered;
    }
    case GST_QUERY_ACCEPT_CAPS: {
        GstCaps *caps = nullptr;
        gst_query_parse_accept_caps(query, &caps);
        if (!caps || !gst_caps_can_intersect(caps, encoderInputCaps())) {
            gst_query_set_accept_caps_result(query, FALSE);
            return TRUE;
        }
        return parentSinkQuery(pad, parent, query);
    }
    default:
        return parentSinkQuery(pad, parent, query);
    }
}

void encoderConstructed(GObject *object)
{
    if (encoderType.parentClass->constructed)
        encoderType.parentClass->constructed(object);
    const EncoderSettings settings = encoderSettings();
    if (settings.creationDelayMs > 0)
        g_usleep(gulong(settings.creationDelayMs) * 1000);
    gst_util_set_object_arg(object, "speed-preset", settings.speedPreset.toUtf8().constData());
    gst_util_set_object_arg(object, "tune",
                            settings.tune.isEmpty() ? "0" : settings.tune.toUtf8().constData());
    if (GstPad *sink = gst_element_get_static_pad(GST_ELEMENT(object), "sink")) {
        if (!parentSinkQuery)
            parentSinkQuery = GST_PAD_QUERYFUNC(sink);
        gst_pad_set_query_function(sink, encoderSinkQuery);
        gst_object_unref(sink);
    }
}

void encoderClassInit(gpointer klass, gpointer)
{
    encoderType.parentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->constructed = encoderConstructed;
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Tarnovex H.264 encoder",
                                          "Codec/Encoder/Video",
                                          "x264 set up for live capture, 4:2:0 input", "Tarnovex");
}

// The muxers alive, for finishOpenFiles().
QMutex muxersMutex;
QList<GstElement *> liveMuxers;

void muxerGone(gpointer, GObject *object)
{
    QMutexLocker lock(&muxersMutex);
    liveMuxers.removeAll(reinterpret_cast<GstElement *>(object));
}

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
    auto &wait = **static_cast<std::shared_ptr<EndWait> *>(data);
    QMutexLocker lock(&wait.mutex);
    --wait.pending;
    wait.ended.wakeAll();
    return GST_PAD_PROBE_OK; // removed by finishOpenFiles()
}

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
    QHash<quint32, guint64> firstDecodeTime; // track id -> its first fragment's decode time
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

quint32 readBe32(const guint8 *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

void writeBe32(guint8 *p, quint32 v)
{
    p[0] = guint8(v >> 24);
    p[1] = guint8(v >> 16);
    p[2] = guint8(v >> 8);
    p[3] = guint8(v);
}

// The first box of `type` among the boxes in [begin, end), or null.
guint8 *findBox(guint8 *begin, guint8 *end, const char *type)
{
    while (end - begin >= 8) {
        const quint32 size = readBe32(begin);
        if (size < 8 || size > quint32(end - begin))
            return nullptr;
        if (memcmp(begin + 4, type, 4) == 0)
            return begin;
        begin += size;
    }
    return nullptr;
}

// mp4mux gives a fragmented movie the length of its inputs' running time (mehd), counted from
// the start of the camera's pipeline rather than from the start of the recording: a movie
// recorded a minute after the camera started would claim to be a minute longer than it is,
// and players show and seek by that. The movie header gets the length of its longest track.
void fixMovieLength(GstBuffer *buffer, GstClockTime length)
{
    GstMapInfo map;
    if (!length || !gst_buffer_map(buffer, &map, GST_MAP_READWRITE))
        return;
    guint8 *end = map.data + map.size;
    guint8 *moov = findBox(map.data, end, "moov");
    guint8 *mvhd = moov ? findBox(moov + 8, moov + readBe32(moov), "mvhd") : nullptr;
    guint8 *mvex = moov ? findBox(moov + 8, moov + readBe32(moov), "mvex") : nullptr;
    guint8 *mehd = mvex ? findBox(mvex + 8, mvex + readBe32(mvex), "mehd") : nullptr;
    if (mvhd && mehd) {
        const bool longMvhd = mvhd[8] == 1;
        const quint32 timescale = readBe32(mvhd + (longMvhd ? 28 : 20));
        const guint64 value = gst_util_uint64_scale_round(length, timescale, GST_SECOND);
        if (mehd[8] == 1 && readBe32(mehd) >= 20) {
            writeBe32(mehd + 12, quint32(value >> 32));
            writeBe32(mehd + 16, quint32(value));
        } else if (readBe32(mehd) >= 16) {
            writeBe32(mehd + 12, quint32(std::min<guint64>(value, 0xffffffffu)));
        }
    }
    gst_buffer_unmap(buffer, &map);
}

// A track whose input ended, or never started, before it carried anything has no sample
// description (and, for sound, no time scale) in the movie header: players refuse the whole
// file for it ("invalid STSD entries 0", "Invalid mdhd time scale 0"). Such a track becomes
// a free box, so the file holds the streams that were recorded and plays.
void blankEmptyTracks(GstBuffer *buffer)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE))
        return;
    guint8 *end = map.data + map.size;
    guint8 *moov = findBox(map.data, end, "moov");
    guint8 *moovEnd = moov ? moov + readBe32(moov) : nullptr;
    for (guint8 *trak = moov ? moov + 8 : nullptr; trak && (trak = findBox(trak, moovEnd, "trak"));
         trak += readBe32(trak)) {
        guint8 *trakEnd = trak + readBe32(trak);
        guint8 *mdia = findBox(trak + 8, trakEnd, "mdia");
        guint8 *mdiaEnd = mdia ? mdia + readBe32(mdia) : nullptr;
        guint8 *mdhd = mdia ? findBox(mdia + 8, mdiaEnd, "mdhd") : nullptr;
        guint8 *minf = mdia ? findBox(mdia + 8, mdiaEnd, "minf") : nullptr;
        guint8 *stbl = minf ? findBox(minf + 8, minf + readBe32(minf), "stbl") : nullptr;
        guint8 *stsd = stbl ? findBox(stbl + 8, stbl + readBe32(stbl), "stsd") : nullptr;
        bool empty = !mdhd || !stsd || readBe32(stsd) < 16 || readBe32(stsd + 12) == 0;
        if (mdhd) {
            const quint32 at = mdhd[8] == 1 ? 28 : 20;
            empty = empty || readBe32(mdhd) < at + 4 || readBe32(mdhd + at) == 0;
        }
        if (empty)
            memcpy(trak + 4, "free", 4);
    }
    gst_buffer_unmap(buffer, &map);
}

guint64 readBe64(const guint8 *p)
{
    return guint64(readBe32(p)) << 32 | readBe32(p + 4);
}

// Notes each track's first fragment decode time (tfdt), where the track starts in the file.
void noteFragment(GstBuffer *buffer, MuxerSpans &spans)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    auto *data = const_cast<guint8 *>(map.data);
    guint8 *end = data + map.size;
    if (readBe32(data) <= map.size) {
        guint8 *moofEnd = data + readBe32(data);
        for (guint8 *traf = data + 8; (traf = findBox(traf, moofEnd, "traf"));
             traf += readBe32(traf)) {
            guint8 *trafEnd = std::min(end, traf + readBe32(traf));
            guint8 *tfhd = findBox(traf + 8, trafEnd, "tfhd");
            guint8 *tfdt = findBox(traf + 8, trafEnd, "tfdt");
            if (!tfhd || !tfdt || readBe32(tfhd) < 16 || readBe32(tfdt) < 16)
                continue;
            const quint32 track = readBe32(tfhd + 12);
            const guint64 time
                = tfdt[8] == 1 && readBe32(tfdt) >= 20 ? readBe64(tfdt + 12) : readBe32(tfdt + 12);
            QMutexLocker lock(&spans.mutex);
            if (!spans.firstDecodeTime.contains(track))
                spans.firstDecodeTime.insert(track, time);
        }
    }
    gst_buffer_unmap(buffer, &map);
}

// The index at the end of a fragmented movie (mfra) gives each fragment's time. mp4mux
// writes those as running times of the camera's pipeline while the fragments themselves
// (tfdt) start at zero; players that read the index then take a movie recorded a while after
// the camera started for that much longer. Each track's entries are moved back to where its
// fragments start.
void fixFragmentIndex(GstBuffer *buffer, MuxerSpans &spans)
{
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE))
        return;
    guint8 *end = map.data + map.size;
    const quint32 mfraSize = readBe32(map.data);
    guint8 *mfraEnd = mfraSize <= map.size ? map.data + mfraSize : end;
    for (guint8 *tfra = map.data + 8; (tfra = findBox(tfra, mfraEnd, "tfra"));
         tfra += readBe32(tfra)) {
        const quint32 size = readBe32(tfra);
        if (size < 24)
            continue;
        const bool wide = tfra[8] == 1;
        const quint32 track = readBe32(tfra + 12);
        const quint32 lengths = readBe32(tfra + 16);
        const quint32 count = readBe32(tfra + 20);
        const int entrySize = (wide ? 16 : 8) + int((lengths >> 4) & 3) + 1
            + int((lengths >> 2) & 3) + 1 + int(lengths & 3) + 1;
        if (count == 0 || 24 + quint64(count) * entrySize > size)
            continue;
        guint64 start;
        {
            QMutexLocker lock(&spans.mutex);
            if (!spans.firstDecodeTime.contains(track))
                continue;
            start = spans.firstDecodeTime.value(track);
        }
        guint8 *entry = tfra + 24;
        const guint64 first = wide ? readBe64(entry) : readBe32(entry);
        if (first <= start)
            continue;
        const guint64 shift = first - start;
        for (quint32 i = 0; i < count; ++i, entry += entrySize) {
            const guint64 time = wide ? readBe64(entry) : readBe32(entry);
            const guint64 moved = time > shift ? time - shift : 0;
            if (wide) {
                writeBe32(entry, quint32(moved >> 32));
                writeBe32(entry + 4, quint32(moved));
            } else {
                writeBe32(entry, quint32(moved));
            }
        }
    }
    gst_buffer_unmap(buffer, &map);
}

// A file sink keeps up to 64 KB in memory, seconds of a quiet picture. Each fragment's header
// is marked "sync after": the sink writes what it holds and has the system put it on the
// disk, so every fragment before the current one survives a crash or a power cut.
GstPadProbeReturn fragmentSyncProbe(GstPad *pad, GstPadProbeInfo *info, gpointer)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    guint8 head[8];
    if (gst_buffer_extract(buffer, 0, head, sizeof head) != sizeof head)
        return GST_PAD_PROBE_OK;
    const bool moof = memcmp(head + 4, "moof", 4) == 0;
    const bool moov = memcmp(head + 4, "moov", 4) == 0;
    const bool mfra = memcmp(head + 4, "mfra", 4) == 0;
    if (!moof && !moov && !mfra)
        return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstElement *muxer = GST_ELEMENT(gst_pad_get_parent(pad));
    MuxerSpans *spans = muxer ? spansOf(muxer) : nullptr;
    if (moof) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_SYNC_AFTER);
        if (spans)
            noteFragment(buffer, *spans);
    } else if (moov) {
        blankEmptyTracks(buffer);
        if (spans)
            fixMovieLength(buffer, spans->longest());
    } else if (mfra && spans) {
        fixFragmentIndex(buffer, *spans);
    }
    if (muxer)
        gst_object_unref(muxer);
    return GST_PAD_PROBE_OK;
}

void muxerConstructed(GObject *object)
{
    {
        QMutexLocker lock(&muxersMutex);
        liveMuxers.append(GST_ELEMENT(object));
    }
    g_object_weak_ref(object, muxerGone, nullptr);
    g_object_set_qdata_full(object, spansQuark, new MuxerSpans,
                            [](gpointer data) { delete static_cast<MuxerSpans *>(data); });
    if (muxerType.parentClass->constructed)
        muxerType.parentClass->constructed(object);
    g_object_set(object, "fragment-duration", guint(fragmentDurationMs), nullptr);
    // Each live input may run up to 3 s ahead of the others before it blocks: a late first
    // picture from the encoder (a loaded machine, x264's look-ahead) then holds up neither the
    // sound nor the live view. The muxer never writes its header without a stream that has
    // not ended, however long it waits.
    g_object_set(object, "latency", guint64(3 * GST_SECOND), nullptr);
    if (GstPad *src = gst_element_get_static_pad(GST_ELEMENT(object), "src")) {
        gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, fragmentSyncProbe, nullptr, nullptr);
        gst_object_unref(src);
    }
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

// Qt links a capsfilter to a new input of the encoding bin, asks the camera's (or the
// microphone's) tee for a new output and links it to that capsfilter, then starts the
// capsfilter and only after that brings the bin to the pipeline's state. A picture or a sound
// that reaches the capsfilter or the bin in between is refused as flushing; the tee hands that
// back to the source, whose task then stops for good: no sound or no picture in the movie and
// a frozen live view, or nothing at all when the muxer waits for the silent input. What would
// be refused is dropped instead, at the tee's new output and at the capsfilter's output
// (sticky events stay pending and go with the first data the input takes).
bool inputRefuses(GstPad *input)
{
    if (GST_PAD_IS_FLUSHING(input) || GST_PAD_IS_EOS(input))
        return true;
    // A ghost input is active before the elements behind it are.
    GstElement *element = gst_pad_get_parent_element(input);
    if (!element)
        return false;
    const bool stopped = GST_STATE(element) < GST_STATE_PAUSED;
    gst_object_unref(element);
    return stopped;
}

GstPadProbeReturn dropWhen(bool refused, GstPadProbeInfo *info)
{
    if (!refused)
        return GST_PAD_PROBE_OK;
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        if (!event || !GST_EVENT_IS_STICKY(event) || GST_EVENT_TYPE(event) == GST_EVENT_EOS)
            return GST_PAD_PROBE_OK;
    }
    return GST_PAD_PROBE_DROP;
}

GstPadProbeReturn dropWhileInputRefuses(GstPad *, GstPadProbeInfo *info, gpointer input)
{
    return dropWhen(inputRefuses(static_cast<GstPad *>(input)), info);
}

GstPadProbeReturn dropWhilePeerRefuses(GstPad *output, GstPadProbeInfo *info, gpointer)
{
    GstPad *peer = gst_pad_get_peer(output);
    const bool refused = peer && inputRefuses(peer);
    if (peer)
        gst_object_unref(peer);
    return dropWhen(refused, info);
}

constexpr auto dataDownstream
    = GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST
                      | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM);

void teePadAdded(GstElement *, GstPad *pad, gpointer)
{
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SRC)
        gst_pad_add_probe(pad, dataDownstream, dropWhilePeerRefuses, nullptr, nullptr);
}

const GQuark teeGuardedQuark = g_quark_from_static_string("tarnovex-tee-outputs-guarded");

// The output that feeds `input`, seen through bins: into a bin whose ghost output it is, out of
// a bin whose ghost input feeds it. A new reference, or null.
GstPad *feedingOutput(GstPad *input)
{
    GstPad *pad = gst_pad_get_peer(input);
    for (int depth = 0; pad && depth < 16; ++depth) {
        if (GST_IS_GHOST_PAD(pad)) {
            GstPad *target = gst_ghost_pad_get_target(GST_GHOST_PAD(pad));
            gst_object_unref(pad);
            pad = target;
        } else if (GST_IS_PROXY_PAD(pad)) {
            GstProxyPad *ghost = gst_proxy_pad_get_internal(GST_PROXY_PAD(pad));
            gst_object_unref(pad);
            pad = ghost ? gst_pad_get_peer(GST_PAD(ghost)) : nullptr;
            if (ghost)
                gst_object_unref(ghost);
        } else {
            return pad;
        }
    }
    if (pad)
        gst_object_unref(pad);
    return nullptr;
}

// A tee's other outputs include the live view, whose sink reports every late picture upstream
// (quality of service). The decoder and converters before the tee then skip pictures, and the
// movie loses them with the live view: on a busy PC a quarter of a recording's frames. The
// elements between the source and each tee stop acting on those reports; the live view's sink
// still skips late pictures for itself.
void keepEveryPictureBefore(GstElement *tee)
{
    GstPad *input = gst_element_get_static_pad(tee, "sink");
    for (int depth = 0; input && depth < 32; ++depth) {
        GstPad *output = feedingOutput(input);
        gst_object_unref(input);
        input = nullptr;
        GstElement *element = output ? gst_pad_get_parent_element(output) : nullptr;
        if (output)
            gst_object_unref(output);
        if (!element)
            break;
        GParamSpec *qos = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "qos");
        if (qos && qos->value_type == G_TYPE_BOOLEAN && (qos->flags & G_PARAM_WRITABLE))
            g_object_set(element, "qos", FALSE, nullptr);
        if (element->numsinkpads == 1) {
            GST_OBJECT_LOCK(element);
            input = GST_PAD(gst_object_ref(element->sinkpads->data));
            GST_OBJECT_UNLOCK(element);
        }
        gst_object_unref(element);
    }
    if (input)
        gst_object_unref(input);
}

// The tees of the pipeline get the guard on every output they are asked for from now on, before
// it can be linked: the recording's output comes next. What feeds them keeps every picture.
void guardTeeOutputs(GstBin *pipeline)
{
    GstIterator *elements = gst_bin_iterate_elements(pipeline);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        auto *element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory *factory = gst_element_get_factory(element);
        if (factory && qstrcmp(GST_OBJECT_NAME(factory), "tee") == 0) {
            keepEveryPictureBefore(element);
            if (!g_object_get_qdata(G_OBJECT(element), teeGuardedQuark)) {
                g_object_set_qdata(G_OBJECT(element), teeGuardedQuark, GINT_TO_POINTER(1));
                g_signal_connect(element, "pad-added", G_CALLBACK(teePadAdded), nullptr);
            }
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
}

// The bin's input got its feeder, Qt's capsfilter, which the tee is linked to next.
void binInputLinked(GstPad *input, GstPad *peer, gpointer)
{
    if (GST_PAD_DIRECTION(input) != GST_PAD_SINK)
        return;
    gst_pad_add_probe(peer, dataDownstream, dropWhileInputRefuses, gst_object_ref(input),
                      gst_object_unref);
    GstElement *feeder = gst_pad_get_parent_element(peer);
    if (!feeder)
        return;
    if (GstObject *pipeline = gst_object_get_parent(GST_OBJECT(feeder))) {
        if (GST_IS_BIN(pipeline))
            guardTeeOutputs(GST_BIN(pipeline));
        gst_object_unref(pipeline);
    }
    gst_object_unref(feeder);
}

// Whatever fails inside the recording bin (its file cannot be written, it is being stopped, it
// has ended) stays inside it: its inputs take and drop the data. The bin reports its failure
// itself; handed back, the failure would reach the tees and stop the camera's and the
// microphone's sources for good, before Qt's main thread has even unlinked the branch.
// A refused format is the exception: nothing inside reports it, the source does.
GstFlowReturn keptInside(GstFlowReturn result)
{
    return result < GST_FLOW_OK && result != GST_FLOW_NOT_NEGOTIATED ? GST_FLOW_OK : result;
}

GstFlowReturn binInputChain(GstPad *pad, GstObject *parent, GstBuffer *buffer)
{
    return keptInside(gst_proxy_pad_chain_default(pad, parent, buffer));
}

GstFlowReturn binInputChainList(GstPad *pad, GstObject *parent, GstBufferList *list)
{
    return keptInside(gst_proxy_pad_chain_list_default(pad, parent, list));
}

void binPadAdded(GstElement *, GstPad *pad, gpointer)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SINK)
        return;
    if (GST_IS_GHOST_PAD(pad)) {
        gst_pad_set_chain_function(pad, binInputChain);
        gst_pad_set_chain_list_function(pad, binInputChainList);
    }
    g_signal_connect(pad, "linked", G_CALLBACK(binInputLinked), nullptr);
}

const GQuark guardedQuark = g_quark_from_static_string("tarnovex-bin-inputs-guarded");

// Watches the inputs the muxer's bin (Qt's encoding bin) gets from now on.
void guardBinInputs(GstElement *muxer)
{
    GstObject *bin = gst_object_get_parent(GST_OBJECT(muxer));
    if (!bin)
        return;
    if (GST_IS_BIN(bin) && !g_object_get_qdata(G_OBJECT(bin), guardedQuark)) {
        g_object_set_qdata(G_OBJECT(bin), guardedQuark, GINT_TO_POINTER(1));
        g_signal_connect(bin, "pad-added", G_CALLBACK(binPadAdded), nullptr);
    }
    gst_object_unref(bin);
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

void muxerClassInit(gpointer klass, gpointer)
{
    muxerType.parentClass = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
    parentElementClass = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
    G_OBJECT_CLASS(klass)->constructed = muxerConstructed;
    GST_ELEMENT_CLASS(klass)->request_new_pad = muxerRequestNewPad;
    gst_element_class_set_static_metadata(
        GST_ELEMENT_CLASS(klass), "Tarnovex MP4 muxer", "Codec/Muxer",
        "MP4 written in fragments, each on the disk before the next", "Tarnovex");
}

bool ownElementsEnabledNow()
{
    QMutexLocker lock(&settingsMutex);
    return ownElementsEnabled;
}

GType registerSubtype(const char *parentFactory, const char *typeName, GClassInitFunc classInit,
                      Subtype &subtype)
{
    GstElementFactory *factory = gst_element_factory_find(parentFactory);
    if (!factory)
        return 0;
    auto *loaded = GST_ELEMENT_FACTORY(gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)));
    gst_object_unref(factory);
    if (!loaded)
        return 0;
    subtype.parent = gst_element_factory_get_element_type(loaded);
    gst_object_unref(loaded);
    if (!subtype.parent)
        return 0;

    GTypeQuery query;
    g_type_query(subtype.parent, &query);
    GTypeInfo info = {};
    info.class_size = guint16(query.class_size);
    info.class_init = classInit;
    info.instance_size = guint16(query.instance_size);
    const GType type = g_type_register_static(subtype.parent, typeName, &info, GTypeFlags(0));
    // qtmux's per-format types find their format through this datum, also in subclasses.
    static const GQuark muxParams = g_quark_from_static_string("qt-mux-params");
    if (gpointer params = g_type_get_qdata(subtype.parent, muxParams))
        g_type_set_qdata(type, muxParams, params);
    return type;
}

#endif // Q_OS_WIN

} // namespace

bool registerElements()
{
#ifdef Q_OS_WIN
    return false;
#else
    static const bool registered = [] {
        if (!ownElementsEnabledNow())
            return false;
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        const GType encoder
            = registerSubtype("x264enc", "TarnovexH264Enc", encoderClassInit, encoderType);
        const GType muxer = registerSubtype("mp4mux", "TarnovexMp4Mux", muxerClassInit, muxerType);
        bool ok = true;
        if (!encoder || !gst_element_register(nullptr, encoderName(), rankAboveStock, encoder)) {
            qWarning() << "Recording: no x264enc; movies are encoded with Qt's default";
            ok = false;
        }
        if (!muxer || !gst_element_register(nullptr, muxerName(), rankAboveStock, muxer)) {
            qWarning() << "Recording: no mp4mux; movies are written with Qt's default muxer";
            ok = false;
        }
        return ok;
    }();
    return registered;
#endif
}

void setOwnElementsEnabled(bool enabled)
{
    QMutexLocker lock(&settingsMutex);
    ownElementsEnabled = enabled;
}

bool finishOpenFiles(int timeoutMs)
{
#ifdef Q_OS_WIN
    Q_UNUSED(timeoutMs);
    return true;
#else
    QList<GstElement *> muxers;
    {
        QMutexLocker lock(&muxersMutex);
        for (GstElement *muxer : std::as_const(liveMuxers)) {
            if (GST_STATE(muxer) != GST_STATE_PLAYING)
                continue;
            // One that cannot write any more has nothing to end.
            GstPad *src = gst_element_get_static_pad(muxer, "src");
            const bool writing = src && GST_PAD_LAST_FLOW_RETURN(src) >= GST_FLOW_OK;
            if (src)
                gst_object_unref(src);
            if (writing)
                muxers.append(GST_ELEMENT(gst_object_ref(muxer)));
        }
    }
    auto wait = std::make_shared<EndWait>();
    wait->pending = int(muxers.size());
    QList<std::pair<GstPad *, gulong>> probes;
    for (GstElement *muxer : std::as_const(muxers)) {
        GstPad *src = gst_element_get_static_pad(muxer, "src");
        if (!src) {
            QMutexLocker lock(&wait->mutex);
            --wait->pending;
            continue;
        }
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
        QDeadlineTimer deadline(timeoutMs);
        while (wait->pending > 0 && wait->ended.wait(&wait->mutex, deadline)) { }
        allEnded = wait->pending <= 0;
    }
    for (const auto &[pad, probe] : std::as_const(probes)) {
        gst_pad_remove_probe(pad, probe);
        gst_object_unref(pad);
    }
    for (GstElement *muxer : std::as_const(muxers))
        gst_object_unref(muxer);
    if (!allEnded)
        qWarning() << "Recording: a movie file could not be ended in time";
    return allEnded;
#endif
}

void setEncoderSettings(const EncoderSettings &settings)
{
    QMutexLocker lock(&settingsMutex);
    currentSettings = settings;
}

EncoderSettings encoderSettings()
{
    QMutexLocker lock(&settingsMutex);
    return currentSettings;
}

namespace {

struct BoxHead
{
    bool read = false; // at least a box's 8 header bytes were there
    QByteArray type;
    quint64 size = 0; // 0: to the end of the file; 1: a 64-bit size that was cut off
};

BoxHead readBoxHead(QFile &file, qint64 at)
{
    BoxHead box;
    if (!file.seek(at))
        return box;
    const QByteArray head = file.read(16);
    if (head.size() < 8)
        return box;
    const auto *p = reinterpret_cast<const uchar *>(head.constData());
    box.read = true;
    box.type = head.mid(4, 4);
    box.size = qFromBigEndian<quint32>(p);
    if (box.size == 1 && head.size() == 16)
        box.size = qFromBigEndian<quint64>(p + 8);
    return box;
}

} // namespace

bool holdsFragment(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    qint64 at = 0;
    bool afterMoof = false;
    while (size - at >= 8) {
        const BoxHead box = readBoxHead(file, at);
        if (!box.read)
            return false;
        // The samples of a fragment follow its header; those written before a failure
        // (a disk that filled up in the middle of them) play.
        if (afterMoof && box.type == "mdat")
            return size - at > 8;
        if (box.size < 8 || box.size > quint64(size - at))
            return false; // cut off before any samples
        afterMoof = box.type == "moof";
        at += qint64(box.size);
    }
    return false;
}

bool endAtWholeBoxes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 size = file.size();
    qint64 at = 0;
    while (size - at >= 8) {
        const BoxHead box = readBoxHead(file, at);
        if (!box.read)
            return false;
        if (box.size == 0)
            return true; // runs to the end of the file
        if (box.size == 1)
            break;
        if (box.size < 8)
            return false; // not laid out as boxes: left as it is
        if (box.size > quint64(size - at)) {
            if (box.type == "mdat")
                return true;
            break;
        }
        at += qint64(box.size);
    }
    return at == size || file.resize(at);
}

const char *encoderName()
{
    return "tarnovexh264enc";
}

const char *muxerName()
{
    return "tarnovexmp4mux";
}

} // namespace RecordingElements

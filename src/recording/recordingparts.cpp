#include "recordingparts.h"

#include "filesyncer.h"
#include "movierepair.h"
#include "mp4boxes.h"
#include "mp4fragmentedit.h"
#include "openrecordings.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>

#include <functional>
#include <memory>

#ifndef Q_OS_WIN
namespace RecordingElements {

namespace {

using Mp4FragmentEdit::Samples;

struct Fragment
{
    QByteArray moof;
    QByteArray payload;
    Samples samples;
};

// The handler of each track of a movie header (moov/trak/mdia/hdlr): "vide", "soun", ...
QHash<quint32, QByteArray> trackHandlers(const QByteArray &moov)
{
    QHash<quint32, QByteArray> handlers;
    auto *begin = reinterpret_cast<quint8 *>(const_cast<char *>(moov.constData()));
    quint8 *end = begin + moov.size();
    for (quint8 *trak = Mp4Boxes::findBox(begin + 8, end, "trak"); trak;
         trak = Mp4Boxes::findBox(trak + Mp4Boxes::readBe32(trak), end, "trak")) {
        quint8 *trakEnd = trak + Mp4Boxes::readBe32(trak);
        quint8 *tkhd = Mp4Boxes::findBox(trak + 8, trakEnd, "tkhd");
        quint8 *mdia = Mp4Boxes::findBox(trak + 8, trakEnd, "mdia");
        quint8 *hdlr
            = mdia ? Mp4Boxes::findBox(mdia + 8, mdia + Mp4Boxes::readBe32(mdia), "hdlr") : nullptr;
        if (!tkhd || !hdlr || Mp4Boxes::readBe32(hdlr) < 20 || Mp4Boxes::readBe32(tkhd) < 32)
            continue;
        const quint32 id = Mp4Boxes::readBe32(tkhd + (tkhd[8] == 1 ? 28 : 20));
        handlers.insert(id, QByteArray(reinterpret_cast<const char *>(hdlr + 16), 4));
    }
    return handlers;
}

// A whole fragment (header and sample box) as the muxer's output gives it.
Fragment fragmentOf(const QByteArray &whole, const QList<Mp4Boxes::TrackDefaults> &tracks)
{
    Fragment fragment;
    const int headerSize
        = int(Mp4Boxes::readBe32(reinterpret_cast<const quint8 *>(whole.constData())));
    fragment.moof = whole.left(headerSize);
    fragment.payload = whole.mid(headerSize + 8);
    Mp4FragmentEdit::readSamples(fragment.moof, &fragment.samples, tracks);
    return fragment;
}

// A part of the recording written here.
class Part
{
public:
    // `append`: the file has the recording's start already (Qt's sink wrote it).
    Part(const QString &path, bool append)
        : file(path)
        , syncer(path)
    {
        opened = file.open(append ? QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered
                                  : QIODevice::WriteOnly | QIODevice::Truncate
                                   | QIODevice::Unbuffered);
        rebased = !append;
    }
    bool write(const QByteArray &bytes)
    {
        if (!opened || file.write(bytes) != bytes.size()) {
            if (opened && failed)
                failed(file.fileName(), file.errorString());
            opened = false;
            return false;
        }
        syncer.noteWritten();
        return true;
    }
    bool writeFragment(Fragment fragment)
    {
        if (rebased
            && !Mp4FragmentEdit::moveBack(fragment.moof, shifts.value(fragment.samples.trackId),
                                          ++sequence))
            return false;
        return write(Mp4FragmentEdit::wholeFragment(fragment.moof, fragment.payload));
    }
    // Its length and index in place, on the disk.
    void finish()
    {
        file.close();
        // A part ended in place is on the disk already; otherwise what was written goes there.
        if (!MovieRepair::finishInPlace(file.fileName())) {
            qWarning() << "Recording: the part" << file.fileName() << "could not be ended; it is"
                       << "repaired at the next start";
            syncer.syncNow(10000);
        }
    }
    QString path() const { return file.fileName(); }

    QFile file;
    FileSyncer syncer;
    // Called once when the part cannot be written (a full disk): path, reason.
    std::function<void(const QString &, const QString &)> failed;
    QHash<quint32, quint64> shifts; // track -> where the part starts, track time scale
    bool rebased = false;
    bool opened = false;
    quint32 sequence = 0;
};

class PartSwitch
{
public:
    explicit PartSwitch(GstElement *muxer)
        : muxer(muxer)
    {
    }

    bool request(const QString &nextPath);
    QString currentPath();
    QString slowPart();
    // True: the buffer goes on to the file sink.
    bool passBuffer(GstBuffer *buffer);
    bool passEvent(GstEvent *event);

private:
    std::unique_ptr<Part> makePart(const QString &path, bool append);
    void startBox(const QByteArray &head, GstBuffer *buffer, gsize size);
    void fragmentDone();
    void place(Fragment fragment);
    void placeHeldSound(bool ending);
    void keyFrameRequest();

    GstElement *muxer;
    QMutex mutex;
    QString nextPath; // asked for, not begun
    bool own = false; // the muxer's output is written here
    // The box being read.
    quint64 remaining = 0;
    QByteArray boxType;
    bool boxWanted = false;
    QByteArray box;
    // The movie's start, repeated in every part.
    QByteArray ftyp;
    QByteArray moov;
    QHash<quint32, QByteArray> handlers;
    QList<Mp4Boxes::TrackDefaults> tracks; // what the fragments leave out (trex)
    QHash<quint32, quint32> timeScales;
    Fragment fragment; // being read
    std::unique_ptr<Part> current;
    std::unique_ptr<Part> next; // begun at the key frame, the sound not all switched yet
    quint64 switchTime = 0; // of the key frame, picture time scale
    quint32 pictureTrack = 0;
    QList<Fragment> heldSound;
};

// A part whose writing fails ends the recording as a failing file sink would: with an error
// on the bus, which Qt's recorder reports.
std::unique_ptr<Part> PartSwitch::makePart(const QString &path, bool append)
{
    auto part = std::make_unique<Part>(path, append);
    GstElement *element = muxer;
    part->failed = [element](const QString &file, const QString &reason) {
        qWarning() << "Recording: writing" << file << "failed:" << reason;
        const QByteArray text
            = QStringLiteral("Error while writing to file \"%1\".").arg(file).toLocal8Bit();
        GError *error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT,
                                            text.constData());
        gst_element_post_message(
            element,
            gst_message_new_error(GST_OBJECT(element), error, reason.toLocal8Bit().constData()));
        g_error_free(error);
    };
    if (!part->opened && part->failed)
        part->failed(path, part->file.errorString());
    return part;
}

bool PartSwitch::request(const QString &path)
{
    QMutexLocker lock(&mutex);
    if (!nextPath.isEmpty() || next || pictureTrack == 0)
        return false;
    nextPath = path;
    lock.unlock();
    keyFrameRequest();
    return true;
}

QString PartSwitch::currentPath()
{
    QMutexLocker lock(&mutex);
    if (!nextPath.isEmpty())
        return nextPath;
    if (next)
        return next->path();
    return current ? current->path() : QString();
}

// The part written here whose disk does not keep up. Never waits for the writing thread (which
// a slow disk holds): a part being written just then is looked at the next time.
QString PartSwitch::slowPart()
{
    if (!mutex.tryLock())
        return QString();
    QString slow;
    if (current && current->opened
        && (current->syncer.pendingMs() > slowSyncMs || current->syncer.failed()))
        slow = current->path();
    mutex.unlock();
    return slow;
}

// The encoder makes its next picture a key frame (x264enc takes the upstream request).
void PartSwitch::keyFrameRequest()
{
    GstIterator *pads = gst_element_iterate_sink_pads(muxer);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        auto *pad = GST_PAD(g_value_get_object(&item));
        GstCaps *caps = gst_pad_get_current_caps(pad);
        const bool picture = caps && gst_caps_get_size(caps)
            && g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video");
        if (caps)
            gst_caps_unref(caps);
        if (picture) {
            GstStructure *s = gst_structure_new(
                "GstForceKeyUnit", "running-time", GST_TYPE_CLOCK_TIME, GST_CLOCK_TIME_NONE,
                "all-headers", G_TYPE_BOOLEAN, TRUE, "count", G_TYPE_UINT, 0u, nullptr);
            gst_pad_push_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, s));
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
}

bool PartSwitch::passBuffer(GstBuffer *buffer)
{
    QMutexLocker lock(&mutex);
    const gsize size = gst_buffer_get_size(buffer);
    if (remaining == 0) {
        // A new box starts here.
        guint8 head[16];
        const gsize got = gst_buffer_extract(buffer, 0, head, sizeof head);
        if (got < 8)
            return !own;
        startBox(QByteArray(reinterpret_cast<const char *>(head), int(got)), buffer, size);
    } else {
        const gsize taken = std::min<quint64>(remaining, size);
        remaining -= taken;
        if (boxWanted && boxType == "mdat") {
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                fragment.payload.append(reinterpret_cast<const char *>(map.data), int(taken));
                gst_buffer_unmap(buffer, &map);
            }
        }
        if (remaining == 0 && boxType == "mdat" && boxWanted)
            fragmentDone();
    }
    return !own;
}

void PartSwitch::startBox(const QByteArray &head, GstBuffer *buffer, gsize size)
{
    const auto *p = reinterpret_cast<const quint8 *>(head.constData());
    quint64 boxSize = Mp4Boxes::readBe32(p);
    int headerSize = 8;
    if (boxSize == 1 && head.size() >= 16) {
        boxSize = Mp4Boxes::readBe64(p + 8);
        headerSize = 16;
    }
    boxType = head.mid(4, 4);
    if (boxSize < quint64(headerSize))
        boxSize = size; // to the end: take what comes as this box
    remaining = boxSize > size ? boxSize - size : 0;
    // Whole boxes of the movie's start and the fragments' headers are kept; the samples of a
    // fragment only while its parts are written here (or about to be).
    const bool keepWhole = boxType == "ftyp" || boxType == "moov" || boxType == "moof";
    boxWanted = keepWhole || (boxType == "mdat" && (own || !nextPath.isEmpty()));
    QByteArray bytes;
    if (keepWhole || boxWanted) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            bytes = QByteArray(reinterpret_cast<const char *>(map.data), int(map.size));
            gst_buffer_unmap(buffer, &map);
        }
    }
    if (boxType == "ftyp" && ftyp.isEmpty()) {
        ftyp = bytes;
    } else if (boxType == "moov" && moov.isEmpty()) {
        moov = bytes;
        handlers = trackHandlers(moov);
        tracks = Mp4Boxes::movieTracks(reinterpret_cast<const quint8 *>(moov.constData()),
                                       std::size_t(moov.size()));
        for (const Mp4Boxes::TrackDefaults &track : std::as_const(tracks))
            timeScales.insert(track.trackId, track.timeScale);
        for (auto it = handlers.cbegin(); it != handlers.cend(); ++it) {
            if (it.value() == "vide")
                pictureTrack = it.key();
        }
    } else if (boxType == "moof") {
        // Once a part is asked for, the output is written here from a fragment's start on:
        // Qt's sink wrote the first part up to here, it is continued here.
        if (!own && !nextPath.isEmpty()) {
            own = true;
            current = makePart(writtenFile(muxer), true);
        }
        fragment = Fragment();
        fragment.moof = bytes;
    } else if (boxType == "mdat" && boxWanted) {
        fragment.payload = bytes.mid(headerSize);
        if (remaining == 0)
            fragmentDone();
    }
}

// A fragment of the muxer's output is whole: where it goes.
void PartSwitch::fragmentDone()
{
    boxWanted = false;
    if (!own)
        return;
    if (!Mp4FragmentEdit::readSamples(fragment.moof, &fragment.samples, tracks)) {
        qWarning() << "Recording: a fragment of unexpected layout; written as it is";
        if (current)
            current->write(Mp4FragmentEdit::wholeFragment(fragment.moof, fragment.payload));
        return;
    }
    place(std::move(fragment));
}

void PartSwitch::place(Fragment done)
{
    const bool picture = done.samples.trackId == pictureTrack;
    if (!next && !nextPath.isEmpty() && picture && done.samples.firstIsSync) {
        // The key frame: the next part starts with it.
        switchTime = done.samples.decodeTime;
        next = makePart(nextPath, false);
        nextPath.clear();
        next->shifts.insert(pictureTrack, switchTime);
        const double seconds = double(switchTime) / timeScales.value(pictureTrack, 1);
        for (auto it = timeScales.cbegin(); it != timeScales.cend(); ++it) {
            if (it.key() != pictureTrack)
                next->shifts.insert(it.key(), quint64(seconds * it.value() + 0.5));
        }
        next->write(ftyp + moov);
    }
    if (picture) {
        (next ? next : current)->writeFragment(std::move(done));
        if (next && heldSound.isEmpty() && handlers.size() == 1)
            placeHeldSound(true);
        return;
    }
    if (!nextPath.isEmpty() || next) {
        heldSound.append(std::move(done));
        if (next)
            placeHeldSound(false);
        return;
    }
    current->writeFragment(std::move(done));
}

// The sound held since the next part was asked for, divided at the key frame's time; once a
// sound fragment reaches past it, the part before is ended.
void PartSwitch::placeHeldSound(bool ending)
{
    bool past = ending;
    for (Fragment &held : heldSound) {
        const quint32 track = held.samples.trackId;
        const quint64 at = next->shifts.value(track);
        const quint64 start = held.samples.decodeTime;
        const quint64 end = start + held.samples.duration();
        if (end <= at) {
            current->writeFragment(std::move(held));
            continue;
        }
        past = true;
        if (start >= at) {
            next->writeFragment(std::move(held));
            continue;
        }
        // The first sample boundary at or after the switch.
        int keep = 0;
        quint64 boundary = start;
        while (keep < held.samples.durations.size() && boundary < at)
            boundary += held.samples.durations.at(keep++);
        Mp4FragmentEdit::Cut cut;
        if (keep > 0 && keep < held.samples.durations.size()
            && Mp4FragmentEdit::cutFragment(held.moof, held.payload, keep, &cut, tracks)) {
            next->shifts.insert(track, boundary);
            current->writeFragment(fragmentOf(cut.first, tracks));
            next->writeFragment(fragmentOf(cut.second, tracks));
        } else if (keep >= held.samples.durations.size()) {
            current->writeFragment(std::move(held));
        } else {
            next->shifts.insert(track, start);
            next->writeFragment(std::move(held));
        }
    }
    heldSound.clear();
    if (!past)
        return;
    if (current)
        current->finish();
    current = std::move(next);
}

bool PartSwitch::passEvent(GstEvent *event)
{
    QMutexLocker lock(&mutex);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        remaining = 0;
        return !own;
    }
    if (GST_EVENT_TYPE(event) != GST_EVENT_EOS || !own)
        return true;
    if (next)
        placeHeldSound(true);
    else if (current) {
        for (Fragment &held : heldSound)
            current->writeFragment(std::move(held));
        heldSound.clear();
    }
    if (current)
        current->finish();
    current.reset();
    return true;
}

const GQuark switchQuark = g_quark_from_static_string("tarnovex-part-switch");

PartSwitch *switchOf(GstElement *muxer)
{
    return static_cast<PartSwitch *>(g_object_get_qdata(G_OBJECT(muxer), switchQuark));
}

GstPadProbeReturn partProbe(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *parts = static_cast<PartSwitch *>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        return !event || parts->passEvent(event) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    }
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    return !buffer || parts->passBuffer(buffer) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

} // namespace

void addPartSwitch(GstElement *muxer)
{
    auto *parts = new PartSwitch(muxer);
    g_object_set_qdata_full(G_OBJECT(muxer), switchQuark, parts,
                            [](gpointer data) { delete static_cast<PartSwitch *>(data); });
    if (GstPad *src = gst_element_get_static_pad(muxer, "src")) {
        gst_pad_add_probe(
            src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            partProbe, parts, nullptr);
        gst_object_unref(src);
    }
}

bool switchToNextPart(GstElement *muxer, const QString &nextPath)
{
    PartSwitch *parts = switchOf(muxer);
    return parts && parts->request(nextPath);
}

QString slowPart(GstElement *muxer)
{
    PartSwitch *parts = switchOf(muxer);
    return parts ? parts->slowPart() : QString();
}

QString currentPart(GstElement *muxer)
{
    PartSwitch *parts = switchOf(muxer);
    return parts ? parts->currentPath() : QString();
}

} // namespace RecordingElements
#endif

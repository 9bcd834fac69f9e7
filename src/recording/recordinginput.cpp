#include "recordinginput.h"

#include "recordingbranchtiming.h"
#include "recordingelements.h"
#include "recordingmuxerwatch.h"
#include "recordingsegmenttime.h"
#include "soundplacement.h"

#include <QDebug>

#include <atomic>
#include <utility>
#include <vector>

#ifndef Q_OS_WIN
namespace RecordingElements {

namespace {

std::atomic<quint64> droppedCount {0};

constexpr gsize maxSoundBytes = gsize(64) << 20; // minutes of sound: only a stuck branch fills it
// Sound waits this long for the first picture: a camera still starting on a busy machine takes
// seconds, and sound let go before it would start the movie's sound track ahead of its picture.
// 30 s of sound are a few MB.
constexpr auto waitForPicturesAtMost = std::chrono::seconds(30);
// At the end the sound waits this long for the pictures still queued to end.
constexpr auto waitForPictureEndAtMost = std::chrono::seconds(5);
constexpr auto pollStep = std::chrono::milliseconds(10);

} // namespace

RecordingInput::RecordingInput(GstPad *pad, std::shared_ptr<RecordingInputBranch> branch,
                               bool picture)
    : pad(pad)
    , branch(std::move(branch))
    , picture(picture)
    , frameDelayMs(picture ? encoderSettings().frameDelayMs : 0)
    , parentChain(GST_PAD_CHAINFUNC(pad))
    , parentEvent(GST_PAD_EVENTFUNC(pad))
    , parentQuery(GST_PAD_QUERYFUNC(pad))
    , parentActivateMode(GST_PAD_ACTIVATEMODEFUNC(pad))
{
    gst_segment_init(&arrivalSegment, GST_FORMAT_TIME);
    gst_segment_init(&pushedSegment, GST_FORMAT_TIME);
    if (picture) {
        std::lock_guard<std::mutex> lock(this->branch->mutex);
        this->branch->timing.expectPictures();
        this->branch->withPictures = true;
        const PictureBacklog limits = pictureBacklog();
        this->branch->backlog.setLimits({limits.aimMs, limits.unmuxedMs});
    }
}

RecordingInput::~RecordingInput()
{
    stopWorker();
}

bool RecordingInput::takesSoundAhead()
{
    if (picture)
        return false;
    std::lock_guard<std::mutex> lock(branch->mutex);
    return branch->timing.beforeFirstPicture();
}

quint64 RecordingInput::picturesDropped()
{
    return droppedCount.load(std::memory_order_relaxed);
}

void RecordingInput::enqueue(GstMiniObject *object, gsize bytes)
{
    items.push_back({object, bytes, enqueuedPts, enqueuedResumes, false});
    enqueuedPts = GST_CLOCK_TIME_NONE;
    queuedBytes += bytes;
    if (!worker.joinable() && !stopping)
        worker = std::thread([this] { run(); });
    changed.notify_all();
}

void RecordingInput::arriving(GstBuffer *buffer)
{
    arrivingPts = GST_BUFFER_PTS(buffer);
    if (picture)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    recentSound.push_back(gst_buffer_ref(buffer));
    while (recentSound.size() > 50) {
        gst_buffer_unref(recentSound.front());
        recentSound.pop_front();
    }
}

void RecordingInput::clearQueue()
{
    for (const Item &item : items)
        gst_mini_object_unref(item.object);
    items.clear();
    for (GstBuffer *buffer : recentSound)
        gst_buffer_unref(buffer);
    recentSound.clear();
    if (heldPicture)
        gst_buffer_unref(std::exchange(heldPicture, nullptr));
    queuedPictures.clear();
    queuedBytes = 0;
}

void RecordingInput::stopWorker()
{
    std::thread finishing;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        clearQueue();
        changed.notify_all();
        finishing = std::move(worker);
    }
    if (finishing.joinable() && finishing.get_id() != std::this_thread::get_id())
        finishing.join();
    else if (finishing.joinable())
        finishing.detach();
}

GstFlowReturn RecordingInput::chain(GstBuffer *buffer)
{
    if (picture && !muxerLooked.exchange(true)) {
        GstObject *bin = gst_pad_get_parent(pad);
        if (!bin || !GST_IS_BIN(bin) || !watchMuxerPictures(GST_ELEMENT(bin), branch))
            qWarning() << "Recording: no muxer found behind the picture input; the backlog is "
                          "bounded by its queue alone";
        if (bin)
            gst_object_unref(bin);
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Whatever fails inside the bin stays inside it (recordingbranchguards.h); only a refused
    // format goes back to the source, which reports it.
    if (lastFlow == GST_FLOW_NOT_NEGOTIATED) {
        gst_buffer_unref(buffer);
        return GST_FLOW_NOT_NEGOTIATED;
    }
    if (flushing || stopping) {
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    const gsize size = gst_buffer_get_size(buffer);
    // Qt's shift of this input over the pauses so far, from the time stamp before it.
    const GstClockTime arrived = std::exchange(arrivingPts, GST_CLOCK_TIME_NONE);
    if (GST_CLOCK_TIME_IS_VALID(arrived) && GST_BUFFER_PTS_IS_VALID(buffer)
        && arrived >= GST_BUFFER_PTS(buffer)) {
        const GstClockTime shift = arrived - GST_BUFFER_PTS(buffer);
        if (shift > qtShift + GST_MSECOND || shift + GST_MSECOND < qtShift) {
            qtShift = shift;
            ++resumes;
            if (picture) {
                std::lock_guard<std::mutex> timing(branch->mutex);
                branch->pictureShifts.resize(resumes, branch->pictureShifts.back());
                branch->pictureShifts.push_back(shift);
            }
        }
    }
    if (picture) {
        const GstClockTime start = runningTime(arrivalSegment, GST_BUFFER_PTS(buffer));
        if (GST_CLOCK_TIME_IS_VALID(start)) {
            const GstClockTime duration = GST_BUFFER_DURATION_IS_VALID(buffer)
                ? GST_BUFFER_DURATION(buffer)
                : pictureDuration;
            MovieStart::Decision decision;
            {
                std::lock_guard<std::mutex> timing(branch->mutex);
                decision = branch->movieStart.pictureArriving(start, start + duration);
            }
            if (decision.hold) {
                if (heldPicture)
                    gst_buffer_unref(heldPicture);
                heldPicture = buffer;
                return GST_FLOW_OK;
            }
            releaseHeldPicture(decision);
        }
        return takePicture(buffer, start);
    } else if (queuedBytes + size > maxSoundBytes) {
        gst_buffer_unref(buffer);
        qWarning() << "Recording: the sound of the recording does not get through; dropped";
        return GST_FLOW_OK;
    } else {
        enqueuedPts = arrived;
        enqueuedResumes = resumes;
        const GstClockTime start = runningTime(arrivalSegment, GST_BUFFER_PTS(buffer));
        if (GST_CLOCK_TIME_IS_VALID(start)) {
            // Where it will be placed: the codec's delay earlier.
            const quint64 placed
                = SoundPlacement::place(start, SoundPlacement::none, SoundPlacement::none, 0).pts;
            std::lock_guard<std::mutex> timing(branch->mutex);
            branch->movieStart.soundArrived(placed);
        }
    }
    enqueue(GST_MINI_OBJECT_CAST(buffer), size);
    return GST_FLOW_OK;
}

// With the input's lock held.
GstFlowReturn RecordingInput::takePicture(GstBuffer *buffer, GstClockTime start)
{
    const gsize size = gst_buffer_get_size(buffer);
    // Full (the pictures not yet at the muxer span the bound, or the memory bound): the
    // picture that comes is left out. Each picture the muxer takes makes room for the next
    // one to come, so the pictures kept spread evenly over the time, at the rate the PC
    // manages, and the last ones before the end are kept.
    const auto now = std::chrono::steady_clock::now();
    bool taken = false;
    {
        std::lock_guard<std::mutex> timing(branch->mutex);
        taken = branch->backlog.takes(queuedPictures.size(), queuedBytes, size, start, now);
    }
    if (!taken) {
        gst_buffer_unref(buffer);
        droppedCount.fetch_add(1, std::memory_order_relaxed);
        if (!lagReported) {
            lagReported = true;
            qWarning() << "Recording: the PC cannot keep up with the camera; pictures are"
                          " left out, the movie keeps its time";
        }
        return GST_FLOW_OK;
    }
    queuedPictures.push_back(start);
    if (GST_CLOCK_TIME_IS_VALID(start)) {
        const GstClockTime duration
            = GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : pictureDuration;
        std::lock_guard<std::mutex> timing(branch->mutex);
        branch->timing.pictureTaken(start, start + duration);
        branch->backlog.pictureTaken(start, now);
    }
    enqueue(GST_MINI_OBJECT_CAST(buffer), size);
    return GST_FLOW_OK;
}

// With the input's lock held: the picture held back goes in as the movie's first, moved to the
// first sound's time, or is let go.
void RecordingInput::releaseHeldPicture(const MovieStart::Decision &decision)
{
    if (!heldPicture || !(decision.releaseHeld || decision.dropHeld))
        return;
    GstBuffer *held = std::exchange(heldPicture, nullptr);
    if (decision.dropHeld) {
        gst_buffer_unref(held);
        return;
    }
    held = gst_buffer_make_writable(held);
    GST_BUFFER_PTS(held) = positionAt(arrivalSegment, decision.heldStart);
    if (GST_BUFFER_DTS_IS_VALID(held))
        GST_BUFFER_DTS(held) = GST_BUFFER_PTS(held);
    GST_BUFFER_DURATION(held) = decision.heldDuration;
    takePicture(held, decision.heldStart);
}

gboolean RecordingInput::event(GstObject *parent, GstEvent *event)
{
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_FLUSH_START: {
        std::lock_guard<std::mutex> lock(mutex);
        flushing = true;
        clearQueue();
        if (picture) {
            std::lock_guard<std::mutex> timing(branch->mutex);
            branch->backlog.flushed(); // what the flush takes never reaches the muxer
        }
        changed.notify_all();
        break;
    }
    case GST_EVENT_FLUSH_STOP: {
        std::lock_guard<std::mutex> lock(mutex);
        flushing = false;
        lastFlow = GST_FLOW_OK;
        break;
    }
    default:
        if (!GST_EVENT_IS_SERIALIZED(event))
            break;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (flushing || stopping) {
                gst_event_unref(event);
                return FALSE;
            }
            if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
                const GstSegment *segment = nullptr;
                gst_event_parse_segment(event, &segment);
                gst_segment_copy_into(segment, &arrivalSegment);
            } else if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS && picture) {
                GstCaps *caps = nullptr;
                gst_event_parse_caps(event, &caps);
                pictureDuration = frameDuration(caps);
                std::lock_guard<std::mutex> timing(branch->mutex);
                branch->backlog.setPictureDuration(pictureDuration);
            } else if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && picture) {
                MovieStart::Decision decision;
                {
                    std::lock_guard<std::mutex> timing(branch->mutex);
                    decision = branch->movieStart.picturesEnding(pictureDuration);
                }
                releaseHeldPicture(decision);
                std::lock_guard<std::mutex> timing(branch->mutex);
                branch->timing.picturesEnded();
            }
            enqueue(GST_MINI_OBJECT_CAST(event), 0);
        }
        return TRUE;
    }
    return parentEvent(pad, parent, event);
}

gboolean RecordingInput::query(GstObject *parent, GstQuery *query)
{
    // Serialized queries would wait behind the recording's backlog on the camera's thread.
    // The source keeps its own buffers (no allocation proposed) and nothing is held to drain.
    if (GST_QUERY_IS_SERIALIZED(query))
        return GST_QUERY_TYPE(query) == GST_QUERY_DRAIN;
    return parentQuery(pad, parent, query);
}

gboolean RecordingInput::activateMode(GstObject *parent, GstPadMode mode, gboolean active)
{
    // Deactivating the ghost input flushes the pad behind it first, so a worker in the middle
    // of a push comes back at once.
    const gboolean result = parentActivateMode(pad, parent, mode, active);
    if (!active) {
        stopWorker();
    } else {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = false;
        flushing = false;
        lastFlow = GST_FLOW_OK;
    }
    return result;
}

// The sound's time stamp: Qt's shift over the pauses replaced by the pictures' shift (waiting
// for the pictures to resume as well), and the sound codec's delay taken off.
bool RecordingInput::soundPlaced(Item &item)
{
    if (item.placed)
        return true;
    GstBuffer *buffer = GST_BUFFER_CAST(item.object);
    GstClockTime pictureShift = GST_CLOCK_TIME_NONE;
    if (item.resumes > 0 && GST_CLOCK_TIME_IS_VALID(item.arrivedPts)) {
        std::lock_guard<std::mutex> lock(branch->mutex);
        // Pictures that have ended do not resume: a stop pressed while paused resumes Qt's
        // recorder for its end, and sound may come through before the end while no picture
        // does.
        if (branch->withPictures && branch->pictureShifts.size() <= item.resumes
            && !branch->timing.picturesHaveEnded()) {
            const auto now = std::chrono::steady_clock::now();
            if (!waiting) {
                waiting = true;
                waitingSince = now;
                return false;
            }
            if (now - waitingSince <= waitForPicturesAtMost)
                return false;
            waiting = false; // the pictures did not resume: Qt's shift stays
        } else if (branch->withPictures && branch->pictureShifts.size() > item.resumes
                   && item.arrivedPts >= branch->pictureShifts[item.resumes]) {
            waiting = false;
            pictureShift = branch->pictureShifts[item.resumes];
        }
    }
    const SoundPlacement::Placed placed = SoundPlacement::place(
        GST_BUFFER_PTS(buffer), item.arrivedPts, pictureShift, pushedSegment.start);
    item.shift = placed.shift;
    if (placed.pts != GST_BUFFER_PTS(buffer)) {
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = placed.pts;
        item.object = GST_MINI_OBJECT_CAST(buffer);
    }
    item.placed = true;
    return true;
}

bool RecordingInput::soundMayGo(Item &front)
{
    if (picture || !GST_IS_BUFFER(front.object))
        return true;
    if (!soundPlaced(front))
        return false;
    GstBuffer *buffer = GST_BUFFER_CAST(front.object);
    GstClockTime start = runningTime(pushedSegment, GST_BUFFER_PTS(buffer));
    if (!GST_CLOCK_TIME_IS_VALID(start))
        return true;
    GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(duration))
        duration = sound.known()
            ? durationOf(sound, gst_buffer_get_size(buffer) / gsize(sound.bytesPerFrame))
            : 0;
    std::lock_guard<std::mutex> lock(branch->mutex);
    if (branch->timing.soundReady(start + duration)) {
        waiting = false;
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!waiting) {
        waiting = true;
        waitingSince = now;
    } else if (now - waitingSince > waitForPicturesAtMost) {
        qWarning() << "Recording: no pictures reach the recording; its sound goes on alone";
        branch->timing.stopWaitingForPictures();
        waiting = false;
        return true;
    }
    return false;
}

void RecordingInput::run()
{
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                if (stopping)
                    return;
                if (!items.empty() && soundMayGo(items.front()))
                    break;
                if (items.empty())
                    changed.wait(lock);
                else
                    changed.wait_for(lock, pollStep);
            }
            item = items.front();
            items.pop_front();
            queuedBytes -= item.bytes;
            if (picture && GST_IS_BUFFER(item.object) && !queuedPictures.empty())
                queuedPictures.pop_front();
        }
        GstObject *parent = gst_pad_get_parent(pad);
        if (GST_IS_EVENT(item.object)) {
            GstEvent *event = GST_EVENT_CAST(item.object);
            if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
                const GstSegment *segment = nullptr;
                gst_event_parse_segment(event, &segment);
                gst_segment_copy_into(segment, &pushedSegment);
            } else if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS && !picture) {
                GstCaps *caps = nullptr;
                gst_event_parse_caps(event, &caps);
                sound = soundFormat(caps);
            } else if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && !picture) {
                endSound(parent);
            }
            parentEvent(pad, parent, event);
        } else if (picture) {
            if (frameDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(frameDelayMs));
            pushBuffer(parent, GST_BUFFER_CAST(item.object));
        } else {
            pushSound(parent, GST_BUFFER_CAST(item.object), item.shift);
        }
        if (parent)
            gst_object_unref(parent);
    }
}

void RecordingInput::pushBuffer(GstObject *parent, GstBuffer *buffer)
{
    const GstFlowReturn result = parentChain(pad, parent, buffer);
    std::lock_guard<std::mutex> lock(mutex);
    if (result == GST_FLOW_NOT_NEGOTIATED || lastFlow == GST_FLOW_OK)
        lastFlow = result;
}

void RecordingInput::pushSilence(GstObject *parent, GstClockTime fromRunning, GstClockTime duration)
{
    if (GstBuffer *quiet = silence(sound, positionAt(pushedSegment, fromRunning), duration))
        pushBuffer(parent, quiet);
}

// Sound the pictures' span holds but Qt's recorder dropped while paused (it leaves out its own
// span of the sound): taken from the sound as it came, silence where there is none.
void RecordingInput::pushMissingSound(GstObject *parent, GstClockTime fromRunning,
                                      GstClockTime duration, GstClockTime shift)
{
    const GstClockTime from = positionAt(pushedSegment, fromRunning);
    GstClockTime until = from; // pushed up to, as placed
    std::vector<GstBuffer *> held;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (GstBuffer *came : recentSound)
            held.push_back(gst_buffer_ref(came));
    }
    for (GstBuffer *came : held) {
        const guint64 frames = gst_buffer_get_size(came) / gsize(sound.bytesPerFrame);
        const SoundPlacement::MissingPart use = SoundPlacement::missingPart(
            GST_BUFFER_PTS(came), durationOf(sound, frames), shift, until, from, duration);
        if (!use.used) {
            gst_buffer_unref(came);
            continue;
        }
        if (use.placed > until + RecordingBranchTiming::soundTolerance)
            pushSilence(parent, runningTime(pushedSegment, until), use.placed - until);
        GstBuffer *part = gst_buffer_copy(came);
        gst_buffer_unref(came);
        GST_BUFFER_PTS(part) = use.placed;
        if (GstBuffer *kept
            = cutSound(part, sound, framesIn(sound, use.cutStart), framesIn(sound, use.cutEnd))) {
            until = GST_BUFFER_PTS(kept) + GST_BUFFER_DURATION(kept);
            pushBuffer(parent, kept);
        }
    }
    if (from + duration > until + RecordingBranchTiming::soundTolerance)
        pushSilence(parent, runningTime(pushedSegment, until), from + duration - until);
}

void RecordingInput::pushSound(GstObject *parent, GstBuffer *buffer, GstClockTime shift)
{
    const GstClockTime start = runningTime(pushedSegment, GST_BUFFER_PTS(buffer));
    if (!sound.known() || !GST_CLOCK_TIME_IS_VALID(start)) {
        pushBuffer(parent, buffer);
        return;
    }
    const guint64 frames = gst_buffer_get_size(buffer) / gsize(sound.bytesPerFrame);
    RecordingBranchTiming::SoundPlan plan;
    {
        std::lock_guard<std::mutex> lock(branch->mutex);
        plan = branch->timing.placeSound(start, start + durationOf(sound, frames));
    }
    if (plan.drop) {
        gst_buffer_unref(buffer);
        return;
    }
    if (plan.silenceBefore > 0)
        pushMissingSound(parent, start - plan.silenceBefore, plan.silenceBefore, shift);
    if (GstBuffer *kept
        = cutSound(buffer, sound, framesIn(sound, plan.trimStart), framesIn(sound, plan.trimEnd)))
        pushBuffer(parent, kept);
}

// The sound has ended: it is filled up with silence to the last picture's end, once the
// pictures have ended too (or it is clear they will not).
void RecordingInput::endSound(GstObject *parent)
{
    const auto since = std::chrono::steady_clock::now();
    quint64 silence = 0;
    quint64 from = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(branch->mutex);
            if (branch->timing.picturesHaveEnded()
                || std::chrono::steady_clock::now() - since > waitForPictureEndAtMost) {
                silence = branch->timing.silenceAtEnd();
                from = branch->timing.picturesUntil() - silence;
                break;
            }
        }
        std::unique_lock<std::mutex> lock(mutex);
        if (stopping)
            return;
        changed.wait_for(lock, pollStep);
    }
    if (silence > 0)
        pushSilence(parent, from, silence);
}

} // namespace RecordingElements
#endif

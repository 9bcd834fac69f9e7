#include "recordinginputqueue.h"

#include "moviestart.h"
#include "recordingbranchtiming.h"
#include "recordingelements.h"
#include "soundbuffers.h"

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#ifndef Q_OS_WIN
namespace RecordingElements {

namespace {

std::atomic<quint64> droppedCount {0};

constexpr GstClockTime maxPictureLag = GST_SECOND; // of pictures held before pictures drop
constexpr gsize maxPictureBytes = gsize(256) << 20; // raw pictures held at most (4K: 20 of them)
constexpr gsize maxSoundBytes = gsize(64) << 20; // minutes of sound: only a stuck branch fills it
// Sound waits this long for the first picture: a camera still starting on a busy machine takes
// seconds, and sound let go before it would start the movie's sound track ahead of its picture.
// 30 s of sound are a few MB.
constexpr auto waitForPicturesAtMost = std::chrono::seconds(30);
// At the end the sound waits this long for the pictures still queued to end.
constexpr auto waitForPictureEndAtMost = std::chrono::seconds(5);
constexpr auto pollStep = std::chrono::milliseconds(10);
// The sound encoder (LAME, MP3) and its decoders put samples of their own before the sound: 576
// of the encoder's delay and 529 of the decoder's, at the encoder's 44.1 kHz 25 ms. The sound
// goes into the recording that much earlier, so that it plays with the pictures captured with
// it (a movie without an edit list plays the codec's delay as a late sound).
constexpr GstClockTime soundCodecDelay = GstClockTime(576 + 529) * GST_SECOND / 44100;

// What the inputs of one recording bin share.
struct Branch
{
    std::mutex mutex;
    RecordingBranchTiming timing;
    MovieStart movieStart;
    bool withPictures = false;
    // Qt's recorder leaves a pause out of each input on its own, by the time stamps of the
    // first buffer it drops and the first it lets through again: in steps of a picture for the
    // pictures, of a sound buffer for the sound. The sound leaves out the pictures' span, which
    // keeps the two in sync. By resumes so far: how much earlier Qt puts the pictures.
    std::vector<GstClockTime> pictureShifts {0};
};

GstClockTime frameDuration(const GstCaps *caps)
{
    const GstStructure *s
        = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    int num = 0;
    int den = 0;
    if (s && gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && den > 0)
        return gst_util_uint64_scale_int(GST_SECOND, den, num);
    return 0;
}

GstClockTime runningTime(const GstSegment &segment, GstClockTime position)
{
    if (!GST_CLOCK_TIME_IS_VALID(position))
        return GST_CLOCK_TIME_NONE;
    if (segment.format != GST_FORMAT_TIME)
        return position;
    const guint64 running = gst_segment_to_running_time(&segment, GST_FORMAT_TIME, position);
    return GST_CLOCK_TIME_IS_VALID(running) ? running : position;
}

GstClockTime positionAt(const GstSegment &segment, GstClockTime running)
{
    if (segment.format != GST_FORMAT_TIME)
        return running;
    const guint64 position
        = gst_segment_position_from_running_time(&segment, GST_FORMAT_TIME, running);
    return GST_CLOCK_TIME_IS_VALID(position) ? position : running;
}

const GQuark inputQuark = g_quark_from_static_string("tarnovex-recording-input-queue");
const GQuark branchQuark = g_quark_from_static_string("tarnovex-recording-branch");
std::mutex branchesMutex;

std::shared_ptr<Branch> branchOf(GstElement *bin)
{
    std::lock_guard<std::mutex> lock(branchesMutex);
    if (auto *held
        = static_cast<std::shared_ptr<Branch> *>(g_object_get_qdata(G_OBJECT(bin), branchQuark)))
        return *held;
    auto *held = new std::shared_ptr<Branch>(std::make_shared<Branch>());
    g_object_set_qdata_full(G_OBJECT(bin), branchQuark, held, [](gpointer data) {
        delete static_cast<std::shared_ptr<Branch> *>(data);
    });
    return *held;
}

class Input
{
public:
    Input(GstPad *pad, std::shared_ptr<Branch> branch, bool picture)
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
        }
    }
    ~Input() { stopWorker(); }
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;

    GstFlowReturn chain(GstBuffer *buffer);
    // Sound that comes before the first picture is taken in ahead of the input's other probes.
    bool takesSoundAhead()
    {
        if (picture)
            return false;
        std::lock_guard<std::mutex> lock(branch->mutex);
        return branch->timing.beforeFirstPicture();
    }
    gboolean event(GstObject *parent, GstEvent *event);
    gboolean query(GstObject *parent, GstQuery *query);
    gboolean activateMode(GstObject *parent, GstPadMode mode, gboolean active);
    // A buffer as it comes, before Qt's recorder moves it over a pause or drops it while
    // paused.
    void arriving(GstBuffer *buffer);

private:
    struct Item
    {
        GstMiniObject *object = nullptr;
        gsize bytes = 0;
        GstClockTime arrivedPts = GST_CLOCK_TIME_NONE; // sound: as it came
        std::size_t resumes = 0; // sound: of the recording before it
        bool placed = false; // sound: its time stamp set
        GstClockTime shift = 0; // sound: how much earlier it goes than it came
    };

    void enqueue(GstMiniObject *object, gsize bytes);
    GstFlowReturn takePicture(GstBuffer *buffer, GstClockTime start);
    void releaseHeldPicture(const MovieStart::Decision &decision);
    void clearQueue();
    void stopWorker();
    void run();
    bool soundMayGo(Item &front);
    bool soundPlaced(Item &item);
    void pushBuffer(GstObject *parent, GstBuffer *buffer);
    void pushSound(GstObject *parent, GstBuffer *buffer, GstClockTime shift);
    void pushSilence(GstObject *parent, GstClockTime fromRunning, GstClockTime duration);
    void pushMissingSound(GstObject *parent, GstClockTime fromRunning, GstClockTime duration,
                          GstClockTime shift);
    void endSound(GstObject *parent);

    GstPad *pad;
    std::shared_ptr<Branch> branch;
    const bool picture;
    const int frameDelayMs;
    const GstPadChainFunction parentChain;
    const GstPadEventFunction parentEvent;
    const GstPadQueryFunction parentQuery;
    const GstPadActivateModeFunction parentActivateMode;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Item> items;
    std::deque<GstClockTime> queuedPictures; // running times of the pictures waiting
    std::deque<GstBuffer *> recentSound; // the last sound as it came (half a second)
    GstBuffer *heldPicture = nullptr; // captured before the first sound (moviestart.h)
    gsize queuedBytes = 0;
    bool flushing = false;
    bool stopping = false;
    bool lagReported = false;
    GstFlowReturn lastFlow = GST_FLOW_OK;
    std::thread worker;

    // On the streaming thread that hands data over:
    GstSegment arrivalSegment;
    GstClockTime pictureDuration = 0;
    GstClockTime arrivingPts = GST_CLOCK_TIME_NONE;
    GstClockTime qtShift = 0; // how much earlier Qt puts this input's buffers
    std::size_t resumes = 0; // changes of that shift: the recording's resumes
    std::size_t enqueuedResumes = 0;
    GstClockTime enqueuedPts = GST_CLOCK_TIME_NONE;
    // On the worker:
    GstSegment pushedSegment;
    SoundFormat sound;
    std::chrono::steady_clock::time_point waitingSince {};
    bool waiting = false;
};

void Input::enqueue(GstMiniObject *object, gsize bytes)
{
    items.push_back({object, bytes, enqueuedPts, enqueuedResumes, false});
    enqueuedPts = GST_CLOCK_TIME_NONE;
    queuedBytes += bytes;
    if (!worker.joinable() && !stopping)
        worker = std::thread([this] { run(); });
    changed.notify_all();
}

void Input::arriving(GstBuffer *buffer)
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

void Input::clearQueue()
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

void Input::stopWorker()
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

GstFlowReturn Input::chain(GstBuffer *buffer)
{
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
            // As the sound will be placed: the codec's delay earlier.
            std::lock_guard<std::mutex> timing(branch->mutex);
            branch->movieStart.soundArrived(start >= soundCodecDelay ? start - soundCodecDelay
                                                                     : start);
        }
    }
    enqueue(GST_MINI_OBJECT_CAST(buffer), size);
    return GST_FLOW_OK;
}

// With the input's lock held.
GstFlowReturn Input::takePicture(GstBuffer *buffer, GstClockTime start)
{
    // Full (a second of the camera's pictures, or the memory bound): the picture that
    // comes is left out. Each picture the encoder takes makes room for the next one to
    // come, so the pictures kept spread evenly over the time, at the rate the PC manages.
    const gsize size = gst_buffer_get_size(buffer);
    const std::size_t maxPictures = pictureDuration > 0
        ? std::max<std::size_t>(4, std::size_t(maxPictureLag / pictureDuration))
        : 30;
    if (!queuedPictures.empty()
        && (queuedPictures.size() >= maxPictures || queuedBytes + size > maxPictureBytes)) {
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
    }
    enqueue(GST_MINI_OBJECT_CAST(buffer), size);
    return GST_FLOW_OK;
}

// With the input's lock held: the picture held back goes in as the movie's first, moved to the
// first sound's time, or is let go.
void Input::releaseHeldPicture(const MovieStart::Decision &decision)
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

gboolean Input::event(GstObject *parent, GstEvent *event)
{
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_FLUSH_START: {
        std::lock_guard<std::mutex> lock(mutex);
        flushing = true;
        clearQueue();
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

gboolean Input::query(GstObject *parent, GstQuery *query)
{
    // Serialized queries would wait behind the recording's backlog on the camera's thread.
    // The source keeps its own buffers (no allocation proposed) and nothing is held to drain.
    if (GST_QUERY_IS_SERIALIZED(query))
        return GST_QUERY_TYPE(query) == GST_QUERY_DRAIN;
    return parentQuery(pad, parent, query);
}

gboolean Input::activateMode(GstObject *parent, GstPadMode mode, gboolean active)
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
bool Input::soundPlaced(Item &item)
{
    if (item.placed)
        return true;
    GstBuffer *buffer = GST_BUFFER_CAST(item.object);
    GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (item.resumes > 0 && GST_CLOCK_TIME_IS_VALID(item.arrivedPts)) {
        std::lock_guard<std::mutex> lock(branch->mutex);
        const bool picturesResumed = branch->pictureShifts.size() > item.resumes;
        // Pictures that ended (a stop while paused, or right after a resume) resume no more.
        if (branch->withPictures && !picturesResumed && !branch->timing.picturesHaveEnded()) {
            const auto now = std::chrono::steady_clock::now();
            if (!waiting) {
                waiting = true;
                waitingSince = now;
                return false;
            }
            if (now - waitingSince <= waitForPicturesAtMost)
                return false;
            waiting = false; // the pictures did not resume: Qt's shift stays
            qWarning() << "Recording: the pictures did not resume within"
                       << std::chrono::seconds(waitForPicturesAtMost).count()
                       << "s; the sound after the resume goes as it came";
        } else if (branch->withPictures && picturesResumed
                   && item.arrivedPts >= branch->pictureShifts[item.resumes]) {
            waiting = false;
            pts = item.arrivedPts - branch->pictureShifts[item.resumes];
        }
    }
    if (GST_CLOCK_TIME_IS_VALID(pts) && pts >= pushedSegment.start + soundCodecDelay)
        pts -= soundCodecDelay;
    if (GST_CLOCK_TIME_IS_VALID(item.arrivedPts) && GST_CLOCK_TIME_IS_VALID(pts)
        && item.arrivedPts >= pts)
        item.shift = item.arrivedPts - pts;
    if (pts != GST_BUFFER_PTS(buffer)) {
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = pts;
        item.object = GST_MINI_OBJECT_CAST(buffer);
    }
    item.placed = true;
    return true;
}

bool Input::soundMayGo(Item &front)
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

void Input::run()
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

void Input::pushBuffer(GstObject *parent, GstBuffer *buffer)
{
    const GstFlowReturn result = parentChain(pad, parent, buffer);
    std::lock_guard<std::mutex> lock(mutex);
    if (result == GST_FLOW_NOT_NEGOTIATED || lastFlow == GST_FLOW_OK)
        lastFlow = result;
}

void Input::pushSilence(GstObject *parent, GstClockTime fromRunning, GstClockTime duration)
{
    if (GstBuffer *quiet = silence(sound, positionAt(pushedSegment, fromRunning), duration))
        pushBuffer(parent, quiet);
}

// Sound the pictures' span holds but Qt's recorder dropped while paused (it leaves out its own
// span of the sound): taken from the sound as it came, silence where there is none.
void Input::pushMissingSound(GstObject *parent, GstClockTime fromRunning, GstClockTime duration,
                             GstClockTime shift)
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
        const GstClockTime at = GST_BUFFER_PTS(came);
        const guint64 frames = gst_buffer_get_size(came) / gsize(sound.bytesPerFrame);
        const GstClockTime length = durationOf(sound, frames);
        if (!GST_CLOCK_TIME_IS_VALID(at) || at < shift || at - shift + length <= until
            || at - shift >= from + duration) {
            gst_buffer_unref(came);
            continue;
        }
        const GstClockTime placed = at - shift;
        if (placed > until + RecordingBranchTiming::soundTolerance)
            pushSilence(parent, runningTime(pushedSegment, until), placed - until);
        GstBuffer *part = gst_buffer_copy(came);
        gst_buffer_unref(came);
        GST_BUFFER_PTS(part) = placed;
        const GstClockTime cutStart = placed < until ? until - placed : 0;
        const GstClockTime cutEnd
            = placed + length > from + duration ? placed + length - from - duration : 0;
        if (GstBuffer *kept
            = cutSound(part, sound, framesIn(sound, cutStart), framesIn(sound, cutEnd))) {
            until = GST_BUFFER_PTS(kept) + GST_BUFFER_DURATION(kept);
            pushBuffer(parent, kept);
        }
    }
    if (from + duration > until + RecordingBranchTiming::soundTolerance)
        pushSilence(parent, runningTime(pushedSegment, until), from + duration - until);
}

void Input::pushSound(GstObject *parent, GstBuffer *buffer, GstClockTime shift)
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
void Input::endSound(GstObject *parent)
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

Input *inputOf(GstPad *pad)
{
    return static_cast<Input *>(g_object_get_qdata(G_OBJECT(pad), inputQuark));
}

GstFlowReturn queuedChain(GstPad *pad, GstObject *, GstBuffer *buffer)
{
    return inputOf(pad)->chain(buffer);
}

GstFlowReturn queuedChainList(GstPad *pad, GstObject *, GstBufferList *list)
{
    Input *input = inputOf(pad);
    GstFlowReturn result = GST_FLOW_OK;
    const guint length = gst_buffer_list_length(list);
    for (guint i = 0; i < length && result == GST_FLOW_OK; ++i)
        result = input->chain(gst_buffer_ref(gst_buffer_list_get(list, i)));
    gst_buffer_list_unref(list);
    return result;
}

gboolean queuedEvent(GstPad *pad, GstObject *parent, GstEvent *event)
{
    return inputOf(pad)->event(parent, event);
}

gboolean queuedQuery(GstPad *pad, GstObject *parent, GstQuery *query)
{
    return inputOf(pad)->query(parent, query);
}

gboolean queuedActivateMode(GstPad *pad, GstObject *parent, GstPadMode mode, gboolean active)
{
    return inputOf(pad)->activateMode(parent, mode, active);
}

// Qt's recorder counts its duration from the first sound its probe on the bin's input sees
// (and the pictures from the first picture). Sound that comes while the camera has not
// delivered yet is cut away at the first picture (recordingbranchtiming.h); taken into the
// queue here, before Qt's probe, it does not count either, so the recorded time shown is the
// movie's, from its first picture on.
GstPadProbeReturn takeSoundAhead(GstPad *pad, GstPadProbeInfo *info, gpointer)
{
    Input *input = inputOf(pad);
    if (!input || !input->takesSoundAhead())
        return GST_PAD_PROBE_OK;
    if (GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
        GST_PAD_PROBE_INFO_DATA(info) = nullptr;
        input->chain(buffer);
        return GST_PAD_PROBE_HANDLED;
    }
    if (GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
        GST_PAD_PROBE_INFO_DATA(info) = nullptr;
        queuedChainList(pad, nullptr, list);
        return GST_PAD_PROBE_HANDLED;
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

void queueBinInput(GstElement *bin, GstPad *input)
{
    if (inputOf(input))
        return;
    const bool picture = g_str_has_prefix(GST_OBJECT_NAME(input), "video");
    auto *queue = new Input(input, branchOf(bin), picture);
    g_object_set_qdata_full(G_OBJECT(input), inputQuark, queue,
                            [](gpointer data) { delete static_cast<Input *>(data); });
    // Before any probe Qt adds: its recorder moves the time stamps over a pause in a probe.
    gst_pad_add_probe(
        input, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad *pad, GstPadProbeInfo *info, gpointer) {
            if (Input *queue = inputOf(pad))
                queue->arriving(GST_PAD_PROBE_INFO_BUFFER(info));
            return GST_PAD_PROBE_OK;
        },
        nullptr, nullptr);
    gst_pad_set_chain_function(input, queuedChain);
    gst_pad_set_chain_list_function(input, queuedChainList);
    gst_pad_set_event_function(input, queuedEvent);
    gst_pad_set_query_function(input, queuedQuery);
    gst_pad_set_activatemode_function(input, queuedActivateMode);
    if (!picture) // the input's first probe: Qt adds its own once the input is made
        gst_pad_add_probe(
            input, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            takeSoundAhead, nullptr, nullptr);
}

quint64 picturesDropped()
{
    return droppedCount.load(std::memory_order_relaxed);
}

} // namespace RecordingElements
#endif

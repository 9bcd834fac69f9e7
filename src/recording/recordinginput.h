#pragma once

// One queued input of a recording bin (recordinginputqueue.h): the data the streaming thread
// hands over waits here and a worker thread of its own pushes it on into the bin. Pictures
// that come while too many are on their way to the muxer are left out (picturebacklogbound.h,
// recordingmuxerwatch.h); sound waits for the pictures it goes with and is placed against them
// (soundplacement.h, recordingbranchtiming.h).
#ifndef Q_OS_WIN
#include "recordinginputbranch.h"
#include "soundbuffers.h"

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace RecordingElements {

class RecordingInput
{
public:
    // Takes over the chain, event, query and activation of `pad` (their former functions are
    // called on behind the queue).
    RecordingInput(GstPad *pad, std::shared_ptr<RecordingInputBranch> branch, bool picture);
    ~RecordingInput();
    RecordingInput(const RecordingInput &) = delete;
    RecordingInput &operator=(const RecordingInput &) = delete;

    GstFlowReturn chain(GstBuffer *buffer);
    // Sound that comes before the first picture is taken in ahead of the input's other probes.
    bool takesSoundAhead();
    gboolean event(GstObject *parent, GstEvent *event);
    gboolean query(GstObject *parent, GstQuery *query);
    gboolean activateMode(GstObject *parent, GstPadMode mode, gboolean active);
    // A buffer as it comes, before Qt's recorder moves it over a pause or drops it while
    // paused.
    void arriving(GstBuffer *buffer);

    // Pictures dropped so far in this process because a recording could not keep up.
    static quint64 picturesDropped();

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
    std::shared_ptr<RecordingInputBranch> branch;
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
    std::atomic<bool> muxerLooked {false};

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

} // namespace RecordingElements
#endif

#pragma once

// How far a recording's pictures may fall behind the camera before the pictures that come are
// left out. A crash loses the pictures not yet at the muxer and the fragment it is making, so
// once a picture has reached the muxer the bound is in time: a picture that comes is taken only
// while the pictures on their way to the muxer, with it, take no longer than `aimMs` at the pace
// the muxer gets them, and span no more than `unmuxedMs` of the camera's time. A PC that cannot
// keep up so leaves pictures out spread evenly.
//
// The bound never starves the recording: a picture that comes while none waits in the input's
// queue is always taken (the encoding path holds a picture until the next one comes, so a
// picture on its way may need the next to get there), a picture that has not reached the muxer
// a second after it was taken (merged or left out on the way) no longer counts as on its way,
// and the pace is at most the gap between two pictures at the muxer.
//
// Until the first picture reaches the muxer (the encoder starting), and without the time bound,
// a second's worth of pictures (at least 4, 30 at an unknown rate) may wait in the input's
// queue; raw pictures are held up to a memory bound (4K: 20 of them).
#include <QtGlobal>

#include <chrono>
#include <cstddef>
#include <deque>

class PictureBacklogBound
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr quint64 maxLag = 1000000000; // ns of pictures held before the time bound
    static constexpr quint64 maxBytes = quint64(256) << 20;
    static constexpr Clock::duration onItsWayAtMost = std::chrono::seconds(1);

    struct Limits
    {
        int aimMs = 0; // 0: not bounded by the pace
        int unmuxedMs = 0; // 0: not bounded by the camera's time
    };
    void setLimits(const Limits &limits) { bounds = limits; }
    // One picture's length, ns (0: unknown).
    void setPictureDuration(quint64 ns) { pictureDuration = ns; }
    // The muxer's picture input is watched: pictures taken from now on are followed to it.
    void watchMuxer() { muxerWatched = true; }

    // Whether a picture that starts at running time `start` (ns) and has `size` bytes is taken
    // while `queued` pictures of `queuedBytes` wait in the input's queue.
    bool takes(std::size_t queued, quint64 queuedBytes, quint64 size, quint64 start,
               Clock::time_point now);
    // A picture that starts at `start` was taken.
    void pictureTaken(quint64 start, Clock::time_point now);
    // A picture that starts at `start` reached the muxer (with it, every one taken before).
    void pictureMuxed(quint64 start, Clock::time_point now);
    // What was on its way will not reach the muxer (a flush).
    void flushed() { unmuxed.clear(); }

    std::size_t maxPictures() const;
    std::size_t onItsWay() const { return unmuxed.size(); }
    qint64 paceNs() const { return muxerPaceNs; }

private:
    struct Unmuxed
    {
        quint64 start = 0;
        Clock::time_point takenAt {};
    };
    Limits bounds;
    quint64 pictureDuration = 0;
    bool muxerWatched = false;
    bool pictureMuxedOnce = false; // the encoder has started
    std::deque<Unmuxed> unmuxed; // oldest first
    // The pace at which pictures reach the muxer while others wait behind them (ns a picture,
    // a running mean), and when the last one came.
    qint64 muxerPaceNs = 0;
    Clock::time_point lastMuxedAt {};
};

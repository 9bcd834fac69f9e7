/*
 * Stamps each segment as an anchor plus the frames counted since, and measures beside it how late
 * the reads come. A full window of measurements can set a new anchor; until then the count alone
 * decides.
 */
#include "soundcapturetimes.h"

#include <algorithm>

SoundCaptureTimes::SoundCaptureTimes(int rate)
    : rate(rate)
{
}

quint64 SoundCaptureTimes::durationOf(quint64 frames) const
{
    return rate > 0 ? quint64((frames * 1000000000ULL + quint64(rate) / 2) / quint64(rate)) : 0;
}

quint64 SoundCaptureTimes::place(quint64 frames, quint64 readAt, quint64 latency)
{
    // Its first frame, had its last one been captured as it was read.
    const quint64 captured = readAt - std::min(readAt, durationOf(frames));
    moved = 0;
    if (!started || rate <= 0) {
        started = true;
        // Both subtractions stop at 0 instead of wrapping.
        anchor = captured - std::min(captured, latency);
        framesSinceAnchor = frames;
        lateness.clear();
        latencies.clear();
        return anchor;
    }
    // Taken from the total count, so rounding does not add up from segment to segment.
    quint64 placed = anchor + durationOf(framesSinceAnchor);
    lateness.push_back(qint64(captured - placed));
    latencies.push_back(qint64(latency));
    if (lateness.size() > window) {
        lateness.erase(lateness.begin());
        latencies.erase(latencies.begin());
    }
    if (lateness.size() == window) {
        // Sorted in a copy, because `lateness` must stay in order of arrival for the oldest to be
        // dropped.
        std::vector<qint64> sorted = lateness;
        std::nth_element(sorted.begin(), sorted.begin() + counted, sorted.end());
        const qint64 off
            = sorted[counted] - *std::min_element(latencies.cbegin(), latencies.cend());
        // With 35 ms counted and a smallest latency of 10 ms, the stamps are 25 ms early and move
        // later; with 25 ms counted, 15 ms off, they stay.
        if (off > tolerance || off < -tolerance) {
            placed = quint64(qint64(placed) + off);
            moved = off;
            anchor = placed;
            framesSinceAnchor = 0;
            // These were measured against the old anchor, so the next move needs a full new
            // window.
            lateness.clear();
            latencies.clear();
        }
    }
    framesSinceAnchor += frames;
    return placed;
}

void SoundCaptureTimes::restart()
{
    started = false;
    lateness.clear();
    latencies.clear();
}

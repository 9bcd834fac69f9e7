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

qint64 SoundCaptureTimes::offset(std::size_t last) const
{
    const auto from = std::ptrdiff_t(lateness.size() - std::min(last, lateness.size()));
    std::vector<qint64> sorted(lateness.cbegin() + from, lateness.cend());
    const auto tenth = sorted.begin() + std::ptrdiff_t(sorted.size() / 10);
    std::nth_element(sorted.begin(), tenth, sorted.end());
    return *tenth - *std::min_element(latencies.cbegin() + from, latencies.cend());
}

quint64 SoundCaptureTimes::place(quint64 frames, quint64 readAt, quint64 latency)
{
    // Its first frame, had its last one been captured as it was read.
    const quint64 captured = readAt - std::min(readAt, durationOf(frames));
    moved = 0;
    if (!started || rate <= 0) {
        started = true;
        settled = false;
        anchor = captured - std::min(captured, latency);
        framesSinceAnchor = frames;
        lateness.clear();
        latencies.clear();
        return anchor;
    }
    quint64 placed = anchor + durationOf(framesSinceAnchor);
    lateness.push_back(qint64(captured - placed));
    latencies.push_back(qint64(latency));
    // A decision after each window: the first short one, then long ones, with a look at the
    // short windows within for an offset of more than a frame.
    const std::size_t size = lateness.size();
    if ((!settled && size == firstWindow) || size % shortWindow == 0) {
        const bool decide = !settled || size >= window;
        const qint64 recent = offset(shortWindow);
        qint64 off = 0;
        if (recent > farOff || recent < -farOff)
            off = recent;
        else if (decide)
            off = offset(size);
        const bool move = off > tolerance || off < -tolerance;
        if (move) {
            placed = quint64(qint64(placed) + off);
            moved = off;
            anchor = placed;
            framesSinceAnchor = 0;
        }
        if (move || decide) {
            settled = true;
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

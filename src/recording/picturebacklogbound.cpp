#include "picturebacklogbound.h"

#include <algorithm>
#include <limits>

namespace {
constexpr quint64 msNs = 1000000;
constexpr quint64 noTime = std::numeric_limits<quint64>::max();
} // namespace

std::size_t PictureBacklogBound::maxPictures() const
{
    return pictureDuration > 0 ? std::max<std::size_t>(4, std::size_t(maxLag / pictureDuration))
                               : 30;
}

bool PictureBacklogBound::takes(std::size_t queued, quint64 queuedBytes, quint64 size,
                                quint64 start, Clock::time_point now)
{
    if (queued == 0)
        return true;
    if (queuedBytes + size > maxBytes)
        return false;
    if (pictureMuxedOnce && (bounds.aimMs > 0 || bounds.unmuxedMs > 0)) {
        // Also a picture still queued here: the backlog of an encoder that started slowly then
        // holds up the pictures that come for a second at most, not until it drains.
        const Clock::time_point lostBefore = now - onItsWayAtMost;
        while (!unmuxed.empty() && unmuxed.front().takenAt < lostBefore)
            unmuxed.pop_front();
        if (unmuxed.empty())
            return true;
        if (bounds.unmuxedMs > 0 && start != noTime
            && start > unmuxed.front().start + quint64(bounds.unmuxedMs) * msNs)
            return false;
        return bounds.aimMs <= 0
            || qint64(unmuxed.size() + 1) * muxerPaceNs <= qint64(bounds.aimMs) * qint64(msNs);
    }
    return queued < maxPictures();
}

void PictureBacklogBound::pictureTaken(quint64 start, Clock::time_point now)
{
    if (muxerWatched)
        unmuxed.push_back({start, now});
}

void PictureBacklogBound::pictureMuxed(quint64 start, Clock::time_point now)
{
    if (pictureMuxedOnce) {
        const qint64 since
            = std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastMuxedAt).count();
        // With others waiting behind it the gap is the pace itself; with none, the pace is at
        // most the gap (a pace measured while the encoder started does not hold for good).
        if (unmuxed.size() > 1)
            muxerPaceNs = muxerPaceNs > 0 ? (7 * muxerPaceNs + since) / 8 : since;
        else
            muxerPaceNs = std::min(muxerPaceNs, since);
    }
    lastMuxedAt = now;
    pictureMuxedOnce = true;
    while (!unmuxed.empty() && (start == noTime || unmuxed.front().start <= start))
        unmuxed.pop_front();
}

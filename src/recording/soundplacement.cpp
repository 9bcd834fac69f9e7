/*
 * Plain arithmetic on unsigned stamps; each subtraction is guarded by a comparison first, so none
 * wraps below 0.
 */
#include "soundplacement.h"

namespace SoundPlacement {

Placed place(quint64 qtPts, quint64 arrivedPts, quint64 pictureShift, quint64 segmentStart)
{
    quint64 pts = qtPts;
    if (arrivedPts != none && pictureShift != none && arrivedPts >= pictureShift)
        pts = arrivedPts - pictureShift;
    if (pts != none && pts >= segmentStart + codecDelay)
        pts -= codecDelay;
    Placed placed;
    placed.pts = pts;
    // Includes the codec's delay where it was taken off.
    if (arrivedPts != none && pts != none && arrivedPts >= pts)
        placed.shift = arrivedPts - pts;
    return placed;
}

MissingPart missingPart(quint64 at, quint64 length, quint64 shift, quint64 until, quint64 from,
                        quint64 duration)
{
    MissingPart part;
    if (at == none || at < shift || at - shift + length <= until || at - shift >= from + duration)
        return part;
    part.used = true;
    part.placed = at - shift;
    // Placed at 100 with length 20, pushed until 105, span 100 to 115: 5 is cut from each end,
    // leaving 105 to 115.
    part.cutStart = part.placed < until ? until - part.placed : 0;
    part.cutEnd
        = part.placed + length > from + duration ? part.placed + length - from - duration : 0;
    return part;
}

} // namespace SoundPlacement

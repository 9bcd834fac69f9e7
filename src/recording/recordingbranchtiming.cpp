/*
 * Places a recording's sound against the span of its pictures. pictureTaken() widens that span and
 * picturesEnded() closes it; placeSound() measures a sound against it and against `soundUntil`,
 * where the previous sound stopped, so sounds must come in order. Nothing here locks:
 * RecordingInput calls it with the branch's mutex held, since pictures and sound come on different
 * threads.
 */
#include "recordingbranchtiming.h"

#include <algorithm>

void RecordingBranchTiming::expectPictures()
{
    withPictures = true;
}

void RecordingBranchTiming::pictureTaken(quint64 start, quint64 end)
{
    if (pictureStart == none || start < pictureStart)
        pictureStart = start;
    pictureEnd = std::max(pictureEnd, std::max(start, end));
}

void RecordingBranchTiming::picturesEnded()
{
    ended = true;
}

void RecordingBranchTiming::stopWaitingForPictures()
{
    gaveUp = true;
}

bool RecordingBranchTiming::soundReady(quint64 end) const
{
    if (!waitForPictures() || ended)
        return true;
    return pictureStart != none && pictureEnd >= end;
}

RecordingBranchTiming::SoundPlan RecordingBranchTiming::placeSound(quint64 start, quint64 end)
{
    SoundPlan plan;
    end = std::max(start, end);
    // The span the sound may fill: from the first picture (or the first sound, without
    // pictures) to the last picture's end once the pictures have ended.
    if (waitForPictures() && ended && pictureStart == none) {
        // Stopped before the first picture: nothing to go with.
        plan.drop = true;
        return plan;
    }
    // Pictures that came still bound the sound after the wait for them was given up, so `gaveUp`
    // does not count here.
    const bool bounded = pictureStart != none && withPictures;
    quint64 from = bounded ? pictureStart : start;
    if (soundUntil != none)
        from = std::max(from, soundUntil);
    const quint64 until = bounded && ended ? pictureEnd : none;
    if (end <= from || (until != none && start >= until)) {
        plan.drop = true;
        return plan;
    }
    // With sound placed up to 100 ms, one from 95 ms loses 5 ms, one from 105 ms gets 5 ms of
    // silence, and one from 101 ms goes as it is.
    if (start < from)
        plan.trimStart = from - start;
    else if (start - from > soundTolerance && (bounded || soundUntil != none))
        plan.silenceBefore = start - from;
    if (until != none && end > until)
        plan.trimEnd = end - until;
    soundUntil = end - plan.trimEnd;
    return plan;
}

quint64 RecordingBranchTiming::silenceAtEnd() const
{
    if (!withPictures || pictureStart == none || !ended)
        return 0;
    // With no sound placed, the whole picture span becomes silence.
    const quint64 from = soundUntil == none ? pictureStart : soundUntil;
    return pictureEnd > from + soundTolerance ? pictureEnd - from : 0;
}

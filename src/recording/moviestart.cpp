/*
 * Settles how a movie's first picture meets its first sound: a picture is held only once a sound
 * has been placed, and the first picture not held, or the end of the pictures, decides the start
 * for good.
 */
#include "moviestart.h"

void MovieStart::soundArrived(quint64 start)
{
    if (firstSound == none)
        firstSound = start;
}

MovieStart::Decision MovieStart::pictureArriving(quint64 start, quint64 end)
{
    Decision decision;
    if (firstDecided)
        return decision;
    // With no sound placed yet the picture is not held and starts the movie at once.
    if (firstSound != none && end <= firstSound) {
        decision.hold = true;
        holding = true;
        return decision;
    }
    firstDecided = true;
    if (holding) {
        holding = false;
        // The held picture fills the time from the first sound up to this picture, if any.
        if (start > firstSound) {
            // First sound at 100, next picture at 120: the held one is shown from 100 for 20.
            decision.releaseHeld = true;
            decision.heldStart = firstSound;
            decision.heldDuration = start - firstSound;
        } else {
            decision.dropHeld = true;
        }
    }
    return decision;
}

MovieStart::Decision MovieStart::picturesEnding(quint64 duration)
{
    Decision decision;
    if (firstDecided || !holding)
        return decision;
    firstDecided = true;
    holding = false;
    decision.releaseHeld = true;
    decision.heldStart = firstSound;
    decision.heldDuration = duration;
    return decision;
}

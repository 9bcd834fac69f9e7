#pragma once

#include <QtGlobal>

#include <limits>

// Where a recording's movie starts when the camera's pictures reach it late. The microphone's
// sound reaches a new recording within a few tens of milliseconds of the press; the camera's
// pictures come through the camera's own thread, which can be seconds behind (a busy PC, the
// first pictures after the window opened). Pictures captured before the recording's first sound
// would start the movie with silence that no microphone could have filled. They are held back
// instead: the newest of them goes in as the movie's first picture, at the first sound's time,
// and lasts until the first picture captured after it.
class MovieStart
{
public:
    static constexpr quint64 none = std::numeric_limits<quint64>::max();

    struct Decision
    {
        bool hold = false; // keep this picture back (it replaces any held before)
        bool releaseHeld = false; // the held picture goes in first, from `heldStart`
        bool dropHeld = false; // the held picture is not needed
        quint64 heldStart = none;
        quint64 heldDuration = 0;
    };

    // The recording's first sound, as placed (running time, ns); later calls change nothing.
    void soundArrived(quint64 start);
    // A picture [start, end) reaches the recording, in order. Until the movie's first picture is
    // decided, pictures that end before the first sound are held.
    Decision pictureArriving(quint64 start, quint64 end);
    // The pictures end: a picture still held goes in, from the first sound's time, for its own
    // duration (`duration`).
    Decision picturesEnding(quint64 duration);

private:
    quint64 firstSound = none;
    bool firstDecided = false;
    bool holding = false;
};

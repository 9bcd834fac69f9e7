#pragma once

#include <QtGlobal>

#include <limits>

// Where the sound of a recording starts and ends against its pictures. Both come as running
// times of the capture pipeline (nanoseconds). The movie starts with its first picture and
// ends with its last; the sound is cut to that span, and what the microphone did not deliver
// inside it (a late first sound, a dropout, an end before the last picture) becomes silence,
// so the sound track starts, runs and ends with the picture track.
class RecordingBranchTiming
{
public:
    static constexpr quint64 none = std::numeric_limits<quint64>::max();
    // How far apart two sounds may lie before the space between them is filled with silence.
    static constexpr quint64 soundTolerance = 2000000; // 2 ms

    struct SoundPlan
    {
        bool drop = false; // wholly outside the movie
        quint64 silenceBefore = 0; // silence to insert before it, ns
        quint64 trimStart = 0; // to cut from its start, ns
        quint64 trimEnd = 0; // to cut from its end, ns
    };

    // The recording has a picture input; without one the sound goes as it comes.
    void expectPictures();
    // A picture was taken into the recording (it will be in the movie).
    void pictureTaken(quint64 start, quint64 end);
    // No picture comes after those taken.
    void picturesEnded();
    // Waiting for pictures is given up (a camera that delivers nothing): sound goes as it comes.
    void stopWaitingForPictures();

    // Whether the sound [start, end) can be placed now: the pictures have started and reach
    // its end, or they ended, or there are none to wait for.
    bool soundReady(quint64 end) const;
    // Where the sound goes; call in order, once per sound, when soundReady(). Pictures that
    // ended before the first one came take all the sound with them (a recording stopped while
    // the camera was still starting holds nothing), unless the wait for them was given up.
    SoundPlan placeSound(quint64 start, quint64 end);
    // At the sound's end: the silence still needed to reach the last picture's end, ns.
    quint64 silenceAtEnd() const;
    bool picturesHaveEnded() const { return ended; }
    // Pictures are waited for and none has come yet: any sound now lies before the movie.
    bool beforeFirstPicture() const { return waitForPictures() && !ended && pictureStart == none; }

    quint64 picturesUntil() const { return pictureEnd; }

private:
    bool waitForPictures() const { return withPictures && !gaveUp; }

    bool withPictures = false;
    bool gaveUp = false;
    bool ended = false;
    quint64 pictureStart = none;
    quint64 pictureEnd = 0;
    quint64 soundUntil = none; // end of the sound placed so far
};

#pragma once

// Where a recording's sound goes against its pictures over pauses, as pure arithmetic on time
// stamps (ns). Qt's recorder leaves a pause out of each input on its own; the sound takes the
// pictures' shift instead, and goes in earlier by the sound codec's delay.
#include <QtGlobal>

#include <limits>

namespace SoundPlacement {

constexpr quint64 none = std::numeric_limits<quint64>::max();

// The sound encoder (LAME, MP3) and its decoders put samples of their own before the sound: 576
// of the encoder's delay and 529 of the decoder's, at the encoder's 44.1 kHz 25 ms. The sound
// goes into the recording that much earlier, so that it plays with the pictures captured with
// it (a movie without an edit list plays the codec's delay as a late sound).
constexpr quint64 codecDelay = quint64(576 + 529) * 1000000000 / 44100;

struct Placed
{
    quint64 pts = none;
    quint64 shift = 0; // how much earlier it goes than it came
};

// Sound stamped `qtPts` by Qt's recorder that came stamped `arrivedPts` (none: unknown): moved
// by the pictures' shift `pictureShift` (none: Qt's stays), then earlier by the codec's delay
// unless that would put it before `segmentStart`.
Placed place(quint64 qtPts, quint64 arrivedPts, quint64 pictureShift, quint64 segmentStart);

// Part of a sound that came at `at` (`length` long) for the missing span [from, from +
// duration) once moved `shift` earlier, when sound up to `until` is pushed already.
struct MissingPart
{
    bool used = false; // false: it lies wholly outside
    quint64 placed = 0; // its start once moved
    quint64 cutStart = 0; // to cut from its start, ns
    quint64 cutEnd = 0; // to cut from its end, ns
};
MissingPart missingPart(quint64 at, quint64 length, quint64 shift, quint64 until, quint64 from,
                        quint64 duration);

} // namespace SoundPlacement

#pragma once

// Time stamps of a microphone's sound by when it was captured. GStreamer's pulsesrc, slaved to
// the capture pipeline's system clock, stamps its sound by when its first segment was read and
// counts samples from there: one segment late and rounded to a segment (10 to 20 ms), plus how
// late its reading thread ran at that moment and what the device held (its latency), all of it
// in every later stamp, and the device clock's drift since on top. Here each segment is timed as
// it is read instead; the stamps count samples from the first, so they stay continuous, and
// follow the timings only when these have moved away by more than a tolerance (a first read that
// ran late, a device clock that drifts, sound the server dropped). A reading thread that runs
// late, or sound queued behind it, makes a segment late, never early, so the earliest timings
// count (the tenth of a window's), less the smallest latency the stream reported meanwhile: what
// the device holds however promptly it is read. Each move is a seam in the sound (a gap filled
// with silence, or an overlap cut), so the stamps move at most once a window: after the first
// fifth of a second (the first read; mostly before a recording takes any of the sound: in the
// sanitizer build a move after a second put 20 ms of silence into a recording), then every ten
// seconds, or after one second by more than a frame (sound lost before it was read). On a busy
// machine (the bench, two cores with other work) the earliest timings of one second wandered by up
// to 25 ms from one second to the next and the smallest latency by up to 19 ms, and with two-second
// windows the stamps moved by 10 to 16 ms in 3 of 12 sessions; over ten seconds they stayed within
// 10 ms (no move in the same reads).
#include <QtGlobal>

#include <vector>

class SoundCaptureTimes
{
public:
    static constexpr qint64 tolerance = 10000000; // ns the stamps may be off before they move
    static constexpr qint64 farOff = 40000000; // ns off that moves them after a short window
    static constexpr std::size_t firstWindow = 20; // segments before the first decision
    static constexpr std::size_t shortWindow = 100; // segments measured for farOff
    static constexpr std::size_t window = 1000; // segments measured before the stamps may move

    explicit SoundCaptureTimes(int rate); // frames a second

    // The next segment of `frames` frames, read (its last frame) at `readAt` (ns), when the
    // stream reported `latency` (ns captured and not read yet): its first frame's stamp.
    quint64 place(quint64 frames, quint64 readAt, quint64 latency);
    // The stream starts again (after a pause or a flush): the next segment starts afresh.
    void restart();
    // How far the last place() moved the stamps from the count (ns, later > 0), 0 if not.
    qint64 lastMove() const { return moved; }

private:
    quint64 durationOf(quint64 frames) const;
    // The offset the timings of the last `last` segments show (ns, later > 0).
    qint64 offset(std::size_t last) const;

    int rate;
    bool started = false;
    quint64 anchor = 0; // the stamp of the frame counted from
    quint64 framesSinceAnchor = 0;
    qint64 moved = 0;
    bool settled = false; // the first short window is over
    std::vector<qint64> lateness; // of the segments since the last decision, against their stamps
    std::vector<qint64> latencies; // reported with them
};

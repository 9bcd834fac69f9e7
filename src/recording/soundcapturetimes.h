#pragma once

// Time stamps of a microphone's sound by when it was captured. GStreamer's pulsesrc, slaved to
// the capture pipeline's system clock, stamps its sound by when its first segment was read and
// counts samples from there: one segment late and rounded to a segment (10 to 20 ms), plus how
// late its reading thread ran at that moment and what the device held (its latency), all of it
// in every later stamp, and the device clock's drift since on top. Here each segment is timed as
// it is read instead; the stamps count samples from the first, so they stay continuous, and
// follow the timings only when these have moved away by more than a tolerance over two seconds
// of segments (a first read that ran late, a device clock that drifts, sound the server
// dropped). A reading thread that runs late, or sound queued behind it, makes a segment late,
// never early, so the earliest timings count (the tenth of the window's), less the smallest
// latency the stream reported meanwhile: what the device holds however promptly it is read. On a
// busy machine (the bench, two cores) the reads of one second spread over 10 to 15 ms and their
// tenth percentile moved by 1 to 3 ms from one second to the next; the latencies the stream
// reported moved by up to 10 ms against that, and earlier, when the sound server itself ran
// late. Each move is a seam in the sound (a gap filled with silence, or an overlap cut): with
// 5 ms over one second the stamps moved by 5 to 7 ms every few seconds at a load of about 46 on
// 15 cores, and with 10 ms over two seconds by 10 to 22 ms every minute or so at loads of 20 to
// 40, each time silence in the movie where the microphone had lost nothing; hence 20 ms over
// two seconds, within two thirds of a frame of the capture time.
#include <QtGlobal>

#include <vector>

class SoundCaptureTimes
{
public:
    static constexpr qint64 tolerance = 20000000; // ns the stamps may be off before they move
    static constexpr std::size_t window = 200; // segments measured before the stamps may move
    static constexpr std::size_t counted = window / 10; // the measurement that counts: the 10th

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

    int rate;
    bool started = false;
    quint64 anchor = 0; // the stamp of the frame counted from
    quint64 framesSinceAnchor = 0;
    qint64 moved = 0;
    std::vector<qint64> lateness; // of the last segments, as read, against their stamps
    std::vector<qint64> latencies; // reported with them
};

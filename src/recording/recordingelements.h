#pragma once

#include "mp4boxes.h"

#include <QString>

// The GStreamer elements movies are recorded with. Qt's back end builds its recording branch
// with encodebin, which takes the encoder and the muxer of the highest rank that fit the
// chosen format. Registered here, above the stock elements: an H.264 encoder derived from
// x264enc (recordingencoder.h) and a fragmented MP4 muxer derived from mp4mux
// (recordingmuxer.h), with the guards of the recording branch (recordingbranchguards.h) and
// the registry of open files (openrecordings.h).
namespace RecordingElements {

// Chosen with bench/recording (--settings) on the moving 1080p picture: veryfast, tuned for
// zero latency (threads on slices of each picture, no look-ahead, no B-pictures), holds no
// picture on any number of cores and kept every frame; the former veryfast without a tune
// compressed a third better but held 16 pictures on two cores and 35 on fifteen, lost on a
// crash.
struct EncoderSettings
{
    QString speedPreset = QStringLiteral("veryfast"); // x264 preset name
    QString tune = QStringLiteral("zerolatency"); // x264 tune flags, "" = none
    int creationDelayMs = 0; // test seam: each new encoder takes this long (a slow machine)
    int frameDelayMs = 0; // test seam: each picture takes this much longer to encode (a PC
                          // that cannot keep up with the camera)
    // The pictures inside the encoder are lost when the program dies. x264 by default gives
    // each thread a picture of its own (1.5 threads a core): 16 pictures held on two cores,
    // 35 on fifteen. Threads that share each picture (slices) hold none, whatever the cores;
    // then the look-ahead alone holds pictures (B-pictures fit within it).
    bool slicedThreads = true;
    int lookaheadFrames = -1; // x264 rc-lookahead, pictures; -1 = the preset's and tune's
    // x264 threads at most; x264 itself takes 1.5 a core (22 on fifteen), and each slice
    // thread keeps about 5 MB of its own at 1080p (recording on fifteen cores: 322 MiB
    // resident with x264's choice, 235 with four). 0 = x264's choice.
    int maxThreads = 4;
};

// A crash loses the fragment being made, the pictures in the encoder (none with the settings
// above, 5 with rc-lookahead=5: 167 ms at 30 fps) and those on their way to it
// (picturebacklogbound.h).
constexpr unsigned fragmentDurationMs = 100;
// What new muxers get: fragmentDurationMs, or another for a benchmark (call before recording).
unsigned fragmentDuration();
void setFragmentDuration(unsigned ms);

// How far behind the camera a recording's pictures may fall before the pictures that come are
// left out; with the fragment the muxer is making (above), what a crash loses.
// Until the first picture reaches the muxer (the encoder starting), and with the former bounds,
// a second's worth of pictures may wait in the input's queue (picturebacklogbound.h).
struct PictureBacklog
{
    // The pictures on their way to the muxer, with the one that comes, at the pace the muxer
    // gets them while others wait (ms; 0: not bounded so).
    int aimMs = 250;
    // The camera time they may span whatever the pace (ms; 0: unbounded).
    int unmuxedMs = 350;
    bool binQueueOfOne = true; // the encoding bin's own queue holds one picture, not a second
};
PictureBacklog pictureBacklog();
// Benchmark seam, before recording. The former backlog: {0, 0, false}.
void setPictureBacklog(const PictureBacklog &backlog);

// Registers both elements once per process (later calls only return the first result).
// False when GStreamer lacks x264enc or mp4mux; recordings then use whatever Qt picks.
bool registerElements();

// The settings new encoders get; a benchmark compares several. Call before recording.
void setEncoderSettings(const EncoderSettings &settings);
EncoderSettings encoderSettings();

// Test and benchmark seam: with false, registerElements() registers nothing (Qt's defaults).
void setOwnElementsEnabled(bool enabled);

// Ends the movie file at `path` if the registered muxer is still writing it in a running
// pipeline: sends the end of stream into that muxer's bin and waits, at most `timeoutMs`,
// until the muxer has written its end. For a recording whose source failed: Qt's recorder
// stops at once after an error, without letting the end of stream reach the muxer. Other
// recordings (another session's, still running or finishing) are left alone. True when it
// ended in time or there was nothing to end.
bool finishOpenFile(const QString &path, int timeoutMs);

// Test seam: with false, continueInNextFile() never switches, so every split stops the
// recorder and starts it again on the next file (what a build without the switch does).
void setPartSwitchEnabled(bool enabled);

// Continues the recording whose movie is `path` in `nextPath` (a new, empty file) from its next
// key frame, without stopping it: nothing is lost between the two files, each a whole movie.
// Returns at once; false when no running recording writes `path` or it cannot switch now.
bool continueInNextFile(const QString &path, const QString &nextPath);

// What a recording has left in its file (the box reading is in mp4boxes.h).
using Mp4Boxes::endAtWholeBoxes;
using Mp4Boxes::holdsFragment;

// Factory names of the registered elements.
const char *encoderName();
const char *muxerName();

} // namespace RecordingElements

#pragma once

#include <QString>

// The GStreamer elements movies are recorded with. Qt's back end builds its recording branch
// with encodebin, which takes the encoder and the muxer of the highest rank that fit the
// chosen format. Registered here, above the stock elements:
// - an H.264 encoder derived from x264enc, set up for live capture (the stock x264enc runs
//   x264's "medium" preset, which cannot keep up with 1080p30 on a small PC and drops
//   frames), and taking 4:2:0 input only, so 4:2:2 camera pictures (YUYV, most MJPEG) are
//   converted instead of giving High 4:2:2 files that ordinary players refuse;
// - an MP4 muxer derived from mp4mux that writes fragments as it goes, so that what has been
//   recorded stays readable when the program dies, the disk fills or the camera is pulled
//   out (no end of stream reaches the muxer then). Fragmented MP4 is plain ISO MP4 that
//   players and Qt's own player open.
namespace RecordingElements {

// Chosen with bench/recording (--settings) on the moving 1080p picture: of the settings that
// kept every frame pinned to two cores, veryfast without a tune compressed best.
struct EncoderSettings
{
    QString speedPreset = QStringLiteral("veryfast"); // x264 preset name
    QString tune; // x264 tune flags, "" = none
    int creationDelayMs = 0; // test seam: each new encoder takes this long (a slow machine)
};

constexpr unsigned fragmentDurationMs = 500; // at most this much is lost on a crash

// Registers both elements once per process (later calls only return the first result).
// False when GStreamer lacks x264enc or mp4mux; recordings then use whatever Qt picks.
bool registerElements();

// The settings new encoders get; a benchmark compares several. Call before recording.
void setEncoderSettings(const EncoderSettings &settings);
EncoderSettings encoderSettings();

// Test and benchmark seam: with false, registerElements() registers nothing (Qt's defaults).
void setOwnElementsEnabled(bool enabled);

// Ends the files the registered muxer is still writing in a running pipeline: sends the end of
// stream into each such muxer's bin and waits, at most `timeoutMs`, until every muxer has
// written its end. For a recording whose source failed: Qt's recorder stops at once after an
// error, without letting the end of stream reach the muxer. True when all ended in time.
bool finishOpenFiles(int timeoutMs);

// True when the movie at `path` holds at least one fragment with samples (a whole moof box
// and samples of the mdat box after it): something a player can show. A file the recorder
// failed on before that is an empty shell.
bool holdsFragment(const QString &path);

// A movie whose writing stopped in the middle of a fragment's header (a disk that filled up)
// cannot be read at all: players and ffprobe give up on the whole file. Cuts such a file back
// to its last whole box; a cut-off sample box stays, since its samples written so far play.
// True when the file ends at a whole box (or at a cut-off sample box) now.
bool endAtWholeBoxes(const QString &path);

// Factory names of the registered elements.
const char *encoderName();
const char *muxerName();

} // namespace RecordingElements

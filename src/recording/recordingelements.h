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

// Ends the movie file at `path` if the registered muxer is still writing it in a running
// pipeline: sends the end of stream into that muxer's bin and waits, at most `timeoutMs`,
// until the muxer has written its end. For a recording whose source failed: Qt's recorder
// stops at once after an error, without letting the end of stream reach the muxer. Other
// recordings (another session's, still running or finishing) are left alone. True when it
// ended in time or there was nothing to end.
bool finishOpenFile(const QString &path, int timeoutMs);

// What a recording has left in its file (the box reading is in mp4boxes.h).
using Mp4Boxes::endAtWholeBoxes;
using Mp4Boxes::holdsFragment;

// Factory names of the registered elements.
const char *encoderName();
const char *muxerName();

} // namespace RecordingElements

#pragma once

// The recording streams of the program stay on the microphone they were opened on: PulseAudio
// neither moves them to another source when theirs goes (it ends them instead) nor when the
// default source changes. Every executable linking tarnovexcore defines and exports
// pa_stream_connect_record (found before libpulse's in the global scope), which adds
// PA_STREAM_DONT_MOVE to the record streams GStreamer's pulsesrc opens (the recording's). Qt's
// own QAudioSource (the level meter) keeps movable streams: Qt 6.4 reads its stream without
// the lock and can abort when the server ends the stream under the reader; the window stops
// the meter when its microphone is lost instead.

#ifdef __cplusplus
extern "C" {
#endif

// Record streams connected with PA_STREAM_DONT_MOVE so far in this process.
unsigned long tarnovexKeptRecordStreams(void);

#ifdef __cplusplus
}
#endif

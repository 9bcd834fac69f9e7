#pragma once

// GStreamer's pulsesrc (what Qt's recorder reads the microphone with) posts an error when its
// PulseAudio stream ends (the microphone was pulled out), which Qt's recorder takes as its own
// failure and ends the recording with. From guardMicrophoneSources() on, a pulsesrc's errors
// stay with it: the element counts as lost (microphonesLost), delivers nothing more and waits,
// without using the CPU, until its pipeline stops it; the recording goes on, and its sound is
// filled with silence to the last picture (recordingbranchtiming.h). Its sound is stamped by its
// capture time (soundcapturetimes.h), not by when pulsesrc first read it.
#ifndef Q_OS_WIN
#include <QString>
#include <QtGlobal>

namespace RecordingElements {

// Once per process; false when there is no pulsesrc.
bool guardMicrophoneSources();

// pulsesrc elements of this process whose stream failed, so far.
quint64 microphonesLost();
// The error text of the last of them ("Disconnected: Entity killed").
QString lastMicrophoneError();

} // namespace RecordingElements
#endif

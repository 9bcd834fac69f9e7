#pragma once

// Helper for tests that run inside tools/testbench/tarnovex-bench: plugs and unplugs virtual
// cameras, adds and removes microphones and feeds them samples. See README.md beside this file.

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class QCameraDevice;
class QAudioDevice;
class QImage;

namespace TestBench {

struct CameraFormat
{
    QByteArray fourcc; // "MJPG" or "YUYV" (also "NV12", "I420")
    QSize size;
    int fpsNumerator;
    int fpsDenominator = 1;
};

// The default camera's formats, modelled on a USB HD camera: MJPG 1920x1080, 1280x720 and
// 640x480 at 30 fps; YUYV 1280x720 at 10 fps, 640x480 and 320x240 at 30 and 15 fps.
QList<CameraFormat> defaultCameraFormats();

// True when running inside the runner (TARNOVEX_BENCH=1 and its folders exist).
bool available();

// What a camera shows. Both have the four quadrant colours at the quadrants' centres, which is
// what pictureColour/showsPicture check.
enum class Picture {
    Moving, // textured scene in motion with sensor noise: every frame of a loop differs
    Quadrants, // four solid quadrants, one still frame
};

struct CameraOptions
{
    Picture picture = Picture::Moving;
    // Capture to push, each frame somewhere in [min, max] (v4l2src's timing).
    int transferDelayMinMs = 10;
    int transferDelayMaxMs = 20;
    // Pushed one frame before its time stamp with a latency of 0 (the bench's former timing,
    // not how a camera behaves).
    bool earlyPush = false;
    // Capture buffers of the driver (v4l2 timing): while the program is busy with one frame the
    // others take new frames; a frame captured when none is free is lost.
    int buffers = 4;
    // Length of the moving picture's loop (1 to 10 s): its frames' codes repeat after it
    // (framestamp.h). About 8 MB a second for MJPG 1920x1080 30 fps.
    int loopSeconds = 1;
    // A composite USB camera: the description of its built-in microphone (empty: none).
    QString microphone;
    // A camera slow to start (exposure settling, a busy USB hub): its first frame after each
    // start comes this much later than the usual 200 ms, ms (0 to 60000).
    int firstFrameDelayMs = 0;
};

// Plugs a camera; returns its id (empty on failure). The camera shows up in
// QMediaDevices::videoInputs() within about 250 ms, with `description` and `formats` (listed in
// v4l2's order: YUYV, I420, MJPG, NV12, each largest size first).
QString plugCamera(const QString &description,
                   const QList<CameraFormat> &formats = defaultCameraFormats(),
                   const CameraOptions &options = {});
// The handle of the built-in microphone of a camera plugged with CameraOptions::microphone:
// it is listed while the camera is plugged; feedMicrophone takes the handle.
QString cameraMicrophone(const QString &cameraId);
// Frames of that camera lost so far because the program had not taken the frames before them
// while every buffer was full (a program too slow for the camera), over all its elements.
int lostFrames(const QString &cameraId);
// Every STREAMON of that camera so far (all its elements, all processes of the run), oldest
// first: "start <media type> <format> <W>x<H> <num>/<den>" for the format an element started
// with, "change ..." for a new format set while it ran. Each costs the camera a few hundred
// milliseconds before frames come, as with a UVC camera.
QStringList cameraStreamStarts(const QString &cameraId);
// Pulls a camera out: a running camera element fails with a read error, then the device goes.
void unplugCamera(const QString &id);
void unplugAllCameras();

// The description of the camera the demo start plugs.
QString demoCameraDescription();

// Microphones. Samples are s16le, mono, 48000 Hz. Every bench microphone is a device on its own
// clock: it delivers samples at the real-time rate whether or not anything records, the fed
// samples in order and silence whenever nothing is queued; what nobody records in time is lost.
constexpr int microphoneSampleRate = 48000; // Hz
constexpr int microphoneChannels = 1;
constexpr int beepAmplitude = 16000; // of 32767

// The handle (PulseAudio source name) of the microphone every bench run starts with, described
// "Tarnovex High Definition Mic".
QString defaultMicrophone();
QString defaultMicrophoneDescription();
// The description of the null sink that is the audio output.
QString audioOutputDescription();

// Adds a microphone with `description`; returns its handle (empty on failure). It is running
// when this returns.
QString addMicrophone(const QString &description);
void removeMicrophone(const QString &handle);
// Queues samples for the microphone (the default one when `handle` is empty): they are
// captured from the next few tens of milliseconds on, whether or not anything records then, so
// a test that wants them recorded queues them once the recording runs. Never blocks for long;
// false when the samples could not be queued.
bool feedMicrophone(const QByteArray &s16leSamples, const QString &handle = {});
// Frames queued so far (played or not): the queue index of the next frame fed; -1 for an
// unknown microphone.
qint64 queuedFrames(const QString &handle = {});
// When the microphone captured frame `queueFrame` of its queue: nanoseconds of CLOCK_MONOTONIC
// (QDeadlineTimer::current().deadlineNSecs(), GStreamer's system clock), within a few ms; -1
// while the frame has not been played. It may lie a little in the future (the feeder writes
// ahead of the device).
qint64 sampleCaptureTime(qint64 queueFrame, const QString &handle = {});
// Queues a tone of `durationMs` at `frequencyHz` (amplitude beepAmplitude) and returns the
// capture time of its first frame as sampleCaptureTime does, once the feeder has taken it (at
// most about 0.1 s later); -1 when that did not happen within 10 s.
qint64 beep(int durationMs, double frequencyHz, const QString &handle = {});
// `durationMs` of a sine tone in the microphone's format.
QByteArray sineTone(double frequencyHz, int durationMs, int amplitude = 8000);
// The capture time of `queueFrame` in a feeder's log of what it played (micfeed.c); -1 when the
// log does not have it yet.
qint64 captureTimeInLog(const QByteArray &playedLog, qint64 queueFrame);
// When the microphone's device ran dry so far (its feeder was late: silence that a real
// microphone would not have), ns of CLOCK_MONOTONIC as sampleCaptureTime.
QList<qint64> microphoneUnderflows(const QString &handle = {});

// Event-processing waits on QMediaDevices; true when the state was reached in time.
bool waitForVideoInputs(int count, int timeoutMs = 10000);
bool waitForVideoInput(const QString &description, bool present = true, int timeoutMs = 10000);
bool waitForAudioInput(const QString &description, bool present = true, int timeoutMs = 10000);
// The first device with that description, or a null device.
QCameraDevice videoInput(const QString &description);
QAudioDevice audioInput(const QString &description);

// The quadrant colours, distinct under any rotation or mirror: solid quadrants in the quadrant
// picture, discs at the quadrants' centres in the moving one.
enum class Quadrant { TopLeft, TopRight, BottomLeft, BottomRight };
QColor pictureColour(Quadrant quadrant); // red, green, blue, white
// True when the centres of the image's quadrants have the picture's colours (unrotated),
// within `tolerance` per channel; `why` gets the first mismatch.
bool showsPicture(const QImage &image, int tolerance = 48, QString *why = nullptr);

// A light flashed into a camera's lens, for sync measurements: the first frame that camera
// captures from half a frame before `atNs` on (CLOCK_MONOTONIC ns, as sampleCaptureTime; -1: the
// next frame) and the `frames` - 1 after it are white. Returns the capture time of the first
// white frame once the camera has pushed it (the camera's time stamp on the same clock), -1
// when no running camera element took the request within 10 s of `atNs`.
qint64 flash(const QString &cameraId, qint64 atNs = -1, int frames = 1);

// A beep and a flash at the same capture time (to within half a frame): capture times in
// CLOCK_MONOTONIC ns, -1 for what did not happen.
struct SyncMark
{
    qint64 beepAt = -1; // the beep's first frame
    qint64 flashAt = -1; // the first white frame
};
// Queues a silence and a beep on the microphone so that the beep starts at the capture time of
// one of the camera's frames (learnt from the silence's capture time and the camera's frame
// times), and has the camera flash that frame and the next; returns once both were captured, about
// half a second later. The two times mostly agree within a millisecond or two (the microphone's
// capture times are estimates, sampleCaptureTime: up to 7 ms off early in a run).
SyncMark flashAndBeep(const QString &cameraId, int beepMs = 100, double frequencyHz = 1000,
                      const QString &microphone = {});

} // namespace TestBench

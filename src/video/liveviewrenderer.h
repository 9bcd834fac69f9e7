#pragma once

// Qt 6.4's video sink hands each camera frame to the main thread and waits at most 300 ms for
// it to be taken. It marks its result as an error while the frame is being delivered, so a
// window that takes the frame just before the 300 ms are over (a busy, slow PC) gets the error
// returned into the camera's stream: the camera's source stops for good, and a recording
// running then ends. The program's watch turns that result into a frame not shown.
namespace LiveViewRenderer {

// Watches for Qt's video sinks from now on (once per process; later calls do nothing). Call
// before the capture session's video sink is made. False where the watch cannot be set up.
bool keepCameraOnLateFrames();

} // namespace LiveViewRenderer

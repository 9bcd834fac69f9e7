#pragma once

class QObject;

// Qt 6.4's video sink starts its surface on the GUI thread: the streaming thread that brings a
// camera's first caps waits at most a second for the GUI thread to take them, and gives the
// surface up when the GUI thread is busy longer ("Failed to start video surface due to main
// thread blocked."). A sink made under a Guard keeps what comes to it at its input until the
// GUI thread has taken a queued call of the gate's, so the surface starts while the GUI thread
// serves its events; while a window is being built (hold() to open()) that call waits for
// open() as well.
namespace VideoSurfaceGate {

// Sinks made on this thread while a Guard lives are gated.
class Guard
{
public:
    Guard();
    ~Guard();
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
};

// GUI thread. hold(): the gated sinks' data waits until open() as well; open() lets what
// waits go on. Both may be called again; open() without hold() does nothing.
void hold();
void open();
// open() from the first pass of `context`'s thread's event loop.
void openWithEventLoop(QObject *context);

} // namespace VideoSurfaceGate

#pragma once

#include <QObject>
#include <QTimer>

class QAudioInput;
class QCamera;
class QImageCapture;
class QMediaCaptureSession;
class QMediaRecorder;
class QVideoSink;

// The objects of a capture session that the window has given up (its camera is gone, or the
// window closes). Qt 6.4's back end leaves a session and video sink dead once their source has
// ended, so the next camera gets new ones; a recorder of the old session may still be
// finishing its file, and the file is complete only when it reports the stopped state. The
// retired objects therefore stay until then, at most `boundMs`, and are deleted afterwards.
class TarnovexRetiredSession : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        QMediaRecorder *recorder = nullptr;
        QImageCapture *imageCapture = nullptr;
        QCamera *camera = nullptr;
        QAudioInput *audioInput = nullptr;
        QMediaCaptureSession *session = nullptr;
        QVideoSink *sink = nullptr;
    };

    // Takes ownership of every non-null part; deletes them at once when no recorder is
    // running, otherwise once it has stopped or `boundMs` have passed.
    static void retire(const Parts &parts, int boundMs = 10000);

    // Sessions still waiting for their recorder.
    static int pending();
    // Processes events until no session waits any more and no file is being ended in the
    // background (openrecordings.h), at most `timeoutMs`; true when none is left. For the window's
    // last moments, so a recording being finished is not cut off.
    static bool waitForAll(int timeoutMs);

    ~TarnovexRetiredSession() override;

signals:
    void done();

private:
    explicit TarnovexRetiredSession(const Parts &parts, int boundMs);
    void finish();

    Parts parts;
    QTimer bound;
    bool counted = false; // in `waiting`
    bool finished = false;
};

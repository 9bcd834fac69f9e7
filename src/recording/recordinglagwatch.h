#pragma once

#include <QtGlobal>

class QWidget;

// Tells the user, once a recording, that the PC could not keep up with the camera and pictures
// were left out of the movie (the recording elements count them, process-wide).
class RecordingLagWatch
{
public:
    void start(); // a new recording
    // True the first time pictures were left out since start().
    bool newlyLagging();
    // The notice in the window: shown without taking the focus (the stop key keeps working).
    static void showNotice(QWidget *window);
    // Pictures left out so far in this process (all recordings).
    static quint64 picturesLeftOut();

private:
    quint64 droppedAtStart = 0;
    bool told = false;
};

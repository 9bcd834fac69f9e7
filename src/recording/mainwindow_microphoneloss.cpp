#include "mainwindow.h"

#include "cameraselection.h"
#include "microphonelossnotice.h"

#ifndef Q_OS_WIN
#include "microphonesourceguard.h"
#endif

#include <QAudioInput>
#include <QDebug>
#include <QMediaDevices>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

namespace {
constexpr int checkEveryMs = 200;
} // namespace

void MainWindow::watchMicrophoneLoss()
{
#ifndef Q_OS_WIN
    RecordingElements::guardMicrophoneSources();
#endif
    if (microphoneCheck)
        return;
    microphonesLostSeen = MicrophoneLossNotice::lostSoFar();
    microphoneCheck = new QTimer(this);
    microphoneCheck->setInterval(checkEveryMs);
    connect(microphoneCheck, &QTimer::timeout, this, &MainWindow::checkMicrophone);
    microphoneCheck->start();
}

void MainWindow::checkMicrophone()
{
    const bool recording = recordingRunning || !isRecorderStopped();
    const quint64 lost = MicrophoneLossNotice::lostSoFar();
    if (lost > microphonesLostSeen) {
        microphonesLostSeen = lost;
        // The meter's own stream would go on from whatever microphone PulseAudio moves it to.
        releaseMicrophoneLevel();
        microphoneRenewPending = true;
        MicrophoneLossNotice::showLost(this, audioInputDevice.description(), recording);
    }
    if (!recordingRunning) {
        noMicrophoneTold = false;
    } else if (!audioInput && !noMicrophoneTold) {
        noMicrophoneTold = true;
        MicrophoneLossNotice::showAbsent(this);
    }
    if (microphoneRenewPending && !recording)
        renewMicrophone();
}

void MainWindow::renewMicrophone()
{
    microphoneRenewPending = false;
    if (!captureSession)
        return;
    // Only a microphone the program would choose at a set-up; with none, no sound at all (an
    // input on a missing device would record whatever PulseAudio's default source is).
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    // The microphone the user chose stays while it is still connected.
    const MicrophoneChoice choice = inputs.contains(audioInputDevice)
        ? MicrophoneChoice {audioInputDevice, true}
        : chooseMicrophone(inputs, QAudioDevice());
    qInfo() << "Microphone lost; the next recordings use"
            << (choice.matched ? choice.device.description() : QStringLiteral("no microphone"));
    audioInputDevice = choice.matched ? choice.device : QAudioDevice();
    captureSession->setAudioInput(nullptr);
    delete audioInput;
    audioInput = nullptr;
    if (!audioInputDevice.isNull()) {
        audioInput = new QAudioInput;
        audioInput->setDevice(audioInputDevice);
        audioInput->setVolume(float(volumeControlSlider->sliderPosition() / 100.0));
        audioInput->setMuted(volumeLevelButton->isChecked());
        captureSession->setAudioInput(audioInput);
    }
    setupMicrophoneLevel(false);
}

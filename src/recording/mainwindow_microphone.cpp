#include "mainwindow.h"

#include "animationlabel.h"
#include "audioinfo.h"
#include "tarnovexsettings.h"

#include <QAudioFormat>
#include <QAudioInput>
#include <QAudioSink>
#include <QAudioSource>
#include <QDebug>
#include <QMediaRecorder>
#include <QPushButton>
#include <QSettings>
#include <QSlider>

#include <utility>

namespace {

constexpr qint64 levelBlockBytes = 4096; // at most a quarter second at 8000 Hz, 16 bits, mono

// What the level meter reads and the monitor sink would play: 8000 Hz, mono, 16-bit signed.
QAudioFormat levelFormat()
{
    QAudioFormat format;
    format.setSampleRate(8000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

} // namespace

void MainWindow::connectMicrophoneControls()
{
    // Only a drag of the handle changes the volume, not a value set by code or a page step.
    connect(volumeControlSlider, &QSlider::sliderMoved, this, &MainWindow::volumeChanged);
    connect(volumeLevelButton, &QPushButton::clicked, this, &MainWindow::muteChanged);
}

void MainWindow::setupMicrophoneLevel(bool fromSetCamera)
{
    if (audioInput && fromSetCamera)
        connect(audioInput, &QAudioInput::volumeChanged, this, &MainWindow::updateAudioOutVolum);

    watchMicrophoneLoss();
    releaseMicrophoneLevel();
    if (audioSource)
        return; // set up meanwhile, by what ran while the old meter closed
    const QAudioFormat format = levelFormat();
    levelMeter = new AudioInfo(format);
    levelMeter->start();
    // No microphone for the session: no meter either (a source on a null device would show
    // PulseAudio's default source).
    if (!audioInput)
        return;
    audioSource = new QAudioSource(audioInputDevice, format);
    audioSink = new QAudioSink(audioOutputDevice, format);
    QIODevice *pull = audioSource->start();
    audioSink->setVolume(1.0);
    if (pull) {
        // The window as the context: Qt's source may still signal while it closes, after the
        // window has let go of it, and never reaches a window that is gone.
        connect(
            pull, &QIODevice::readyRead, this, [this, pull] { readLevelBlock(pull); },
            Qt::DirectConnection);
    }
}

void MainWindow::readLevelBlock(QIODevice *pull)
{
    if (!audioSource || !levelMeter)
        return;
    const qint64 n = qMin(qint64(audioSource->bytesAvailable()), levelBlockBytes);
    if (n <= 0)
        return;
    QByteArray block(int(n), '\0');
    const qint64 got = pull->read(block.data(), n);
    if (got > 0)
        audioVolumChange(levelMeter->measureLevel(block.constData(), got));
}

// Qt's PulseAudio source handles events while it closes: everything is taken out of reach
// first, so that what runs meanwhile (a timer, a re-entrant set-up) finds no meter rather than
// one half gone.
void MainWindow::releaseMicrophoneLevel()
{
    QAudioSource *source = std::exchange(audioSource, nullptr);
    QAudioSink *sink = std::exchange(audioSink, nullptr);
    AudioInfo *meter = std::exchange(levelMeter, nullptr);
    if (source) {
        source->stop();
        delete source;
    }
    delete sink;
    delete meter;
}

void MainWindow::volumeChanged(int level)
{
    QSettings().setValue(TarnovexSettings::micVolumeKey, level);
    qDebug() << "volumeChanged";
    if (mediaRecorder && audioInput)
        audioInput->setVolume(float(level / 100.0));
}

void MainWindow::muteChanged(bool muted)
{
    QSettings().setValue(TarnovexSettings::micMutedKey, muted);
    volumeControlSlider->setEnabled(!muted);
    volumeLevelLabel->setVisible(!muted);
    if (audioInput)
        audioInput->setMuted(muted);
}

void MainWindow::audioVolumChange(double level)
{
    const int target = levelMeterFrame(level);
    // A louder block restarts the climb towards its frame; a quieter one leaves it going.
    if (volumeLevelLabel->endFrame < target) {
        volumeLevelLabel->endFrame = target;
        volumeLevelLabel->frameIndex = 0;
    }
}

void MainWindow::updateAudioOutVolum(float volume)
{
    qDebug() << "===================================updateAioutput volum" << volume;
}

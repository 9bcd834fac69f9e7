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

    const QAudioFormat format = levelFormat();
    delete levelMeter;
    levelMeter = new AudioInfo(format);
    if (audioSource)
        audioSource->stop();
    delete audioSource;
    audioSource = new QAudioSource(audioInputDevice, format);
    levelMeter->start();
    delete audioSink;
    audioSink = new QAudioSink(audioOutputDevice, format);
    QIODevice *pull = audioSource->start();
    audioSink->setVolume(1.0);
    if (pull) {
        connect(
            pull, &QIODevice::readyRead, pull, [this, pull] { readLevelBlock(pull); },
            Qt::DirectConnection);
    }
}

void MainWindow::readLevelBlock(QIODevice *pull)
{
    const qint64 n = qMin(qint64(audioSource->bytesAvailable()), levelBlockBytes);
    if (n <= 0)
        return;
    QByteArray block(int(n), '\0');
    const qint64 got = pull->read(block.data(), n);
    if (got > 0)
        audioVolumChange(levelMeter->measureLevel(block.constData(), got));
}

void MainWindow::releaseMicrophoneLevel()
{
    if (audioSource)
        audioSource->stop();
    delete audioSource;
    audioSource = nullptr;
    delete audioSink;
    audioSink = nullptr;
    delete levelMeter;
    levelMeter = nullptr;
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

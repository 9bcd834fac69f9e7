/*
 * Plays one movie at a time and keeps the button and slider in step with the player through its
 * signals. setUrl resets what the previous movie left, checks a local file's layout, then starts
 * loadTimer and hands the movie over. The wait ends in one of three ways: a status that stops the
 * timer, an error, or the timeout. Failures go through showError, which uses errorShown to open a
 * single box per movie.
 */
#include "tarnovexmediaplayerwidget.h"

#include "moviestructure.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBoxLayout>
#include <QDebug>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QVideoWidget>

namespace {
QString buttonStyle(const char *image)
{
    return QStringLiteral(
               "QPushButton#MediaPlayButton {margin: 0px; border: none; border-width: 0;"
               "background-color: transparent;background-image: url(%1);"
               "background-repeat: repeat-x;background-position: top left; }"
               "QPushButton#MediaPlayButton:pressed {margin-left: 1px; margin-top: 1px; }")
        .arg(QLatin1String(image));
}
const QString playStyle = buttonStyle(":/res/MediaPlayer/icon_play.png");
const QString pauseStyle = buttonStyle(":/res/MediaPlayer/icon_pause.png");
} // namespace

TarnovexMediaPlayerWidget::TarnovexMediaPlayerWidget(QWidget *parent)
    : QWidget(parent)
{
    // Created without a parent, like the button and slider below; adding them to the layout
    // installed on this widget makes them its children, which it then deletes.
    auto *videoWidget = new QVideoWidget;
    videoWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    playButton = new QPushButton;
    // The selectors in buttonStyle match this name; with another one neither icon would appear.
    playButton->setObjectName(QStringLiteral("MediaPlayButton"));
    playButton->setStyleSheet(playStyle);
    playButton->setEnabled(false);
    playButton->setFixedSize(50, 50);
    playButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    playButton->setFlat(true);
    playButton->setAccessibleName(tr("Play"));
    playButton->setToolTip(tr("Play or pause the movie"));
    connect(playButton, &QPushButton::clicked, this, &TarnovexMediaPlayerWidget::play);

    positionSlider = new QSlider(Qt::Horizontal);
    positionSlider->setRange(0, 0);
    positionSlider->setAccessibleName(tr("Movie position"));
    positionSlider->setToolTip(tr("Movie position"));
    // sliderMoved comes from the user's dragging and not from setValue, so the updates made in
    // positionChanged do not seek the player back.
    connect(positionSlider, &QSlider::sliderMoved, this, &TarnovexMediaPlayerWidget::setPosition);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(5, 0, 5, 10);
    controls->addWidget(playButton);
    controls->addWidget(positionSlider);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(videoWidget);
    layout->addLayout(controls);

    player.setVideoOutput(videoWidget);
    connect(&player, &QMediaPlayer::playbackStateChanged, this,
            &TarnovexMediaPlayerWidget::mediaStateChanged);
    connect(&player, &QMediaPlayer::positionChanged, this,
            &TarnovexMediaPlayerWidget::positionChanged);
    connect(&player, &QMediaPlayer::durationChanged, this,
            &TarnovexMediaPlayerWidget::durationChanged);
    connect(&player, &QMediaPlayer::errorOccurred, this, &TarnovexMediaPlayerWidget::handleError);

    loadTimer.setSingleShot(true);
    loadTimer.setInterval(loadTimeoutMs);
    connect(&loadTimer, &QTimer::timeout, this, &TarnovexMediaPlayerWidget::loadTimedOut);
    connect(&player, &QMediaPlayer::mediaStatusChanged, this,
            &TarnovexMediaPlayerWidget::mediaStatusChanged);
}

// Runs before the members and the child widgets are destroyed, so the video output and the
// controls still exist while the player stops.
TarnovexMediaPlayerWidget::~TarnovexMediaPlayerWidget()
{
    player.stop();
}

void TarnovexMediaPlayerWidget::setUrl(const QUrl &url)
{
    playButton->show();
    positionSlider->show();
    errorShown = false;
    // A timer left from the previous movie would otherwise report a timeout against this one.
    loadTimer.stop();
    // The player ignores a source equal to the current one, and a movie opened over one that
    // has played to its end can be left loading for ever: start from no source.
    player.setSource(QUrl());
    // Enabled before the player is given the movie: an error it reports at once, while the
    // source is set, must leave the button disabled.
    playButton->setEnabled(true);
    // loadTimedOut reads the path back from here; it is empty for a URL that is not a local file.
    setWindowFilePath(url.isLocalFile() ? url.toLocalFile() : QString());
    const QString problem
        = url.isLocalFile() ? movieStructureProblem(url.toLocalFile()) : QString();
    if (!problem.isEmpty()) {
        // Not handed to the player, which can hang on such a file instead of failing.
        qWarning() << "TarnovexMediaPlayerWidget:" << url.toLocalFile() << problem;
        playButton->setEnabled(false);
        showError(QStringLiteral("Error: The file is damaged or is not a movie."));
        return;
    }
    // Started before the source is set: the player may report a status or an error from within
    // setSource, and that has to find the timer running in order to stop it. Started afterwards,
    // it would run on and report a movie that had already loaded.
    loadTimer.start();
    player.setSource(url);
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    if (!outputs.isEmpty()) {
        // Created once and reused for later movies; without an audio device no output is made and
        // the movie plays without sound.
        if (!audioOutput)
            audioOutput = new QAudioOutput(this);
        audioOutput->setDevice(outputs.first());
    }
    if (audioOutput)
        player.setAudioOutput(audioOutput);
    // Pausing makes the player load the movie without running it, so the first click on the button
    // starts it in play.
    player.pause();
}

void TarnovexMediaPlayerWidget::play()
{
    if (player.playbackState() == QMediaPlayer::PlayingState)
        player.pause();
    else
        player.play();
}

void TarnovexMediaPlayerWidget::stop()
{
    player.stop();
}

// Ends the wait for loading on each status that shows the movie has loaded or failed. LoadingMedia
// leaves the timer running, since a load that never gets further is what it is there to catch.
// InvalidMedia just stops it here; the message comes from handleError.
void TarnovexMediaPlayerWidget::mediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::EndOfMedia:
    case QMediaPlayer::InvalidMedia:
        loadTimer.stop();
        break;
    case QMediaPlayer::NoMedia:
    case QMediaPlayer::LoadingMedia:
    case QMediaPlayer::StalledMedia:
        break;
    }
}

void TarnovexMediaPlayerWidget::loadTimedOut()
{
    const QString path = windowFilePath();
    qWarning() << "TarnovexMediaPlayerWidget:" << path << "neither loaded nor failed in"
               << loadTimer.interval() << "ms";
    // Gives up the pending load, so the movie cannot start later behind the message.
    player.setSource(QUrl());
    playButton->setEnabled(false);
    showError(QStringLiteral("Error: The movie could not be loaded: ") + path);
}

// The icon follows the player's state and not the click, so it also changes back when the movie
// ends or stop is called. Paused and stopped both show the play icon.
void TarnovexMediaPlayerWidget::mediaStateChanged(QMediaPlayer::PlaybackState state)
{
    playButton->setStyleSheet(state == QMediaPlayer::PlayingState ? pauseStyle : playStyle);
}

void TarnovexMediaPlayerWidget::positionChanged(qlonglong position)
{
    // The slider counts milliseconds in an int, which is enough for about 24 days.
    positionSlider->setValue(int(position));
}

void TarnovexMediaPlayerWidget::durationChanged(qlonglong duration)
{
    // With the range in milliseconds, setPosition can pass a slider value on unchanged. Until the
    // duration is known the range is 0 to 0 and holds the handle at the start.
    positionSlider->setRange(0, int(duration));
}

void TarnovexMediaPlayerWidget::setPosition(int position)
{
    player.setPosition(position);
}

void TarnovexMediaPlayerWidget::handleError()
{
    loadTimer.stop();
    playButton->setEnabled(false);
    // The signal's arguments are not taken; the player is asked instead. Without a text the error
    // number is shown, for example #1.
    const QString reason = player.errorString();
    showError(QStringLiteral("Error: ")
              + (reason.isEmpty() ? QStringLiteral(" #") + QString::number(int(player.error()))
                                  : reason));
}

void TarnovexMediaPlayerWidget::showError(const QString &text)
{
    // GStreamer reports a file it cannot play several times over (when it is opened, again
    // when asked to pause, with a second wording for a missing file): one message per movie.
    if (errorShown) {
        qWarning() << "TarnovexMediaPlayerWidget:" << text;
        return;
    }
    // Set before exec, which runs its own event loop: an error that arrives while the box is open
    // is then logged and does not open a second box.
    errorShown = true;
    QMessageBox box;
    box.setText(text);
    box.exec();
}

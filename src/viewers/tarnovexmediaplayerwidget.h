#pragma once

#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class QAudioOutput;
class QPushButton;
class QSlider;

// Page 3 of the player stack: a stored movie with a play/pause button and a position slider.
class TarnovexMediaPlayerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TarnovexMediaPlayerWidget(QWidget *parent = nullptr);
    ~TarnovexMediaPlayerWidget() override;

    void setUrl(const QUrl &url);
    QMediaPlayer *mediaPlayer() { return &player; }

public slots:
    void play();
    void stop();
    void mediaStateChanged(QMediaPlayer::PlaybackState state);
    void positionChanged(qlonglong position);
    void durationChanged(qlonglong duration);
    void setPosition(int position);
    void handleError();

public:
    // How long a movie may take to load or fail before it is reported as an error.
    static constexpr int loadTimeoutMs = 5000;
    void setLoadTimeout(int ms) { loadTimer.setInterval(ms); } // for tests

private:
    void mediaStatusChanged(QMediaPlayer::MediaStatus status);
    void loadTimedOut();
    void showError(const QString &text); // one message box per movie

    QMediaPlayer player;
    QAudioOutput *audioOutput = nullptr; // owned, created with the first movie
    QPushButton *playButton = nullptr;
    QSlider *positionSlider = nullptr;
    bool errorShown = false; // for the movie opened last
    QTimer loadTimer; // single-shot: from setUrl until the movie has loaded or failed
};

// The movie page on a machine without any audio output device: the movie plays, silently.
#include "moviefixture.h"
#include "tarnovexmediaplayerwidget.h"

#include <QAudioOutput>
#include <QPushButton>
#include <QVideoWidget>
#include <QtWidgets>

#include <algorithm>

class TestMediaPlayerNoOutput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void playsWithoutSound();

private:
    QTemporaryDir dir;
    QString movie;
};

void TestMediaPlayerNoOutput::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QMediaDevices::videoInputs(); // Qt lists a camera plugged before its first look twice
    QVERIFY(dir.isValid());
    movie = dir.filePath(QStringLiteral("Case_261218_110000.mp4"));
    const QString why = MovieFixture::record(movie, 2000);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // Take the bench's only output device away: this run's sound server then has no sink.
    QVERIFY(!QMediaDevices::audioOutputs().isEmpty());
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("unload-module"), QStringLiteral("module-null-sink")});
    QVERIFY(pactl.waitForFinished(10000));
    QCOMPARE(pactl.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QMediaDevices::audioOutputs().isEmpty(), 10000);
}

void TestMediaPlayerNoOutput::playsWithoutSound()
{
    TarnovexMediaPlayerWidget page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVideoSink *surface = page.findChild<QVideoWidget *>()->videoSink();
    QList<qint64> shown; // time stamps (us) of the pictures shown, in the order shown
    connect(surface, &QVideoSink::videoFrameChanged, &page, [&shown](const QVideoFrame &frame) {
        if (frame.isValid())
            shown.append(frame.startTime());
    });

    page.setUrl(QUrl::fromLocalFile(movie));
    QMediaPlayer *player = page.mediaPlayer();
    QVERIFY(!player->audioOutput());
    QVERIFY(page.findChildren<QAudioOutput *>().isEmpty());
    auto *button = page.findChild<QPushButton *>(QStringLiteral("MediaPlayButton"));
    QVERIFY(button->isEnabled());

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(player->playbackState(), QMediaPlayer::PlayingState, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(player->mediaStatus(), QMediaPlayer::EndOfMedia, 20000);
    QCOMPARE(player->error(), QMediaPlayer::NoError);
    QVERIFY(player->position() >= 1500);
    // The pictures went on through the movie, in order. How many were shown depends on the
    // machine (a late sink skips pictures, but shows one at least every second of the movie),
    // so the test asks where they reached, not how many there were.
    QVERIFY2(shown.size() >= 2, qPrintable(QString::number(shown.size())));
    QVERIFY(std::is_sorted(shown.cbegin(), shown.cend()));
    QVERIFY2(shown.first() < 500000 && shown.last() >= 1000000,
             qPrintable(QStringLiteral("first %1 us, last %2 us of %3")
                            .arg(shown.first())
                            .arg(shown.last())
                            .arg(shown.size())));
    QVERIFY(!player->audioOutput());
    QVERIFY(button->isEnabled());
}

QTEST_MAIN(TestMediaPlayerNoOutput)
#include "tst_mediaplayer_nooutput.moc"

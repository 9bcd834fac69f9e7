// The movie page on real recordings: the first frame paused, play and pause, the position
// slider, one audio output for every movie, and a file that cannot be played.
#include "../window/windowprobe.h"

#include "moviefixture.h"
#include "tarnovexmediaplayerwidget.h"

#include <QAudioOutput>
#include <QVideoWidget>

#include <algorithm>

using namespace WindowProbe;

namespace {

const char *const playStyle
    = "QPushButton#MediaPlayButton {margin: 0px; border: none; border-width: 0;"
      "background-color: transparent;background-image: url(:/res/MediaPlayer/icon_play.png);"
      "background-repeat: repeat-x;background-position: top left; }"
      "QPushButton#MediaPlayButton:pressed {margin-left: 1px; margin-top: 1px; }";

QString pauseStyle()
{
    return QString::fromLatin1(playStyle).replace(QStringLiteral("icon_play.png"),
                                                  QStringLiteral("icon_pause.png"));
}

QPushButton *playButton(TarnovexMediaPlayerWidget &page)
{
    return page.findChild<QPushButton *>(QStringLiteral("MediaPlayButton"));
}

QSlider *positionSlider(TarnovexMediaPlayerWidget &page)
{
    return page.findChild<QSlider *>();
}

void dragSlider(QSlider *slider, int position)
{
    slider->setSliderDown(true);
    slider->setSliderPosition(position);
    slider->setSliderDown(false);
}

} // namespace

class TestMediaPlayer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void beforeAnyMovie();
    // First on the fresh player: after a movie played to its end, Qt 6.4's GStreamer player
    // now and then stays in LoadingMedia on a broken file without reporting anything.
    void unplayableFileReportsError_data();
    void unplayableFileReportsError();
    void firstFrameShownPaused();
    void playAndPauseToggleButton();
    void sliderFollowsAndDragSeeks();
    void severalMoviesOneAudioOutput();
    void movieThatDoesNotLoadInTimeIsReported();

private:
    QTemporaryDir dir;
    QString longMovie; // about 4 s
    QString shortMovie; // about 2 s
    QString corruptMovie;
    // One page for every movie, as in the window.
    std::unique_ptr<TarnovexMediaPlayerWidget> page;
};

void TestMediaPlayer::initTestCase()
{
    QVERIFY2(TestBench::available(), "runs inside tools/testbench/tarnovex-bench");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(),
             "ffprobe (package ffmpeg) checks the recordings");
    QMediaDevices::videoInputs(); // Qt lists a camera plugged before its first look twice
    QVERIFY(dir.isValid());
    longMovie = dir.filePath(QStringLiteral("Case_261218_101500.mp4"));
    shortMovie = dir.filePath(QStringLiteral("Case_261218_102000.mp4"));
    QString why = MovieFixture::record(longMovie, 4000);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    why = MovieFixture::record(shortMovie, 2000);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    // A damaged movie: the start of a real one, then bytes that are no MP4 structure. (A
    // recording merely cut off still plays up to the cut: the program writes fragments.)
    QFile source(longMovie);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray broken = source.read(32);
    for (int i = 0; i < 200000; ++i)
        broken.append(char((i * 7919 + 13) % 251));
    corruptMovie = dir.filePath(QStringLiteral("Broken_261218_103000.mp4"));
    QFile target(corruptMovie);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write(broken);

    page = std::make_unique<TarnovexMediaPlayerWidget>();
    page->resize(800, 600);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
}

void TestMediaPlayer::init()
{
    page->setLoadTimeout(TarnovexMediaPlayerWidget::loadTimeoutMs);
    page->stop();
}

void TestMediaPlayer::cleanupTestCase()
{
    page.reset();
}

void TestMediaPlayer::beforeAnyMovie()
{
    QVERIFY(playButton(*page));
    QVERIFY(!playButton(*page)->isEnabled());
    QCOMPARE(playButton(*page)->size(), QSize(50, 50));
    QCOMPARE(playButton(*page)->styleSheet(), QString::fromLatin1(playStyle));
    QCOMPARE(positionSlider(*page)->minimum(), 0);
    QCOMPARE(positionSlider(*page)->maximum(), 0);
    QVERIFY(!page->mediaPlayer()->audioOutput());
    QCOMPARE(page->mediaPlayer()->videoOutput(), page->findChild<QVideoWidget *>());
}

void TestMediaPlayer::firstFrameShownPaused()
{
    QVideoSink *surface = page->findChild<QVideoWidget *>()->videoSink();
    QObject context;
    QVideoFrame shown;
    connect(surface, &QVideoSink::videoFrameChanged, &context,
            [&shown](const QVideoFrame &frame) { shown = frame; });

    page->setUrl(QUrl::fromLocalFile(longMovie));
    QCOMPARE(page->windowFilePath(), longMovie);
    QVERIFY(playButton(*page)->isEnabled());
    QCOMPARE(page->mediaPlayer()->playbackState(), QMediaPlayer::PausedState);
    QTRY_VERIFY_WITH_TIMEOUT(shown.isValid(), 15000);
    QString why;
    QVERIFY2(TestBench::showsPicture(shown.toImage(), 48, &why), qPrintable(why));
    QCOMPARE(playButton(*page)->styleSheet(), QString::fromLatin1(playStyle));

    // It waits on its first frame.
    const qint64 first = page->mediaPlayer()->position();
    QVERIFY2(first < 1000, qPrintable(QString::number(first)));
    QTest::qWait(700);
    QCOMPARE(page->mediaPlayer()->playbackState(), QMediaPlayer::PausedState);
    QCOMPARE(page->mediaPlayer()->position(), first);
}

void TestMediaPlayer::playAndPauseToggleButton()
{
    page->setUrl(QUrl::fromLocalFile(longMovie));
    QPushButton *button = playButton(*page);
    QMediaPlayer *player = page->mediaPlayer();

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(player->playbackState(), QMediaPlayer::PlayingState, 10000);
    QCOMPARE(button->styleSheet(), pauseStyle());
    const qint64 started = player->position();
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > started + 300, 10000);

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(player->playbackState(), QMediaPlayer::PausedState, 10000);
    QCOMPARE(button->styleSheet(), QString::fromLatin1(playStyle));
    const qint64 pausedAt = player->position();
    QTest::qWait(500);
    QVERIFY(qAbs(player->position() - pausedAt) < 100);

    // Stopped shows the play image too.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(button->styleSheet(), pauseStyle(), 10000);
    page->stop();
    QCOMPARE(player->playbackState(), QMediaPlayer::StoppedState);
    QCOMPARE(button->styleSheet(), QString::fromLatin1(playStyle));
}

void TestMediaPlayer::sliderFollowsAndDragSeeks()
{
    page->setUrl(QUrl::fromLocalFile(longMovie));
    QMediaPlayer *player = page->mediaPlayer();
    QSlider *slider = positionSlider(*page);
    QTRY_VERIFY_WITH_TIMEOUT(player->duration() > 0, 15000);
    QCOMPARE(slider->maximum(), int(player->duration()));
    // The movie's own length in milliseconds: within its streams' lengths as ffprobe reads
    // them (picture and sound may end a little apart).
    QList<qint64> streams = MovieFixture::streamDurationsOf(longMovie);
    QVERIFY(!streams.isEmpty());
    std::sort(streams.begin(), streams.end());
    QVERIFY2(player->duration() >= 3000 && player->duration() >= streams.first() - 100
                 && player->duration() <= streams.last() + 100,
             qPrintable(QStringLiteral("%1 ms, streams of %2 to %3 ms")
                            .arg(player->duration())
                            .arg(streams.first())
                            .arg(streams.last())));

    // Playing: the slider follows the position, in milliseconds.
    QSignalSpy reports(player, &QMediaPlayer::positionChanged);
    page->play();
    QTRY_VERIFY_WITH_TIMEOUT(slider->value() > 1500, 15000);
    page->play(); // pause
    QTRY_COMPARE_WITH_TIMEOUT(player->playbackState(), QMediaPlayer::PausedState, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(slider->value(), int(reports.last().first().toLongLong()), 10000);
    QVERIFY(qAbs(slider->value() - player->position()) < 200);

    // Dragging the handle seeks.
    dragSlider(slider, 500);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(player->position() - 500) < 100, 10000);
    dragSlider(slider, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(player->position() - 3000) < 100, 10000);

    // A value set without dragging (a click on the groove) does not seek.
    slider->setValue(1000);
    QTest::qWait(300);
    QVERIFY(qAbs(player->position() - 3000) < 100);
    // The next position report puts the slider back.
    page->play();
    QTRY_VERIFY_WITH_TIMEOUT(slider->value() > 3000, 10000);
}

void TestMediaPlayer::severalMoviesOneAudioOutput()
{
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    QVERIFY(!outputs.isEmpty());
    QMediaPlayer *player = page->mediaPlayer();

    page->setUrl(QUrl::fromLocalFile(longMovie));
    QAudioOutput *output = player->audioOutput();
    QVERIFY(output);
    QCOMPARE(output->device(), outputs.first());
    for (const QString &movie : {shortMovie, longMovie, shortMovie}) {
        page->stop();
        page->setUrl(QUrl::fromLocalFile(movie));
        QCOMPARE(player->audioOutput(), output);
        QCOMPARE(page->findChildren<QAudioOutput *>().size(), 1);
    }
    // The last one plays to its end, with its sound on that output.
    page->play();
    QTRY_COMPARE_WITH_TIMEOUT(player->mediaStatus(), QMediaPlayer::EndOfMedia, 20000);
    QVERIFY(player->hasAudio());
    QCOMPARE(player->error(), QMediaPlayer::NoError);
}

void TestMediaPlayer::unplayableFileReportsError_data()
{
    QTest::addColumn<bool>("missing");
    QTest::newRow("corrupt file") << false;
    QTest::newRow("missing file") << true;
}

void TestMediaPlayer::unplayableFileReportsError()
{
    QFETCH(bool, missing);
    const QString movie
        = missing ? dir.filePath(QStringLiteral("Gone_261218_104000.mp4")) : corruptMovie;
    MessageBoxWatcher boxes;
    QString text;
    bool buttonEnabledDuringBox = true;
    bool boxHasParent = true;
    boxes.onBox = [&](QMessageBox *box) {
        text = box->text();
        buttonEnabledDuringBox = playButton(*page)->isEnabled();
        boxHasParent = box->parentWidget() != nullptr;
    };

    page->setUrl(QUrl::fromLocalFile(movie));
    QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 30000); // the back end is slow to give up under load
    QVERIFY2(text.startsWith(QLatin1String("Error: ")), qPrintable(text));
    QVERIFY2(text.size() > 7, qPrintable(text));
    QVERIFY(!boxHasParent);
    QVERIFY(!buttonEnabledDuringBox);
    QVERIFY(!playButton(*page)->isEnabled());
    QTest::qWait(1000);
    QVERIFY(!playButton(*page)->isEnabled());
    // One message for the movie, though the back end reports it more than once.
    QCOMPARE(boxes.seen.size(), 1);

    // Opened again at once: reported again, the button disabled again.
    text.clear();
    buttonEnabledDuringBox = true;
    page->setUrl(QUrl::fromLocalFile(movie));
    QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 30000);
    QVERIFY2(text.startsWith(QLatin1String("Error: ")), qPrintable(text));
    QVERIFY(!buttonEnabledDuringBox);
    QVERIFY(!playButton(*page)->isEnabled());
    QCOMPARE(boxes.seen.size(), 2);

    // The next movie enables it again and plays.
    page->setUrl(QUrl::fromLocalFile(shortMovie));
    QVERIFY(playButton(*page)->isEnabled());
    QTest::mouseClick(playButton(*page), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(page->mediaPlayer()->playbackState(), QMediaPlayer::PlayingState,
                              15000);
    QTRY_VERIFY_WITH_TIMEOUT(page->mediaPlayer()->position() > 300, 15000);
    QCOMPARE(boxes.seen.size(), 2);
}

void TestMediaPlayer::movieThatDoesNotLoadInTimeIsReported()
{
    // A movie that has neither loaded nor failed in time is an error like any other. With a
    // time-out of 1 ms no movie loads in time (the back end starts its threads and decodes a
    // picture first); the real time-out is 5 s.
    QCOMPARE(TarnovexMediaPlayerWidget::loadTimeoutMs, 5000);
    MessageBoxWatcher boxes;
    QString text;
    boxes.onBox = [&](QMessageBox *box) {
        text = box->text();
    };
    page->setLoadTimeout(1); // init() puts the real one back
    page->setUrl(QUrl::fromLocalFile(shortMovie));
    QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 30000);
    QCOMPARE(text, QStringLiteral("Error: The movie could not be loaded: ") + shortMovie);
    QVERIFY(!playButton(*page)->isEnabled());
    QCOMPARE(page->mediaPlayer()->source(), QUrl());

    // In time, the same movie loads.
    text.clear();
    page->setLoadTimeout(TarnovexMediaPlayerWidget::loadTimeoutMs);
    page->setUrl(QUrl::fromLocalFile(shortMovie));
    QTRY_COMPARE_WITH_TIMEOUT(page->mediaPlayer()->mediaStatus(), QMediaPlayer::LoadedMedia, 15000);
    QVERIFY(playButton(*page)->isEnabled());
    QVERIFY(text.isEmpty());
}

TARNOVEX_WINDOW_TEST_MAIN(TestMediaPlayer)
#include "tst_mediaplayer.moc"

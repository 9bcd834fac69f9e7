// Movies left unfinished by a recording that was killed, made whole at the next start: a real
// recording of the program's encoder and muxer killed in a second process, repaired, and read
// with ffprobe and GStreamer as players read it.
#include "movierepair.h"
#include "movierepairscan.h"
#include "recordingelements.h"
#include "recordingprobe.h"

#include <QCryptographicHash>
#include <QtTest>

#include <gst/gst.h>

#include <csignal>
#include <unistd.h>

using namespace MovieRepair;

namespace {

// The frame rate here and frameSeconds below belong together: the length checks multiply counted
// frames by frameSeconds.
const char *videoCaps = "video/x-raw,format=I420,width=320,height=240,framerate=30/1";
// The rate goes with soundFrameSeconds: 1152 samples at 48000 Hz are 0.024 s of sound.
const char *audioCaps = "audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=1";
constexpr double frameSeconds = 1.0 / 30;
constexpr double soundFrameSeconds = 1152.0 / 48000; // one MP3 frame

// A second run of this test as the recording process: live pictures and sound through the
// program's encoder and muxer into `path`. With `seconds` > 0 it ends the recording after
// that long as the recorder does (a finished movie); with 0 it records until it is killed.
int runRecordingChild(const QString &path, int seconds)
{
    // The child is sent here straight from main() and never reaches initTestCase(), so it starts
    // GStreamer itself.
    gst_init(nullptr, nullptr);
    // Comes before the pipeline is parsed: gst_parse_launch finds the encoder and the muxer by
    // name, which works only for registered elements.
    if (!RecordingElements::registerElements())
        return 2;
    // Two branches meet in one muxer: the picture branch names it "mux" and carries on to the
    // file, and the sound branch ends in "mux.", which links it to that same element. The
    // arguments fill %1 to %5 in order: picture caps, encoder, muxer, path, sound caps.
    const QString description
        = QStringLiteral("videotestsrc is-live=true pattern=ball ! %1 ! videoconvert ! %2 ! "
                         "h264parse ! %3 name=mux ! filesink location=\"%4\" "
                         "audiotestsrc is-live=true ! %5 ! audioconvert ! lamemp3enc ! "
                         "mpegaudioparse ! mux.")
              .arg(QLatin1String(videoCaps), QLatin1String(RecordingElements::encoderName()),
                   QLatin1String(RecordingElements::muxerName()), path, QLatin1String(audioCaps));
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    // gst_parse_launch can hand back a pipeline and set an error as well, so both are looked at.
    if (!pipeline || error)
        return 3;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return 4;
    GstBus *bus = gst_element_get_bus(pipeline);
    // The wait is also the length of the recording. With 3 it gives up after 3 s and returns null;
    // with 0 it has no time limit, and only an error or the kill ends it.
    GstMessage *message = gst_bus_timed_pop_filtered(
        bus, seconds > 0 ? seconds * GST_SECOND : GST_CLOCK_TIME_NONE, GST_MESSAGE_ERROR);
    // The filter lets nothing but errors through, so any message means the pipeline broke; null
    // means the time simply passed.
    if (message)
        return 5;
    // The end of stream has to run through the muxer before the pipeline is stopped: it is what
    // lets the muxer close the movie properly. The wait below holds the stop back until it has
    // reached the file sink.
    gst_element_send_event(pipeline, gst_event_new_eos());
    message = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                         GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // No message within 20 s counts as a failure too, and gives exit code 6.
    const bool ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return ended ? 0 : 6;
}

// Records `path` in a child process: killed (SIGKILL) once the file holds `seconds` in whole
// fragments, or ended normally after that long with `finish`. An error text, or "".
QString record(const QString &path, int seconds, bool finish)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same program again. The flag, the path and the seconds make argc 4, which is
    // what main() checks for. A recording to be killed gets 0, since the parent decides when it
    // ends.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--record-child"), path, QString::number(finish ? seconds : 0)});
    if (!child.waitForStarted())
        return QStringLiteral("the recording process does not start");
    // The child stops by itself here; its exit code tells which step of runRecordingChild failed
    // (2 to 6), or 0 for a finished movie.
    if (finish) {
        child.waitForFinished(seconds * 1000 + 60000);
        return child.exitCode() == 0
            ? QString()
            : QStringLiteral("recording ended with %1").arg(child.exitCode());
    }
    // Reads the growing file again and again until enough of it is there. A child that has ended
    // also stops the wait, so an early failure does not take the full limit (66 s for a recording
    // of 6 s).
    const bool long_enough = QTest::qWaitFor(
        [&] {
            return inspect(path).foundSeconds() >= seconds || child.state() == QProcess::NotRunning;
        },
        seconds * 1000 + 60000);
    // Has to come before the kill: processId() is 0 for a process that has ended, and kill() with
    // 0 would signal the test's own process group.
    if (child.state() == QProcess::NotRunning)
        return QStringLiteral("the recording process ended by itself: %1").arg(child.exitCode());
    ::kill(pid_t(child.processId()), SIGKILL);
    // Once the process is gone nothing writes to the movie any more, so the tests read a file that
    // stays as it is.
    child.waitForFinished(10000);
    return long_enough ? QString() : QStringLiteral("the recording did not reach its length");
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this helper only: a failure is recorded, but the calling test
// runs on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

// Dates the file back: a movie left by a crash some time ago.
void setModified(const QString &path, const QDateTime &time)
{
    // The file has to be open for setFileTime. ReadWrite does not truncate, so the movie's bytes
    // stay; call this after the content is written, as writing sets a new time.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

struct Box
{
    QByteArray type;
    qint64 offset;
    // Counts the box's head as well, so offset + size is where the next box begins.
    qint64 size;
};

// Hops from box to box by their sizes and does not look inside them. Nothing here compares a size
// with the end of the file, so the last box of a killed movie may be listed though its content is
// cut off.
QList<Box> topBoxes(const QString &path)
{
    QList<Box> boxes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    // A box head takes at least 8 bytes, 4 for the size and 4 for the type; a shorter rest at the
    // end is not a box.
    for (qint64 at = 0; file.size() - at >= 8;) {
        const Mp4Boxes::BoxHead head = Mp4Boxes::readBoxHead(file, at);
        // A size below 8 could not even hold the head, and 0 would keep the loop at the same place
        // for ever.
        if (!head.read || head.size < 8)
            break;
        boxes.append({head.type, at, qint64(head.size)});
        at += qint64(head.size);
    }
    return boxes;
}

// What GStreamer's player (playbin, as Qt's back end plays) makes of a movie: its length, and
// where a seek to `target` lands.
struct PlayerView
{
    QString error;
    // Stays -1 when the player does not play the movie or tells no length.
    double seconds = -1;
    double landed = -1; // position after the seek
};

// Brings the movie to a pause without playing it, asks for its length, then seeks and asks for the
// position. Each step has to settle before the next question, as both the pause and the seek work
// in the background.
PlayerView playerView(const QString &path, double target)
{
    PlayerView view;
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        view.error = QStringLiteral("no playbin");
        return view;
    }
    // playbin takes a URI and not a path; the encoded form also carries spaces and other special
    // characters.
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    // Sinks that throw everything away, so neither a screen nor a sound device is needed. The last
    // nullptr ends the property list.
    g_object_set(playbin, "uri", uri.constData(), "video-sink",
                 gst_element_factory_make("fakesink", nullptr), "audio-sink",
                 gst_element_factory_make("fakesink", nullptr), nullptr);
    GstBus *bus = gst_element_get_bus(playbin);
    // Waits for the one message that says a pause or a flushing seek is complete. Used after each
    // of them; an error or 30 s of silence gives false.
    auto settle = [&] {
        GstMessage *message = gst_bus_timed_pop_filtered(
            bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
        const bool done = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE;
        if (message)
            gst_message_unref(message);
        return done;
    };
    gint64 value = -1;
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    if (!settle()) {
        view.error = QStringLiteral("does not play");
    } else {
        // GStreamer counts time in nanoseconds: 6000000000 becomes 6.0 s.
        if (gst_element_query_duration(playbin, GST_FORMAT_TIME, &value))
            view.seconds = value / 1e9;
        // The flush makes the pipeline settle anew, which the next settle() waits for. ACCURATE
        // asks for the very time wanted and not for a key frame near it, so the landing can be
        // compared with the target.
        gst_element_seek_simple(playbin, GST_FORMAT_TIME,
                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                gint64(target * GST_SECOND));
        if (settle() && gst_element_query_position(playbin, GST_FORMAT_TIME, &value))
            view.landed = value / 1e9;
    }
    // An element has to be back in the NULL state before its last reference is dropped.
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(playbin);
    return view;
}

QString describe(const PlayerView &view)
{
    return QStringLiteral("player: %1 s, landed at %2 s%3")
        .arg(view.seconds)
        .arg(view.landed)
        .arg(view.error.isEmpty() ? QString()
                                  : QStringLiteral(" [") + view.error + QLatin1Char(']'));
}

// A file system of the test's own (tmpfs) for a folder that cannot be written or a disk that
// fills. Needs root; `why` says why there is none.
class OwnDisk
{
public:
    // Does not throw: callers look at `mounted` and find the reason in `why`. The folder is made
    // first, since mount needs an existing one.
    OwnDisk(const QString &path, qint64 bytes)
        : path(path)
    {
        QDir().mkpath(path);
        if (geteuid() != 0) {
            why = QStringLiteral("mounting a tmpfs needs root");
            return;
        }
        // The size limit is what makes the disk fill up. A tmpfs has no device, so the name before
        // the path is only a label.
        mounted
            = run({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                   QStringLiteral("size=%1").arg(bytes), QStringLiteral("tarnovex-test"), path});
        if (!mounted)
            why = QStringLiteral("mount -t tmpfs failed");
    }
    // The lazy unmount (-l) detaches the folder even if a file in it is still open. A second owner
    // would unmount twice, so the object is held by one unique_ptr and not copied.
    ~OwnDisk()
    {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), path});
    }
    // For use after the test's files are in place: from then on root cannot write there either.
    bool readOnly() { return run({QStringLiteral("-o"), QStringLiteral("remount,ro"), path}); }
    QString path;
    bool mounted = false;
    QString why;

private:
    // True only if mount ran to its end within 10 s and returned 0; one that cannot be started or
    // crashes gives false.
    static bool run(const QStringList &arguments)
    {
        QProcess mount;
        mount.start(QStringLiteral("mount"), arguments);
        return mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit
            && mount.exitCode() == 0;
    }
};

} // namespace

// initTestCase() makes the two source movies once, because recording takes real time. The tests
// work on copies of them, so `killed` and `finished` must stay untouched for the tests that
// follow.
class TestMovieRepair : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedMovieMadeWhole_data();
    void killedMovieMadeWhole();
    void finishedMovieLeftAlone();
    void failedRepairKeepsMovie_data();
    void failedRepairKeepsMovie();
    void scanRepairsQuietMoviesOnly();
    void windowTellsOnce();

private:
    QTemporaryDir dir;
    QString killed; // killed after 6 s
    QString finished; // ended after 3 s
};

void TestMovieRepair::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(),
             "ffprobe (package ffmpeg) checks the movies");
    // For playerView() in this process; the recording child starts its own.
    gst_init(nullptr, nullptr);
    killed = dir.filePath(QStringLiteral("killed.mp4"));
    finished = dir.filePath(QStringLiteral("finished.mp4"));
    // A failure in this function keeps Qt Test from running the tests, which would all lack their
    // source movies.
    const QString killedError = record(killed, 6, false);
    QVERIFY2(killedError.isEmpty(), qPrintable(killedError));
    const QString finishedError = record(finished, 3, true);
    QVERIFY2(finishedError.isEmpty(), qPrintable(finishedError));
    const Inspection found = inspect(killed);
    qInfo().noquote() << "killed movie:" << found.fragments << "fragments," << found.foundSeconds()
                      << "s, the header says" << found.statedSeconds() << "s," << found.fileSize
                      << "bytes, whole to" << found.wholeEnd;
    // Guards the tests that follow: a movie that already counts as finished would give the repair
    // nothing to do.
    QCOMPARE(found.state, Inspection::Unfinished);
}

void TestMovieRepair::killedMovieMadeWhole_data()
{
    QTest::addColumn<QByteArray>("cutIn"); // "": as the kill left it
    QTest::addColumn<int>("into"); // bytes of that box left

    QTest::newRow("as killed") << QByteArray() << 0;
    // 20 bytes hold the box's head of 8 and 12 bytes of its content: the type and size can be
    // read, the rest is missing.
    QTest::newRow("cut in a fragment's header") << QByteArray("moof") << 20;
    // Here the fragment's header is whole and only its samples stop short, so the fragment as a
    // whole still has to go.
    QTest::newRow("cut in a fragment's samples") << QByteArray("mdat") << 100;
}

void TestMovieRepair::killedMovieMadeWhole()
{
    QFETCH(QByteArray, cutIn);
    QFETCH(int, into);
    const QString path = dir.filePath(QStringLiteral("movie.mp4"));
    QByteArray original = contents(killed);
    qint64 lastWhole = -1; // where the repaired movie must end its fragments
    if (!cutIn.isEmpty()) {
        // The fourth fragment header from the end, or the samples after it.
        const QList<Box> boxes = topBoxes(killed);
        QList<Box> moofs;
        // A fragment counts only as a pair, a moof with an mdat right behind it; the last box has
        // no follower and is left out.
        for (qsizetype i = 0; i + 1 < boxes.size(); ++i) {
            if (boxes.at(i).type == "moof" && boxes.at(i + 1).type == "mdat")
                moofs.append(boxes.at(i));
        }
        // Leaves enough to repair: with 9 fragments the one at index 5 is cut, and five whole ones
        // remain before it.
        QVERIFY(moofs.size() > 8);
        const Box moof = moofs.at(moofs.size() - 4);
        // With a moof at 1000 that is 400 bytes long, the cut falls at 1020 in the header case and
        // at 1500 in the samples case, as the mdat starts where the moof ends.
        const qint64 cut = cutIn == "moof" ? moof.offset + into : moof.offset + moof.size + into;
        original.truncate(cut);
        // The same in both cases: a fragment without all its samples is not whole, so the whole
        // part ends before its header.
        lastWhole = moof.offset;
    }
    writeFile(path, original);
    const Inspection before = inspect(path);
    QCOMPARE(before.state, Inspection::Unfinished);
    if (lastWhole >= 0)
        QCOMPARE(before.wholeEnd, lastWhole);
    // What the fault looks like: the player's length is the header's, far from the recording's.
    const double middle = before.foundSeconds() / 2;
    // Uses the same seek target as the check after the repair, so the two log lines can be
    // compared.
    const PlayerView faulty = playerView(path, middle);
    qInfo().noquote() << "before:" << describe(faulty);
    // Shows that the fault is there to begin with; without it, the right length after the repair
    // would prove nothing.
    QVERIFY2(faulty.seconds < before.foundSeconds() - 1, qPrintable(describe(faulty)));

    const Outcome outcome = repair(path);
    QCOMPARE(outcome.result, Outcome::Repaired);
    QVERIFY(!QFile::exists(copyPathFor(path)));
    const QByteArray repaired = contents(path);
    // The fragments are the same bytes; a cut-off one is left out; the index follows them.
    QCOMPARE(repaired.mid(before.moovOffset + before.moovSize,
                          before.wholeEnd - before.moovOffset - before.moovSize),
             original.mid(before.moovOffset + before.moovSize,
                          before.wholeEnd - before.moovOffset - before.moovSize));
    // Cut 20 bytes into a header, the movie loses just these 20 bytes; cut in the samples, it
    // loses the header and 100 bytes.
    QCOMPARE(outcome.bytesCut, original.size() - before.wholeEnd);
    // The kill itself may happen to fall between two fragments, so only the rows with a cut must
    // lose bytes.
    QVERIFY(cutIn.isEmpty() || outcome.bytesCut > 0);
    const Inspection after = inspect(path);
    QCOMPARE(after.state, Inspection::Finished);
    QCOMPARE(after.fragments, before.fragments);

    // ffprobe: each stream as long as what decodes from it, within one frame.
    const RecordingProbe::Movie movie = RecordingProbe::probe(path);
    qInfo().noquote() << "after:" << RecordingProbe::describe(movie);
    QVERIFY2(RecordingProbe::playableH264(movie) && movie.hasAudio,
             qPrintable(RecordingProbe::describe(movie)));
    // Counted frames are the measure: 180 frames make 6 s, and the stated length may be off by one
    // frame plus 1 ms for rounding.
    QVERIFY2(qAbs(movie.video.duration - movie.video.frames * frameSeconds) <= frameSeconds + 1e-3,
             qPrintable(RecordingProbe::describe(movie)));
    // The same for the sound: 250 frames of 0.024 s make 6 s.
    QVERIFY2(qAbs(movie.audio.duration - movie.audio.frames * soundFrameSeconds)
                 <= soundFrameSeconds + 1e-3,
             qPrintable(RecordingProbe::describe(movie)));
    // GStreamer's player: the movie's length (its longest stream's), and a seek to the middle
    // lands there.
    const PlayerView view = playerView(path, middle);
    qInfo().noquote() << "after:" << describe(view) << "for a seek to" << middle;
    const double longest = qMax(movie.video.duration, movie.audio.duration);
    QVERIFY2(view.error.isEmpty() && qAbs(view.seconds - longest) <= frameSeconds + 1e-3,
             qPrintable(describe(view)));
    QVERIFY2(qAbs(view.landed - middle) <= 0.5, qPrintable(describe(view)));

    // Once whole, a movie is left as it is.
    QCOMPARE(repair(path).result, Outcome::LeftAlone);
    // The result alone could hide a rewrite, so the bytes are compared too.
    QCOMPARE(contents(path), repaired);
}

void TestMovieRepair::finishedMovieLeftAlone()
{
    const QString path = dir.filePath(QStringLiteral("whole.mp4"));
    QVERIFY(QFile::copy(finished, path));
    const QByteArray before = contents(path);
    // Taken after the copy is made. An unchanged time shows that the file was not written again,
    // even with the same bytes.
    const QDateTime modified = QFileInfo(path).lastModified();
    QCOMPARE(inspect(path, Depth::Quick).state, Inspection::Finished);
    QCOMPARE(inspect(path).state, Inspection::Finished);
    const Outcome outcome = repair(path);
    QCOMPARE(outcome.result, Outcome::LeftAlone);
    QCOMPARE(contents(path), before);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
    QVERIFY(!QFile::exists(copyPathFor(path)));
}

void TestMovieRepair::failedRepairKeepsMovie_data()
{
    QTest::addColumn<QString>("failure");
    // The texts in the second column steer the test: "altered" and "short" damage the copy in the
    // afterCopy hook, "read-only" and "full" act through the file system.
    QTest::newRow("copy changed before it is read back") << QStringLiteral("altered");
    QTest::newRow("copy cut short before it is read back") << QStringLiteral("short");
    QTest::newRow("read-only folder") << QStringLiteral("read-only");
    QTest::newRow("disk full") << QStringLiteral("full");
}

void TestMovieRepair::failedRepairKeepsMovie()
{
    QFETCH(QString, failure);
    const QByteArray original = contents(killed);
    // Declared out here so that the mount lasts to the end of the test; the checks at the bottom
    // still read the movie from it.
    std::unique_ptr<OwnDisk> disk;
    QString folder = dir.filePath(QStringLiteral("kept-") + failure);
    // Root writes into any folder: a read-only file system stands for one it cannot write.
    const bool ownDisk = failure == QLatin1String("full")
        || (failure == QLatin1String("read-only") && geteuid() == 0);
    // The spare 64 KiB decide the case: a movie of 1000000 bytes gets a disk of 1065536, which
    // cannot take a second one.
    if (ownDisk) {
        // Room for the movie and, when full, not for its copy.
        disk = std::make_unique<OwnDisk>(folder, original.size() + 64 * 1024);
        if (!disk->mounted)
            QSKIP(qPrintable(disk->why));
    }
    // Makes the folder for the rows without a disk of their own; on a mounted one it exists and
    // this succeeds at once.
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/movie.mp4");
    writeFile(path, original);
    if (failure == QLatin1String("read-only") && ownDisk)
        QVERIFY(disk->readOnly());
    else if (failure == QLatin1String("read-only"))
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const QDateTime modified = QFileInfo(path).lastModified();

    Options options;
    // Runs between the writing of the copy and its reading back. For the other two failures it
    // changes nothing, should the repair get that far.
    options.afterCopy = [&](const QString &copyPath) {
        QFile copy(copyPath);
        QVERIFY(copy.open(QIODevice::ReadWrite));
        if (failure == QLatin1String("altered")) {
            // One byte in the middle of the samples, as a failing disk might return it.
            QVERIFY(copy.seek(copy.size() / 2));
            // peek() does not move the position, so putChar() replaces that very byte. Inverting
            // all bits gives a different value whatever it was: 0x41 becomes 0xBE.
            const char byte = copy.peek(1).at(0);
            QVERIFY(copy.putChar(char(~byte)));
        } else if (failure == QLatin1String("short")) {
            QVERIFY(copy.resize(copy.size() / 2));
        }
    };
    const Outcome outcome = repair(path, options);
    qInfo().noquote() << failure << "->" << outcome.reason;
    // All four failures have to end alike: a reason given, the movie's bytes and time as before,
    // and no copy left behind.
    QCOMPARE(outcome.result, Outcome::Failed);
    QVERIFY(!outcome.reason.isEmpty());
    QCOMPARE(contents(path), original);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
    QVERIFY(!QFile::exists(copyPathFor(path)));
}

void TestMovieRepair::scanRepairsQuietMoviesOnly()
{
    const QString folder = dir.filePath(QStringLiteral("Movie"));
    QVERIFY(QDir().mkpath(folder));
    // Ten minutes back, far beyond the 30 s of quiet asked for below.
    const QDateTime earlier = QDateTime::currentDateTime().addSecs(-600);
    struct Movie
    {
        const char *name;
        QString source; // empty: not a movie
        bool quiet;
        // What the scan is expected to do, not a state of the file.
        bool repaired;
    };
    // Only the first is to be repaired. Each of the others has one reason to be left alone: too
    // new, open, already finished, or not a movie.
    const QList<Movie> movies {
        {"crashed.mp4", killed, true, true},
        {"recording.mp4", killed, false, false}, // written to just now
        {"open.mp4", killed, true, false}, // open in this process
        {"ended.mp4", finished, true, false},
        {"other.mp4", QString(), true, false},
    };
    QHash<QString, QByteArray> before;
    for (const Movie &movie : movies) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(movie.name);
        writeFile(path, movie.source.isEmpty() ? QByteArray(5000, 'x') : contents(movie.source));
        // Dating comes after the writing, which would reset the time; recording.mp4 keeps the time
        // of just now.
        if (movie.quiet)
            setModified(path, earlier);
        before.insert(path, contents(path));
    }
    // A copy a repair left when the program stopped in its middle.
    const QString leftCopy = copyPathFor(folder + QStringLiteral("/old.mp4"));
    writeFile(leftCopy, QByteArray(100, 'c'));
    setModified(leftCopy, earlier);
    // Stays open until the test returns, and so during the whole scan.
    QFile open(folder + QStringLiteral("/open.mp4"));
    QVERIFY(open.open(QIODevice::ReadOnly));

    MovieRepairScan::Options options;
    options.quietSeconds = 30;
    const QList<Outcome> outcomes = MovieRepairScan::repairFolder(folder, options);
    for (const Outcome &outcome : outcomes)
        qInfo().noquote() << outcome.path << outcome.result << outcome.reason;
    // Movies that were left alone do not show up in the list at all.
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes.first().result, Outcome::Repaired);
    QCOMPARE(QFileInfo(outcomes.first().path).fileName(), QStringLiteral("crashed.mp4"));
    for (const Movie &movie : movies) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(movie.name);
        // Works both ways: the crashed movie must have changed, and the others must be the same to
        // the byte.
        QCOMPARE(contents(path) != before.value(path), movie.repaired);
        if (movie.repaired) {
            QCOMPARE(inspect(path).state, Inspection::Finished);
            // The library keeps dating it by the recording.
            QCOMPARE(QFileInfo(path).lastModified(), earlier);
        }
    }
    // The scan also clears away the leftover copy, though the movie it belongs to does not exist.
    QVERIFY(!QFile::exists(leftCopy));
}

void TestMovieRepair::windowTellsOnce()
{
    const QString root = RecordingProbe::makeStorageRoot(dir.filePath(QStringLiteral("root")));
    const QString crashed = root + QStringLiteral("/Movie/crashed_240305_140709.mp4");
    const QString ended = root + QStringLiteral("/Movie/ended_240305_150000.mp4");
    QVERIFY(QFile::copy(killed, crashed));
    QVERIFY(QFile::copy(finished, ended));
    // Copies just made would carry the present time and look like recordings still being written.
    for (const QString &path : {crashed, ended})
        setModified(path, QDateTime::currentDateTime().addSecs(-600));
    {
        // In a block of its own, so that this window is destroyed before the next one is made, as
        // between two starts of the program.
        MainWindow window;
        window.show();
        // The repair is not finished when show() returns; the notice can only be judged after it.
        QTRY_VERIFY_WITH_TIMEOUT(window.isMovieRepairDone(), 60000);
        auto *notice = WindowProbe::widget<QFrame>(&window, "MovieRepairNotice");
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        const QString text = WindowProbe::widget<QLabel>(&window, "MovieRepairNoticeLabel")->text();
        QVERIFY2(text.contains(QFileInfo(crashed).fileName()), qPrintable(text));
        QVERIFY2(!text.contains(QFileInfo(ended).fileName()), qPrintable(text));
        QCOMPARE(inspect(crashed).state, Inspection::Finished);
        QTest::mouseClick(WindowProbe::widget<QPushButton>(&window, "MovieRepairNoticeButton"),
                          Qt::LeftButton);
        QVERIFY(!notice->isVisible());
    }
    // The next start has nothing to tell.
    MainWindow window;
    window.show();
    // Without this wait the check below would pass simply because the scan had not come to its end
    // yet.
    QTRY_VERIFY_WITH_TIMEOUT(window.isMovieRepairDone(), 60000);
    // Stricter than after the click above: the notice must not exist, not merely be hidden.
    QVERIFY(!WindowProbe::widget<QFrame>(&window, "MovieRepairNotice"));
}

int main(int argc, char **argv)
{
    // Comes before QApplication, as the recording child needs neither a window system nor the
    // tests. The four arguments are the program, the flag, the path and the seconds.
    if (argc == 4 && qstrcmp(argv[1], "--record-child") == 0)
        return runRecordingChild(QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
    QApplication app(argc, argv);
    // Qt builds the places for settings and application data from these two names, so they are set
    // before a test creates a window.
    QCoreApplication::setOrganizationName(QStringLiteral("Brenholt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnovex"));
    TestMovieRepair test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_movierepair.moc"

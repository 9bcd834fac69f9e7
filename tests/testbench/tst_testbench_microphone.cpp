// The bench's PulseAudio server as Qt Multimedia sees it: microphones, the output, samples.

#include "testbench.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCameraDevice>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>
#include <QtEndian>

#include <gst/gst.h>

namespace {

QAudioFormat microphoneFormat()
{
    QAudioFormat format;
    format.setSampleRate(TestBench::microphoneSampleRate);
    format.setChannelCount(TestBench::microphoneChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Records everything a QAudioSource delivers.
class Recorder
{
public:
    explicit Recorder(const QAudioDevice &device)
        : source(device, microphoneFormat())
    {
        source.setBufferSize(4800); // 50 ms
    }
    // Stopped before it goes, as the program's level meter is: Qt 6.4's PulseAudio source
    // handles events while it closes.
    ~Recorder()
    {
        source.stop();
    }

    bool start()
    {
        io = source.start();
        if (!io)
            return false;
        QObject::connect(io, &QIODevice::readyRead, io, [this] { data += io->readAll(); });
        return true;
    }

    QByteArray take()
    {
        if (io)
            data += io->readAll();
        return data;
    }

    QAudioSource source;
    QIODevice *io = nullptr;
    QByteArray data;
};

// Samples that cannot be mistaken for silence or for a tone: no zero sample.
QByteArray pattern(int frames, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray out(frames * 2, Qt::Uninitialized);
    auto *samples = reinterpret_cast<qint16 *>(out.data());
    for (int i = 0; i < frames; ++i) {
        const int value = (1000 + int(random.bounded(20000))) * (i % 2 ? 1 : -1);
        samples[i] = qToLittleEndian(qint16(value));
    }
    return out;
}

bool isSilence(const QByteArray &bytes)
{
    return bytes.count('\0') == bytes.size();
}

// The default microphone, or one added at run time for one test and removed after it.
class BenchMicrophone
{
public:
    explicit BenchMicrophone(bool added)
    {
        if (added) {
            description = QStringLiteral("Added Mic");
            handle = TestBench::addMicrophone(description);
        }
    }
    ~BenchMicrophone()
    {
        if (!handle.isEmpty())
            TestBench::removeMicrophone(handle);
    }
    bool ready() const
    {
        const bool added = description != TestBench::defaultMicrophoneDescription();
        return added != handle.isEmpty() && TestBench::waitForAudioInput(description);
    }

    QString handle; // empty: the default microphone
    QString description = TestBench::defaultMicrophoneDescription();
};

// Reads a microphone as Qt's recorder does: GStreamer's pulsesrc, whose ring buffer (200 ms)
// lies between PulseAudio and the streaming thread. The pipeline runs on the system clock
// (CLOCK_MONOTONIC), so buffer times compare with TestBench::sampleCaptureTime. The streaming
// thread can be made to stop once for a while, as a busy recording branch does.
class PulseReader
{
public:
    explicit PulseReader(const QString &handle, int stallAtMs = 0, int stallMs = 0)
        : stallAtFrames(qint64(stallAtMs) * TestBench::microphoneSampleRate / 1000)
        , stallMs(stallMs)
    {
        const QString description
            = QStringLiteral("pulsesrc device=%1 ! audio/x-raw,format=S16LE,rate=%2,channels=%3 ! "
                             "fakesink name=sink sync=false")
                  .arg(handle)
                  .arg(TestBench::microphoneSampleRate)
                  .arg(TestBench::microphoneChannels);
        pipeline = gst_parse_launch(description.toUtf8().constData(), nullptr);
        if (!pipeline)
            return;
        GstClock *clock = gst_system_clock_obtain();
        gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
        gst_object_unref(clock);
        GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        GstPad *pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &PulseReader::onBuffer, this, nullptr);
        gst_object_unref(pad);
        gst_object_unref(sink);
    }
    ~PulseReader()
    {
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }

    bool start()
    {
        return pipeline
            && gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }

    qint64 frames() const
    {
        QMutexLocker lock(&mutex);
        return samples.size() / 2 / TestBench::microphoneChannels;
    }
    // Frames the source stamped, from the first buffer's start to the last one's end: what the
    // device delivered while the reader ran, by the stream's own time stamps.
    qint64 deliveredFrames() const
    {
        QMutexLocker lock(&mutex);
        if (firstPts == GST_CLOCK_TIME_NONE)
            return 0;
        return qint64(
            gst_util_uint64_scale(endPts - firstPts, TestBench::microphoneSampleRate, GST_SECOND));
    }
    // The clock time (ns of CLOCK_MONOTONIC) of the first frame louder than `threshold`, or -1.
    qint64 onsetTime(int threshold) const
    {
        QMutexLocker lock(&mutex);
        const auto *data = reinterpret_cast<const qint16 *>(samples.constData());
        for (const Chunk &chunk : chunks) {
            for (qint64 i = 0; i < chunk.frames; ++i) {
                if (qAbs(qFromLittleEndian(data[chunk.firstFrame + i])) > threshold) {
                    return qint64(baseTime + chunk.pts)
                        + i * 1000000000LL / TestBench::microphoneSampleRate;
                }
            }
        }
        return -1;
    }

private:
    struct Chunk
    {
        GstClockTime pts;
        qint64 firstFrame;
        qint64 frames;
    };

    static GstPadProbeReturn onBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer data)
    {
        auto *self = static_cast<PulseReader *>(data);
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return GST_PAD_PROBE_OK;
        bool stall = false;
        {
            QMutexLocker lock(&self->mutex);
            if (self->firstPts == GST_CLOCK_TIME_NONE) {
                self->firstPts = GST_BUFFER_PTS(buffer);
                GstElement *element = gst_pad_get_parent_element(pad);
                self->baseTime = gst_element_get_base_time(element);
                gst_object_unref(element);
            }
            const qint64 frames = qint64(map.size) / 2 / TestBench::microphoneChannels;
            self->chunks.append({GST_BUFFER_PTS(buffer), self->samples.size() / 2, frames});
            self->samples.append(reinterpret_cast<const char *>(map.data), qsizetype(map.size));
            self->endPts = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
            if (!self->stalled && self->stallMs > 0
                && self->samples.size() / 2 >= self->stallAtFrames) {
                self->stalled = true;
                stall = true;
            }
        }
        gst_buffer_unmap(buffer, &map);
        if (stall)
            QThread::msleep(self->stallMs);
        return GST_PAD_PROBE_OK;
    }

    GstElement *pipeline = nullptr;
    const qint64 stallAtFrames;
    const int stallMs;
    mutable QMutex mutex;
    QByteArray samples;
    QList<Chunk> chunks;
    GstClockTime firstPts = GST_CLOCK_TIME_NONE;
    GstClockTime endPts = 0;
    GstClockTime baseTime = 0;
    bool stalled = false;
};

} // namespace

class TestBenchMicrophone : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listsBenchDevices();
    void addedMicrophoneComesAndGoes_data();
    void addedMicrophoneComesAndGoes();
    void fedSamplesArrive_data();
    void fedSamplesArrive();
    void samplesFlowWithNobodyReading_data();
    void samplesFlowWithNobodyReading();
    void stalledReaderLosesSamples_data();
    void stalledReaderLosesSamples();
    void beepAtItsCaptureTime();
    void captureTimeFromLog_data();
    void captureTimeFromLog();
    void feederOutlivesItsStarter();
    void cameraMicrophoneComesAndGoesWithCamera();
};

void TestBenchMicrophone::initTestCase()
{
    QVERIFY2(TestBench::available(), "run under tools/testbench/tarnovex-bench");
    gst_init(nullptr, nullptr);
    // Qt lists a camera twice when it is plugged before Qt's first look (see the README).
    QVERIFY(QMediaDevices::videoInputs().isEmpty());
}

void TestBenchMicrophone::listsBenchDevices()
{
    QVERIFY(TestBench::waitForAudioInput(TestBench::defaultMicrophoneDescription()));
    QCOMPARE(QMediaDevices::defaultAudioInput().description(),
             TestBench::defaultMicrophoneDescription());

    bool outputListed = false;
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    for (const QAudioDevice &output : outputs)
        outputListed |= output.description() == TestBench::audioOutputDescription();
    QVERIFY(outputListed);
    QCOMPARE(QMediaDevices::defaultAudioOutput().description(),
             TestBench::audioOutputDescription());

    const QAudioDevice mic = TestBench::audioInput(TestBench::defaultMicrophoneDescription());
    QVERIFY(mic.isFormatSupported(microphoneFormat()));

    // The inputs are the microphones, as on a real system: no monitor of a null sink (neither
    // the output's nor the one behind the microphone) is listed.
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    QCOMPARE(inputs.size(), 1);
    QCOMPARE(inputs.first().id(), TestBench::defaultMicrophone().toUtf8());
    // The microphone's null sink is listed as an output, after the bench's output, which is
    // what a program taking the first output gets.
    QCOMPARE(outputs.first().description(), TestBench::audioOutputDescription());
}

void TestBenchMicrophone::addedMicrophoneComesAndGoes_data()
{
    QTest::addColumn<QString>("description");
    QTest::newRow("second accepted mic") << QStringLiteral("Tarnovex High Definition Mic 2");
    QTest::newRow("foreign mic") << QStringLiteral("USB Audio Device Analog Mono");
    QTest::newRow("quotes and backslash") << QStringLiteral("Mic \"A\" it's C:\\mic");
    QTest::newRow("non-ASCII") << QStringLiteral("Mikrofon für Saal 3 – links");
}

void TestBenchMicrophone::addedMicrophoneComesAndGoes()
{
    QFETCH(QString, description);

    // Qt 6.4 lists PulseAudio's sources as they come and go but emits no audioInputsChanged:
    // the list itself is what is checked.
    const int before = QMediaDevices::audioInputs().size();
    const QString handle = TestBench::addMicrophone(description);
    QVERIFY(!handle.isEmpty());
    QVERIFY(TestBench::waitForAudioInput(description));
    QCOMPARE(QMediaDevices::audioInputs().size(), before + 1);
    // The default microphone stays what it was.
    QCOMPARE(QMediaDevices::defaultAudioInput().description(),
             TestBench::defaultMicrophoneDescription());

    TestBench::removeMicrophone(handle);
    QVERIFY(TestBench::waitForAudioInput(description, false));
    QCOMPARE(QMediaDevices::audioInputs().size(), before);
}

void TestBenchMicrophone::fedSamplesArrive_data()
{
    QTest::addColumn<bool>("added");
    QTest::newRow("default microphone") << false;
    QTest::newRow("microphone added at run time") << true;
}

void TestBenchMicrophone::fedSamplesArrive()
{
    QFETCH(bool, added);
    const BenchMicrophone mic(added);
    QVERIFY(mic.ready());
    const QString &handle = mic.handle;
    const QString &description = mic.description;

    // Nothing queued: the microphone delivers silence, and never more than real time (a source
    // without a clock of its own hands over at once whatever was written to it). The clock
    // starts before the source does, so a busy machine only makes the time longer.
    QElapsedTimer timer;
    timer.start();
    Recorder recorder(TestBench::audioInput(description));
    QVERIFY(recorder.start());
    QTRY_VERIFY2_WITH_TIMEOUT(recorder.take().size() >= 96000, "the microphone stalls",
                              20000); // 1 s
    const QByteArray quiet = recorder.take();
    const double seconds = quiet.size() / 2.0 / TestBench::microphoneSampleRate;
    const double elapsed = timer.elapsed() / 1000.0;
    qInfo() << seconds << "s of audio in" << elapsed << "s";
    // Beyond real time: at most what the microphone's sink has taken ahead (tens of ms).
    QVERIFY2(seconds <= elapsed + 0.3, "faster than real time");
    QVERIFY(isSilence(quiet));

    // Fed samples arrive unchanged and in order: two blocks, queued one after the other.
    const QByteArray first = pattern(12000, 7); // 0.25 s
    const QByteArray second = pattern(4800, 11); // 0.1 s
    QVERIFY(TestBench::feedMicrophone(first, handle));
    QVERIFY(TestBench::feedMicrophone(second, handle));
    const QByteArray both = first + second;
    QTRY_VERIFY_WITH_TIMEOUT(recorder.take().contains(both), 10000);

    // and silence again afterwards.
    const qsizetype end = recorder.take().indexOf(both) + both.size();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.take().size() >= end + 9600, 10000);
    QVERIFY(isSilence(recorder.take().mid(end, 9600)));
}

void TestBenchMicrophone::samplesFlowWithNobodyReading_data()
{
    fedSamplesArrive_data();
}

void TestBenchMicrophone::samplesFlowWithNobodyReading()
{
    QFETCH(bool, added);
    const BenchMicrophone mic(added);
    QVERIFY(mic.ready());
    const QString &handle = mic.handle;
    const QString &description = mic.description;

    // Sound while nobody records: the device captures it on its clock and it is gone.
    const QByteArray unheard = pattern(14400, 21); // 0.3 s
    const qint64 first = TestBench::queuedFrames(handle);
    QVERIFY(first >= 0);
    QVERIFY(TestBench::feedMicrophone(unheard, handle));
    const qint64 last = first + unheard.size() / 2 - 1;
    QTRY_VERIFY_WITH_TIMEOUT(TestBench::sampleCaptureTime(last, handle) >= 0, 10000);
    const qint64 start = TestBench::sampleCaptureTime(first, handle);
    const qint64 end = TestBench::sampleCaptureTime(last, handle);
    // 0.3 s of the device's clock, within a sink block
    QVERIFY2(qAbs(end - start - 300000000LL) < 20000000LL,
             qPrintable(QString::number(end - start)));
    QTRY_VERIFY_WITH_TIMEOUT(QDeadlineTimer::current().deadlineNSecs() > end + 100000000LL, 10000);

    // A reader that starts now gets what the device captures now, not the old samples.
    Recorder recorder(TestBench::audioInput(description));
    QVERIFY(recorder.start());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.take().size() >= 48000, 10000); // 0.5 s
    QVERIFY(!recorder.take().contains(unheard.left(960)));
    QVERIFY(isSilence(recorder.take()));
    const QByteArray heard = pattern(4800, 22);
    QVERIFY(TestBench::feedMicrophone(heard, handle));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.take().contains(heard), 10000);
    recorder.source.stop();
}

void TestBenchMicrophone::stalledReaderLosesSamples_data()
{
    QTest::addColumn<int>("stallMs");
    QTest::newRow("reader keeps up") << 0;
    QTest::newRow("reader stops for 2 s") << 2000;
}

void TestBenchMicrophone::stalledReaderLosesSamples()
{
    QFETCH(int, stallMs);

    // What a reader does not take in time is lost (a capture overrun), never held back and
    // delivered late: the stream's time stamps go on with the device's clock, its samples do
    // not. Figures are the stream's own, not the wall clock's.
    PulseReader reader(TestBench::defaultMicrophone(), 500, stallMs);
    QVERIFY(reader.start());
    const qint64 wanted = 3 * TestBench::microphoneSampleRate / 2; // 1.5 s kept
    QTRY_VERIFY_WITH_TIMEOUT(reader.frames() >= wanted, 20000);
    const qint64 delivered = reader.deliveredFrames();
    const qint64 lost = delivered - reader.frames();
    qInfo() << "delivered" << delivered << "frames, kept" << reader.frames() << ", lost" << lost;
    // pulsesrc's ring buffer (200 ms) keeps the newest part of a stall; a busy machine may make
    // the reader later still and lose more, never less.
    const qint64 expected = qMax(0, stallMs - 200) * qint64(TestBench::microphoneSampleRate) / 1000;
    const qint64 slack = qint64(TestBench::microphoneSampleRate) * 3 / 10; // 0.3 s
    QVERIFY2(lost >= expected - slack, qPrintable(QString::number(lost)));
    QVERIFY2(lost <= expected + 4 * slack, qPrintable(QString::number(lost)));
}

void TestBenchMicrophone::beepAtItsCaptureTime()
{
    // A beep's capture time, as the bench tells it, is where the recording's own time stamps
    // put it (both on CLOCK_MONOTONIC).
    PulseReader reader(TestBench::defaultMicrophone());
    QVERIFY(reader.start());
    QTRY_VERIFY_WITH_TIMEOUT(reader.frames() >= TestBench::microphoneSampleRate / 2, 20000);
    QCOMPARE(reader.onsetTime(1000), -1);
    const qint64 before = QDeadlineTimer::current().deadlineNSecs();
    const qint64 at = TestBench::beep(200, 1000);
    QVERIFY(at > before);
    QTRY_VERIFY_WITH_TIMEOUT(reader.onsetTime(1000) >= 0, 10000);
    const qint64 recorded = reader.onsetTime(1000);
    qInfo() << "beep captured at" << (at - before) / 1000000.0 << "ms after the call, recorded"
            << (recorded - at) / 1000000.0 << "ms from there";
    QVERIFY2(qAbs(recorded - at) < 50000000LL, qPrintable(QString::number(recorded - at)));
}

void TestBenchMicrophone::captureTimeFromLog_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<qint64>("queueFrame");
    QTest::addColumn<qint64>("expected");

    // Marks put device frame 0 at 1 s, give or take a sink block.
    const QByteArray steady = "R 900000000\n"
                              "T 4800 1100000000\n"
                              "T 9600 1205000000\n"
                              "Q 0 480 12000\n"
                              "T 14400 1298000000\n"
                              "Q 480 480 12480\n"
                              "T 19200 1400000000\n";
    QTest::newRow("first queued frame") << steady << qint64(0) << qint64(1250000000);
    QTest::newRow("frame inside a run") << steady << qint64(500) << qint64(1260416666);
    QTest::newRow("not played yet") << steady << qint64(960) << qint64(-1);
    QTest::newRow("no mark yet") << QByteArray("R 900000000\nQ 0 480 0\n") << qint64(0)
                                 << qint64(-1);
    // The device ran dry at 1.35 s and started again 0.2 s later: later frames are later.
    const QByteArray underflow = steady
        + "U 1350000000\n"
          "T 24000 1700000000\n"
          "Q 960 480 26000\n"
          "T 28800 1800000000\n"
          "T 33600 1900000000\n";
    QTest::newRow("before an underflow") << underflow << qint64(0) << qint64(1250000000);
    QTest::newRow("after an underflow") << underflow << qint64(960) << qint64(1741666666);
}

void TestBenchMicrophone::captureTimeFromLog()
{
    QFETCH(QByteArray, log);
    QFETCH(qint64, queueFrame);
    QFETCH(qint64, expected);
    QCOMPARE(TestBench::captureTimeInLog(log, queueFrame), expected);
}

void TestBenchMicrophone::feederOutlivesItsStarter()
{
    // A microphone added at run time has a detached feeder: its parent is an intermediate
    // process that exits at some point after starting it. Here that parent stays a moment
    // longer, which once in a while it does under load; the microphone must still deliver.
    const QString dir = qEnvironmentVariable("TARNOVEX_MIC_DIR");
    const QString queue = dir + QStringLiteral("/starter.queue");
    const auto load = [](const QStringList &arguments) {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
                    QStringList {QStringLiteral("load-module")} + arguments);
        pactl.waitForFinished(10000);
        return pactl.exitCode() == 0 ? QString::fromLatin1(pactl.readAllStandardOutput().trimmed())
                                     : QString();
    };
    const QStringList format = {QStringLiteral("format=s16le"), QStringLiteral("rate=48000"),
                                QStringLiteral("channels=1")};
    const QString sink = load(
        QStringList {QStringLiteral("module-null-sink"), QStringLiteral("sink_name=starter_device")}
        + format);
    QVERIFY(!sink.isEmpty());
    QString source;
    auto unload = qScopeGuard([&] {
        for (const QString &module : {source, sink}) {
            if (!module.isEmpty())
                QProcess::execute(QStringLiteral("pactl"),
                                  {QStringLiteral("unload-module"), module});
        }
    });
    QFile(queue).open(QIODevice::WriteOnly);

    QProcess starter;
    starter.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("\"$0\" --sink starter_device --queue \"$1\" & "
                                  "sleep 0.3"),
                   qEnvironmentVariable("TARNOVEX_MIC_FEEDER"), queue});
    QVERIFY(starter.waitForFinished(10000));
    source = load(QStringList {QStringLiteral("module-remap-source"),
                               QStringLiteral("source_name=starter_mic"),
                               QStringLiteral("master=starter_device.monitor"),
                               QStringLiteral("source_properties=device.description=StarterMic")}
                  + format);
    QVERIFY(!source.isEmpty());
    QVERIFY(TestBench::waitForAudioInput(QStringLiteral("StarterMic")));

    Recorder recorder(TestBench::audioInput(QStringLiteral("StarterMic")));
    QVERIFY(recorder.start());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.take().size() >= 48000, 10000); // 0.5 s
    const QByteArray samples = pattern(4800, 3);
    QFile fed(queue);
    QVERIFY(fed.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(fed.write(samples), samples.size());
    fed.close();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.take().contains(samples), 10000);

    // Done reading before the source goes: Qt 6.4's PulseAudio source, still reading a stream
    // the server has ended, can ask the ended stream for data and abort the process.
    recorder.source.stop();
    unload.dismiss();
    for (const QString &module : {source, sink}) {
        QCOMPARE(
            QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module}),
            0);
    }
    QVERIFY(TestBench::waitForAudioInput(QStringLiteral("StarterMic"), false));
}

void TestBenchMicrophone::cameraMicrophoneComesAndGoesWithCamera()
{
    // A composite USB camera: its microphone is listed while the camera is plugged.
    const QString cameraName = QStringLiteral("Tarnovex Camera With Mic");
    const QString micName = QStringLiteral("Tarnovex Camera Mic \"Left\"");
    TestBench::CameraOptions options;
    options.microphone = micName;
    const int before = QMediaDevices::audioInputs().size();

    for (int plug = 0; plug < 2; ++plug) {
        const QString id = TestBench::plugCamera(cameraName, {{"MJPG", {640, 480}, 30}}, options);
        QVERIFY(!id.isEmpty());
        QVERIFY(TestBench::waitForVideoInput(cameraName));
        QVERIFY(TestBench::waitForAudioInput(micName));
        QCOMPARE(QMediaDevices::audioInputs().size(), before + 1);
        QCOMPARE(QMediaDevices::defaultAudioInput().description(),
                 TestBench::defaultMicrophoneDescription());

        // It is a microphone like the others: real-time silence, then the samples fed to it.
        Recorder recorder(TestBench::audioInput(micName));
        QVERIFY(recorder.start());
        QTRY_VERIFY_WITH_TIMEOUT(recorder.take().size() >= 48000, 10000); // 0.5 s
        const QByteArray samples = pattern(4800, 5 + plug);
        QVERIFY(TestBench::feedMicrophone(samples, TestBench::cameraMicrophone(id)));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.take().contains(samples), 10000);

        TestBench::unplugCamera(id);
        QVERIFY(TestBench::waitForVideoInput(cameraName, false));
        QVERIFY(TestBench::waitForAudioInput(micName, false));
        QCOMPARE(QMediaDevices::audioInputs().size(), before);
    }

    // A camera without the key has no microphone.
    const QString plain = TestBench::plugCamera(QStringLiteral("Plain Camera"));
    QVERIFY(TestBench::waitForVideoInput(QStringLiteral("Plain Camera")));
    QTest::qWait(500); // the runner looks at the cameras every 100 ms
    QCOMPARE(QMediaDevices::audioInputs().size(), before);
    TestBench::unplugCamera(plain);
}

QTEST_MAIN(TestBenchMicrophone)
#include "tst_testbench_microphone.moc"

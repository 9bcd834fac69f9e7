// The bench's PulseAudio server as Qt Multimedia sees it: microphones, the output, samples.

#include "testbench.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCameraDevice>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>
#include <QtEndian>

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
    void feederOutlivesItsStarter();
    void cameraMicrophoneComesAndGoesWithCamera();
};

void TestBenchMicrophone::initTestCase()
{
    QVERIFY2(TestBench::available(), "run under tools/testbench/tarnovex-bench");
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

    QString handle;
    QString description = TestBench::defaultMicrophoneDescription();
    if (added) {
        description = QStringLiteral("Fed Mic");
        handle = TestBench::addMicrophone(description);
        QVERIFY(!handle.isEmpty());
        QVERIFY(TestBench::waitForAudioInput(description));
    }
    const auto cleanup = qScopeGuard([&] {
        if (!handle.isEmpty())
            TestBench::removeMicrophone(handle);
    });

    // Nothing queued: the microphone delivers silence, and never more than real time (a pipe
    // source without the feeder hands over at once whatever was written). The clock starts
    // before the source does, so a busy machine only makes the time longer.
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
    // Beyond real time: at most the feeder's pipe (4 KB, 43 ms) and one catch-up of the
    // feeder after it was kept from running (200 ms at most).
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

void TestBenchMicrophone::feederOutlivesItsStarter()
{
    // A microphone added at run time has a detached feeder: its parent is an intermediate
    // process that exits at some point after starting it. Here that parent stays a moment
    // longer, which once in a while it does under load; the microphone must still deliver.
    const QString dir = QFileInfo(qEnvironmentVariable("TARNOVEX_MIC_FIFO")).absolutePath();
    const QString fifo = dir + QStringLiteral("/starter.fifo");
    const QString queue = dir + QStringLiteral("/starter.queue");
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                 QStringLiteral("source_name=starter_mic"), QStringLiteral("file=") + fifo,
                 QStringLiteral("format=s16le"), QStringLiteral("rate=48000"),
                 QStringLiteral("channels=1"),
                 QStringLiteral("source_properties=device.description=StarterMic")});
    QVERIFY(pactl.waitForFinished(10000));
    QCOMPARE(pactl.exitCode(), 0);
    const QString module = QString::fromLatin1(pactl.readAllStandardOutput().trimmed());
    auto unload = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module});
    });
    QFile(queue).open(QIODevice::WriteOnly);

    QProcess starter;
    starter.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("\"$0\" --fifo \"$1\" --queue \"$2\" & "
                                  "sleep 0.3"),
                   qEnvironmentVariable("TARNOVEX_MIC_FEEDER"), fifo, queue});
    QVERIFY(starter.waitForFinished(10000));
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
    QCOMPARE(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), module}),
             0);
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

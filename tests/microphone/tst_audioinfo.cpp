// The level measurement of a block of samples and the level meter frame a level climbs to.
#include "audioinfo.h"

#include <QtTest>

#include <cstring>

namespace {

// The rate is the same for every test here; only the sample format and the channel count vary, and
// together they set the size of a frame.
QAudioFormat formatOf(QAudioFormat::SampleFormat sampleFormat, int channels)
{
    QAudioFormat format;
    format.setSampleRate(8000);
    format.setChannelCount(channels);
    format.setSampleFormat(sampleFormat);
    return format;
}

// Appends each sample in the machine's own byte order, sizeof(T) bytes apiece, so three qint16
// values make 6 bytes. Callers name T explicitly: plain integer literals would otherwise be
// deduced as int and take 4 bytes each.
template<typename T> QByteArray bytesOf(std::initializer_list<T> samples)
{
    QByteArray bytes;
    for (T s : samples)
        bytes.append(reinterpret_cast<const char *>(&s), sizeof(T));
    return bytes;
}

} // namespace

class TestAudioInfo : public QObject
{
    Q_OBJECT
private slots:
    void measureLevel_data();
    void measureLevel();
    void writtenBlockSetsLevel();
    void meterFrame_data();
    void meterFrame();
};

// The expected level is the highest positive sample across all channels, not the largest
// magnitude: of -30000, 16384 and 100 it is 16384 / 32768 = 0.5. A block without a positive sample
// expects 0.
void TestAudioInfo::measureLevel_data()
{
    QTest::addColumn<int>("sampleFormat");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<double>("expected");

    const int u8 = QAudioFormat::UInt8;
    const int s16 = QAudioFormat::Int16;
    const int s32 = QAudioFormat::Int32;
    const int f32 = QAudioFormat::Float;

    QTest::newRow("no bytes") << s16 << 1 << QByteArray() << 0.0;
    QTest::newRow("Int16 silence") << s16 << 1 << bytesOf<qint16>({0, 0, 0, 0}) << 0.0;
    QTest::newRow("Int16 negative only")
        << s16 << 1 << bytesOf<qint16>({-32768, -20000, -1, 0}) << 0.0;
    QTest::newRow("Int16 half") << s16 << 1 << bytesOf<qint16>({-30000, 16384, 100}) << 0.5;
    QTest::newRow("Int16 full scale") << s16 << 1 << bytesOf<qint16>({0, 32767, -32768}) << 1.0;
    // 24575 / 32768 is 0.74997, within the tolerance of the 0.75 expected. The peak sits in the
    // last sample of the second frame, so a measurement of the first channel alone would find only
    // 300.
    QTest::newRow("Int16 stereo, peak in the second channel")
        << s16 << 2 << bytesOf<qint16>({100, 200, 300, 24575}) << 0.75;
    // Trailing bytes that do not fill a frame are not measured: the loud last sample of a
    // stereo block with one frame and a half, and the odd byte of a mono block.
    QTest::newRow("Int16 stereo, half frame at the end ignored")
        << s16 << 2 << bytesOf<qint16>({8192, 0, 32767}) << 0.25;
    // Three bytes hold one whole 2-byte frame, worth 8192 / 32768 = 0.25, and one byte left over.
    QTest::newRow("Int16 odd trailing byte ignored")
        << s16 << 1 << (bytesOf<qint16>({8192}) + QByteArray(1, '\x7f')) << 0.25;
    QTest::newRow("Int16 shorter than one frame") << s16 << 1 << QByteArray(1, '\x7f') << 0.0;
    // UInt8: 128 is the middle, 255 the top (a little above 1.0 as Qt normalizes it).
    QTest::newRow("UInt8 below the middle") << u8 << 1 << QByteArray("\x00\x40\x7f", 3) << 0.0;
    // The explicit length keeps the zero byte at the end in the block. 128 / 127 is about 1.008,
    // so a level may exceed 1; the meter table has a row for the same value.
    QTest::newRow("UInt8 top") << u8 << 1 << QByteArray("\x80\xff\x00", 3) << 128.0 / 127.0;
    QTest::newRow("Int32 half") << s32 << 1 << bytesOf<qint32>({-2147483647, 1 << 30}) << 0.5;
    // Seven bytes are one 4-byte frame, 2^29 / 2^31 = 0.25, and three bytes that do not complete a
    // second.
    QTest::newRow("Int32 trailing bytes ignored")
        << s32 << 1 << (bytesOf<qint32>({1 << 29}) + QByteArray("\xff\xff\x7f", 3)) << 0.25;
    QTest::newRow("Float as it comes")
        << f32 << 1 << bytesOf<float>({-1.0f, 0.625f, 0.5f}) << 0.625;
    QTest::newRow("Float negative only") << f32 << 1 << bytesOf<float>({-0.5f, -1.0f}) << 0.0;
    QTest::newRow("unknown format")
        << int(QAudioFormat::Unknown) << 1 << bytesOf<qint16>({32767, 32767}) << 0.0;
}

void TestAudioInfo::measureLevel()
{
    QFETCH(int, sampleFormat);
    QFETCH(int, channels);
    QFETCH(QByteArray, block);
    QFETCH(double, expected);

    const AudioInfo info(formatOf(QAudioFormat::SampleFormat(sampleFormat), channels));
    const qreal level = info.measureLevel(block.constData(), block.size());
    // The absolute tolerance absorbs the scaling of integer samples, such as 32767 / 32768 being
    // 0.00003 short of 1, and also works for an expected level of 0, where a relative comparison
    // would not.
    QVERIFY2(qAbs(level - expected) < 1e-4,
             qPrintable(QStringLiteral("level %1, expected %2").arg(level).arg(expected)));
}

// Follows the device through its life: closed with level 0, opened write-only by start(), one
// levelChanged for the one block written, closed again by stop().
void TestAudioInfo::writtenBlockSetsLevel()
{
    AudioInfo info(formatOf(QAudioFormat::Int16, 1));
    QCOMPARE(info.currentLevel(), 0.0);
    QVERIFY(!info.isOpen());
    info.start();
    QCOMPARE(info.openMode(), QIODevice::WriteOnly);
    QSignalSpy changed(&info, &AudioInfo::levelChanged);

    // The peak is 16384, giving 0.5; the larger magnitude of -32768 must not count.
    const QByteArray block = bytesOf<qint16>({0, 16384, -32768});
    QCOMPARE(info.write(block), qint64(block.size()));
    QCOMPARE(changed.size(), 1);
    QVERIFY(qAbs(changed.first().first().toDouble() - 0.5) < 1e-4);
    QVERIFY(qAbs(info.currentLevel() - 0.5) < 1e-4);

    char buffer[8];
    QCOMPARE(info.read(buffer, sizeof buffer), qint64(-1)); // write-only: nothing to read
    info.stop();
    QVERIFY(!info.isOpen());
}

void TestAudioInfo::meterFrame_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("frame");

    // The thresholds are single-precision sums of 1/6: 0.16666667, 0.33333334, 0.5,
    // 0.6666667, 0.8333334, 1.
    const float sixth = 1.0f / 6.0f;
    // Added in single precision and only then widened, which gives 0.33333334. The double 1.0 /
    // 3.0 lies just below that, so it still belongs to frame 0.
    const double t1 = double(sixth + sixth);
    QTest::newRow("silence") << 0.0 << 0;
    QTest::newRow("negative") << -0.7 << 0;
    QTest::newRow("quiet") << 0.2 << 0;
    QTest::newRow("just below the float third") << std::nextafter(t1, 0.0) << 0;
    QTest::newRow("the double third is below the float one") << 1.0 / 3.0 << 0;
    QTest::newRow("the float third") << t1 << 1;
    QTest::newRow("0.49") << 0.49 << 1;
    // Reaching a threshold exactly is enough to get its frame.
    QTest::newRow("one half") << 0.5 << 2;
    QTest::newRow("0.66") << 0.66 << 2;
    QTest::newRow("0.67") << 0.67 << 3;
    QTest::newRow("0.83") << 0.83 << 3;
    QTest::newRow("0.84") << 0.84 << 4;
    QTest::newRow("just below 1") << std::nextafter(1.0, 0.0) << 4;
    QTest::newRow("full scale") << 1.0 << 5;
    // A level above full scale stays on the last frame.
    QTest::newRow("UInt8 top") << 128.0 / 127.0 << 5;
}

void TestAudioInfo::meterFrame()
{
    QFETCH(double, level);
    QFETCH(int, frame);
    QCOMPARE(levelMeterFrame(level), frame);
}

// Neither the measurement nor the frame lookup needs a window, so the test runs without a GUI
// application.
QTEST_GUILESS_MAIN(TestAudioInfo)
#include "tst_audioinfo.moc"

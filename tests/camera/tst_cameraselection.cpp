#include "cameraselection.h"
#include "testbench.h"

#include <QMediaDevices>
#include <QTest>

namespace {

// A stand-in device for the rules: equal when id and description are.
struct Device
{
    // Set from the position in the inputs, so two devices with the same description still differ.
    QString id;
    QString description;
    bool operator==(const Device &other) const
    {
        return id == other.id && description == other.description;
    }
};

// Used where an expected camera is known only by its name, such as one that has just been plugged
// in.
QStringList descriptionsOf(const QList<QCameraDevice> &devices)
{
    QStringList result;
    for (const QCameraDevice &device : devices)
        result.append(device.description());
    return result;
}

} // namespace

class TestCameraSelection : public QObject
{
    Q_OBJECT
private slots:
    void acceptedNameLists();
    void selectionRules_data();
    void selectionRules();
    void discoveryOnVirtualCameras();
    void microphoneAndOutputOnBenchDevices();
};

void TestCameraSelection::acceptedNameLists()
{
    // Both lists hold the same five names in a different order, and the comparison covers the
    // order too. The order has no effect on the choice, which selectionRules() shows by running
    // each camera row with both lists.
    QCOMPARE(watchDogAcceptedCameraNames(),
             (QStringList {"Kelvane HD Web Camera", "Tarnovex QHD Camera",
                           "Tarnovex High Definition Mic", "Tarnovex Full HD Camera",
                           "USB Widesight Digital Camera"}));
    QCOMPARE(
        mainWindowAcceptedCameraNames(),
        (QStringList {"Kelvane HD Web Camera", "Tarnovex Full HD Camera", "Tarnovex QHD Camera",
                      "Tarnovex High Definition Mic", "USB Widesight Digital Camera"}));
}

// One table for both choices. Camera rows: the inputs in platform order, the indexes of the
// inputs already in availableCameras, the resulting list as input indexes. Microphone rows: the
// audio input descriptions and the index chosen, -1 when none matches (the previous device stays).
void TestCameraSelection::selectionRules_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("inputs");
    // Only camera rows use this column; microphone rows leave it empty.
    QTest::addColumn<QList<int>>("alreadyListed");
    QTest::addColumn<QList<int>>("expected");

    const QString camera = QStringLiteral("camera");
    const QString microphone = QStringLiteral("microphone");

    QTest::newRow("camera: every accepted name")
        << camera
        << QStringList {"Kelvane HD Web Camera", "Tarnovex QHD Camera",
                        "Tarnovex High Definition Mic", "Tarnovex Full HD Camera",
                        "USB Widesight Digital Camera"}
        << QList<int> {} << QList<int> {0, 1, 2, 3, 4};
    QTest::newRow("camera: platform order kept, others ignored")
        << camera
        << QStringList {"Integrated Webcam", "Tarnovex QHD Camera", "HD Pro Webcam C920",
                        "Kelvane HD Web Camera"}
        << QList<int> {} << QList<int> {1, 3};
    // Only the first 28 characters of a description are compared. "Tarnovex High Definition Mic"
    // and "USB Widesight Digital Camera" are exactly 28 long, so anything after them is ignored.
    // "Tarnovex High Definition Mi" has 27 and stays one letter short of the name.
    QTest::newRow("camera: cut at 28 characters")
        << camera
        << QStringList {"Tarnovex High Definition Microphone", "USB Widesight Digital Cameras",
                        "Tarnovex High Definition Mi"}
        << QList<int> {} << QList<int> {0, 1};
    QTest::newRow("camera: (2) after a 28-character name is cut off")
        << camera
        << QStringList {"Tarnovex High Definition Mic (2)", "USB Widesight Digital Camera (2)"}
        << QList<int> {} << QList<int> {0, 1};
    // These names have 21, 19 and 23 characters, so with " (2)" they reach at most 27. Nothing is
    // cut off and the suffix makes them differ.
    QTest::newRow("camera: (2) after a shorter name is not accepted")
        << camera
        << QStringList {"Kelvane HD Web Camera (2)", "Tarnovex QHD Camera (2)",
                        "Tarnovex Full HD Camera (2)"}
        << QList<int> {} << QList<int> {};
    QTest::newRow("camera: letter case counts")
        << camera
        << QStringList {"tarnovex qhd camera", "TARNOVEX HIGH DEFINITION MIC",
                        "Kelvane HD web camera", "USB WideSight Digital Camera"}
        << QList<int> {} << QList<int> {};
    // After the cut the whole text has to be equal, and spaces at either end are not trimmed.
    QTest::newRow("camera: no prefix, substring or padding match")
        << camera
        << QStringList {"Tarnovex QHD", "My Tarnovex QHD Camera", "Tarnovex QHD Camera ",
                        " Kelvane HD Web Camera", ""}
        << QList<int> {} << QList<int> {};
    // Whether a camera is already listed is decided by comparing devices, not names; these two
    // have the ids 0 and 1.
    QTest::newRow("camera: two of one model are two cameras")
        << camera << QStringList {"Tarnovex QHD Camera", "Tarnovex QHD Camera"} << QList<int> {}
        << QList<int> {0, 1};
    // Input 0 is found in the list and keeps its place, and only input 1 is appended.
    QTest::newRow("camera: a listed camera is not added again")
        << camera << QStringList {"Tarnovex QHD Camera", "Kelvane HD Web Camera"} << QList<int> {0}
        << QList<int> {0, 1};
    // Nothing is removed from the list: the missing camera stays in front and the new one goes
    // behind it.
    QTest::newRow("camera: a listed camera that went stays listed")
        << camera << QStringList {"Kelvane HD Web Camera"} << QList<int> {-1} << QList<int> {-1, 0};

    QTest::newRow("microphone: first pattern exactly")
        << microphone << QStringList {"Monitor of Null Output", "Tarnovex High Definition Mic"}
        << QList<int> {} << QList<int> {1};
    // The first pattern may stand anywhere in the description and ignores letter case.
    QTest::newRow("microphone: first pattern in capitals inside other text")
        << microphone << QStringList {"USB Audio TARNOVEX HIGH DEFINITION MIC Analog Mono"}
        << QList<int> {} << QList<int> {0};
    QTest::newRow("microphone: second pattern inside other text")
        << microphone << QStringList {"Built-in Audio", "Kelvane Digital Mic Camera Mono"}
        << QList<int> {} << QList<int> {1};
    // Unlike the first pattern, the second one must match in letter case, so this input is
    // refused.
    QTest::newRow("microphone: second pattern in small letters")
        << microphone << QStringList {"kelvane digital mic camera"} << QList<int> {}
        << QList<int> {-1};
    // Inputs 0 and 2 both match and the later one is taken. The input after it does not match and
    // does not undo the choice.
    QTest::newRow("microphone: last match wins")
        << microphone
        << QStringList {"Tarnovex High Definition Mic", "Built-in Audio",
                        "Kelvane Digital Mic Camera", "Monitor of Null Output"}
        << QList<int> {} << QList<int> {2};
    QTest::newRow("microphone: no match keeps the previous device")
        << microphone << QStringList {"Built-in Audio", "Tarnovex HD Mic", "Kelvane Mic"}
        << QList<int> {} << QList<int> {-1};
    QTest::newRow("microphone: no inputs")
        << microphone << QStringList {} << QList<int> {} << QList<int> {-1};
}

void TestCameraSelection::selectionRules()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, inputs);
    QFETCH(QList<int>, alreadyListed);
    QFETCH(QList<int>, expected);

    if (kind == QLatin1String("microphone")) {
        // Every microphone row has to give exactly one expected index, since first() needs a list
        // that is not empty.
        QCOMPARE(chooseMicrophoneIndex(inputs), expected.first());
        return;
    }

    // Index -1 stands for a camera that is listed but no longer among the inputs.
    QList<Device> devices;
    for (int i = 0; i < inputs.size(); ++i)
        devices.append({QString::number(i), inputs.at(i)});
    // The inputs have numbers as ids, so this one is never equal to any of them, even to an input
    // with the same description.
    const Device gone {QStringLiteral("gone"), QStringLiteral("Tarnovex Full HD Camera")};
    auto deviceAt = [&](int index) {
        return index < 0 ? gone : devices.at(index);
    };

    QList<Device> available;
    for (int index : std::as_const(alreadyListed))
        available.append(deviceAt(index));
    QList<Device> wanted;
    for (int index : std::as_const(expected))
        wanted.append(deviceAt(index));

    // The description is read through this function, which lets appendAcceptedDevices() work on
    // Device as well as on real cameras.
    const auto description = [](const Device &device) {
        return device.description;
    };
    // Both copies of the accepted names give the same answer.
    QCOMPARE(
        appendAcceptedDevices(devices, available, mainWindowAcceptedCameraNames(), description),
        wanted);
    QCOMPARE(appendAcceptedDevices(devices, available, watchDogAcceptedCameraNames(), description),
             wanted);
}

void TestCameraSelection::discoveryOnVirtualCameras()
{
    // Without the bench the case is skipped and not failed, so the table tests can still run on
    // any machine.
    if (!TestBench::available())
        QSKIP("needs the test bench (tarnovex-bench)");
    // Cameras left over from earlier would add to the counts below, so the case starts from none.
    TestBench::unplugAllCameras();
    QVERIFY(TestBench::waitForVideoInputs(0));

    // One foreign name, one exact name, one whose " (2)" lies beyond the 28 characters, and one of
    // 27 characters that keeps its " (2)" and is refused.
    const QStringList plugged {"Integrated Webcam", "Tarnovex QHD Camera",
                               "USB Widesight Digital Camera (2)", "Tarnovex Full HD Camera (2)"};
    // Filled in the order of plugged, so ids.at(1) below is the QHD camera.
    QStringList ids;
    for (const QString &description : plugged)
        ids.append(TestBench::plugCamera(description));
    QVERIFY(TestBench::waitForVideoInputs(plugged.size()));

    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    // Built from the inputs themselves, so it holds real devices in the order Qt lists them.
    QList<QCameraDevice> expected;
    for (const QCameraDevice &input : inputs) {
        // This also demands the message: Qt Test fails the case when an announced message does not
        // arrive. It has to be announced before the call, once for each input, accepted or not.
        QTest::ignoreMessage(QtDebugMsg,
                             qPrintable("discoverAvailableCameras: " + input.description()));
        if (input.description() == QLatin1String("Tarnovex QHD Camera")
            || input.description() == QLatin1String("USB Widesight Digital Camera (2)"))
            expected.append(input);
    }
    QList<QCameraDevice> available
        = discoverAcceptedCameras(inputs, {}, mainWindowAcceptedCameraNames());
    QCOMPARE(available, expected);

    // A camera that went stays listed; a new one is appended after those already listed.
    TestBench::unplugCamera(ids.at(1));
    TestBench::plugCamera("Kelvane HD Web Camera");
    QVERIFY(TestBench::waitForVideoInput("Kelvane HD Web Camera"));
    // One camera came and one went, so the count is four before and after and could not show that
    // both changes have arrived. Each is therefore awaited by name.
    QVERIFY(TestBench::waitForVideoInput("Tarnovex QHD Camera", false));
    // Taken anew, because the earlier list is a copy that does not follow the changes.
    const QList<QCameraDevice> later = QMediaDevices::videoInputs();
    for (const QCameraDevice &input : later)
        QTest::ignoreMessage(QtDebugMsg,
                             qPrintable("discoverAvailableCameras: " + input.description()));
    available = discoverAcceptedCameras(later, available, mainWindowAcceptedCameraNames());
    QCOMPARE(descriptionsOf(available),
             (QStringList {"Tarnovex QHD Camera", "USB Widesight Digital Camera (2)",
                           "Kelvane HD Web Camera"}));
    // Compares the devices themselves, so the entries kept from the first call must be the same
    // cameras and not just ones with equal names.
    QCOMPARE(available.mid(0, 2), expected);
}

void TestCameraSelection::microphoneAndOutputOnBenchDevices()
{
    if (!TestBench::available())
        QSKIP("needs the test bench (tarnovex-bench)");
    // The first pattern in capitals, the second pattern in small letters, which must not match,
    // and the second pattern as written with text after it.
    const QStringList added {"USB Audio TARNOVEX HIGH DEFINITION MIC Analog",
                             "kelvane digital mic camera", "Kelvane Digital Mic Camera Mono"};
    for (const QString &description : added) {
        QVERIFY(!TestBench::addMicrophone(description).isEmpty());
        QVERIFY(TestBench::waitForAudioInput(description));
    }

    // The bench's own microphone and two of the added ones match; the small-letter one does not.
    const QStringList matching {TestBench::defaultMicrophoneDescription(), added.at(0),
                                added.at(2)};
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    QAudioDevice lastMatching;
    QList<QAudioDevice> notMatching;
    // Overwriting lastMatching leaves the last match in Qt's own order, so the expectation does
    // not depend on where the added microphones are listed.
    for (const QAudioDevice &input : inputs) {
        if (matching.contains(input.description()))
            lastMatching = input;
        else
            notMatching.append(input);
    }
    QVERIFY(!lastMatching.isNull());

    const QAudioDevice previous = inputs.first();
    // With a null previous device, a result that is not null can only come from the inputs.
    MicrophoneChoice choice = chooseMicrophone(inputs, QAudioDevice());
    QVERIFY(choice.matched);
    QCOMPARE(choice.device, lastMatching);

    // Only inputs that do not match: no microphone for the set-up, the previous one stays.
    QVERIFY(!notMatching.isEmpty());
    choice = chooseMicrophone(notMatching, previous);
    QVERIFY(!choice.matched);
    QCOMPARE(choice.device, previous);
    // With no inputs and no previous device there is nothing to fall back on, and the result is a
    // null device.
    choice = chooseMicrophone({}, QAudioDevice());
    QVERIFY(!choice.matched);
    QVERIFY(choice.device.isNull());

    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    QVERIFY(!outputs.isEmpty());
    // Outputs are not chosen by name: the first one is taken, and the previous one stays only when
    // the list is empty.
    QCOMPARE(chooseAudioOutput(outputs, QAudioDevice()), outputs.first());
    QCOMPARE(chooseAudioOutput({}, outputs.first()), outputs.first());
    QVERIFY(chooseAudioOutput({}, QAudioDevice()).isNull());
}

QTEST_MAIN(TestCameraSelection)
#include "tst_cameraselection.moc"

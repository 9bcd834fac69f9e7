#pragma once

#include <QAudioDevice>
#include <QCameraDevice>
#include <QList>
#include <QString>
#include <QStringList>

// Which video and audio devices the program works with. Pure rules, no widgets, so that the
// device watchdog, the main window and the tests share them.

// Descriptions are compared on at most this many leading characters.
constexpr int acceptedDescriptionLength = 28;

// The accepted camera descriptions in the order the device watchdog holds them.
QStringList watchDogAcceptedCameraNames();
// The same descriptions in the order the main window holds them.
QStringList mainWindowAcceptedCameraNames();

// A camera is accepted when its description, cut to its first 28 characters, equals one of the
// names exactly (letter case significant). No prefix or substring match is made.
bool isAcceptedCameraDescription(const QString &description, const QStringList &acceptedNames);
bool isAcceptedCamera(const QCameraDevice &device, const QStringList &acceptedNames);

// The discovery step over any device type with equality: for each input in platform order,
// an accepted device already listed in availableDevices (as found on entry) is not added again,
// each listed entry covering one input; other accepted devices are appended.
template<typename Device, typename DescriptionOf>
QList<Device> appendAcceptedDevices(const QList<Device> &inputs,
                                    const QList<Device> &availableDevices,
                                    const QStringList &acceptedNames, DescriptionOf descriptionOf)
{
    QList<Device> result = availableDevices;
    QList<Device> alreadyListed = availableDevices;
    for (const Device &input : inputs) {
        if (!isAcceptedCameraDescription(descriptionOf(input), acceptedNames))
            continue;
        const int listed = alreadyListed.indexOf(input);
        if (listed >= 0)
            alreadyListed.removeAt(listed);
        else
            result.append(input);
    }
    return result;
}

// discoverAvailableCameras: logs "discoverAvailableCameras: <description>" for every input and
// returns availableCameras with the newly found accepted cameras appended.
QList<QCameraDevice> discoverAcceptedCameras(const QList<QCameraDevice> &videoInputs,
                                             const QList<QCameraDevice> &availableCameras,
                                             const QStringList &acceptedNames);

// What changed among the accepted cameras since the previous look: `known` (the accepted
// cameras seen then) is brought up to date from `videoInputs`; `gone` keeps the order they
// were known in, `appeared` the order of the inputs.
struct AcceptedCameraChanges
{
    QList<QCameraDevice> gone;
    QList<QCameraDevice> appeared;
};
AcceptedCameraChanges updateAcceptedCameras(QList<QCameraDevice> &known,
                                            const QList<QCameraDevice> &videoInputs,
                                            const QStringList &acceptedNames);

// The cameras a Record Device "Apply" builds on: of the known cameras those still among the
// video inputs, and the one chosen by its description (the current camera when it matches,
// else the first present), or a null device when none present has it.
struct RecordDeviceCameras
{
    QList<QCameraDevice> present;
    QCameraDevice chosen;
};
RecordDeviceCameras recordDeviceCameras(const QList<QCameraDevice> &known,
                                        const QList<QCameraDevice> &videoInputs,
                                        const QCameraDevice &current,
                                        const QString &chosenDescription);

// An audio input is a microphone of ours when its description contains
// "Tarnovex High Definition Mic" (any letter case) or "Kelvane Digital Mic Camera" (exact case).
bool isMicrophoneDescription(const QString &description);
// Index of the last matching description, or -1.
int chooseMicrophoneIndex(const QStringList &descriptions);

struct MicrophoneChoice
{
    QAudioDevice device; // the last matching input, or the previous device when none matched
    bool matched = false; // false: the set-up gets no audio input
};

// The microphone for a capture-session set-up, from QMediaDevices::audioInputs().
MicrophoneChoice chooseMicrophone(const QList<QAudioDevice> &audioInputs,
                                  const QAudioDevice &previous);
// The monitoring output: the first output, or the previous device when there is none.
QAudioDevice chooseAudioOutput(const QList<QAudioDevice> &audioOutputs,
                               const QAudioDevice &previous);

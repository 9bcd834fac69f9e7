/*
 * Chooses cameras, microphone and audio output from the device lists passed in, and keeps no state
 * of its own. Cameras are admitted by their description and afterwards told apart by device
 * equality, so two units with the same description remain separate entries. The caller owns the
 * list of known cameras: updateAcceptedCameras brings it up to date, and recordDeviceCameras takes
 * such a list to resolve a choice made by description.
 */
#include "cameraselection.h"

#include <QDebug>

QStringList watchDogAcceptedCameraNames()
{
    return {QStringLiteral("Kelvane HD Web Camera"), QStringLiteral("Tarnovex QHD Camera"),
            QStringLiteral("Tarnovex High Definition Mic"),
            QStringLiteral("Tarnovex Full HD Camera"),
            QStringLiteral("USB Widesight Digital Camera")};
}

QStringList mainWindowAcceptedCameraNames()
{
    return {QStringLiteral("Kelvane HD Web Camera"), QStringLiteral("Tarnovex Full HD Camera"),
            QStringLiteral("Tarnovex QHD Camera"), QStringLiteral("Tarnovex High Definition Mic"),
            QStringLiteral("USB Widesight Digital Camera")};
}

bool isAcceptedCameraDescription(const QString &description, const QStringList &acceptedNames)
{
    // The cut matters only for long descriptions: a name of exactly 28 characters also accepts a
    // longer description that starts with it, while a name of 21 characters does not, because the
    // extra text survives the cut. A name longer than 28 characters would match nothing.
    return acceptedNames.contains(description.left(acceptedDescriptionLength), Qt::CaseSensitive);
}

bool isAcceptedCamera(const QCameraDevice &device, const QStringList &acceptedNames)
{
    return isAcceptedCameraDescription(device.description(), acceptedNames);
}

QList<QCameraDevice> discoverAcceptedCameras(const QList<QCameraDevice> &videoInputs,
                                             const QList<QCameraDevice> &availableCameras,
                                             const QStringList &acceptedNames)
{
    return appendAcceptedDevices(
        videoInputs, availableCameras, acceptedNames, [](const QCameraDevice &device) {
            // Called once per input before the acceptance test, so refused cameras are logged too.
            const QString description = device.description();
            qDebug().noquote() << QStringLiteral("discoverAvailableCameras: ") + description;
            return description;
        });
}

AcceptedCameraChanges updateAcceptedCameras(QList<QCameraDevice> &known,
                                            const QList<QCameraDevice> &videoInputs,
                                            const QStringList &acceptedNames)
{
    AcceptedCameraChanges changes;
    // Start with all known cameras as gone and strike out those found again. With A and B known
    // and inputs B and C, gone ends as A, appeared as C, and known as B, C.
    changes.gone = known;
    for (const QCameraDevice &input : videoInputs) {
        if (!isAcceptedCamera(input, acceptedNames))
            continue;
        const int stillThere = changes.gone.indexOf(input);
        if (stillThere >= 0) {
            // Each known entry is struck out once, so a second equal input counts as appeared.
            changes.gone.removeAt(stillThere);
            continue;
        }
        changes.appeared.append(input);
        known.append(input);
    }
    for (const QCameraDevice &device : std::as_const(changes.gone))
        known.removeOne(device);
    return changes;
}

RecordDeviceCameras recordDeviceCameras(const QList<QCameraDevice> &known,
                                        const QList<QCameraDevice> &videoInputs,
                                        const QCameraDevice &current,
                                        const QString &chosenDescription)
{
    RecordDeviceCameras cameras;
    for (const QCameraDevice &device : known) {
        if (videoInputs.contains(device))
            cameras.present.append(device);
    }
    // The current camera is tried first, so that of two present cameras sharing the description
    // the one in use is kept.
    if (cameras.present.contains(current) && current.description() == chosenDescription)
        cameras.chosen = current;
    for (const QCameraDevice &device : std::as_const(cameras.present)) {
        // The null check lets the first match win and protects a choice already made above.
        if (cameras.chosen.isNull() && device.description() == chosenDescription)
            cameras.chosen = device;
    }
    return cameras;
}

bool isMicrophoneDescription(const QString &description)
{
    // Text before or after the name does not matter here, and the 28-character cut used for
    // cameras is not applied.
    return description.contains(QLatin1String("Tarnovex High Definition Mic"), Qt::CaseInsensitive)
        || description.contains(QLatin1String("Kelvane Digital Mic Camera"), Qt::CaseSensitive);
}

int chooseMicrophoneIndex(const QStringList &descriptions)
{
    int chosen = -1;
    for (int i = 0; i < descriptions.size(); ++i) {
        if (isMicrophoneDescription(descriptions.at(i)))
            chosen = i; // a later match replaces an earlier one
    }
    return chosen;
}

MicrophoneChoice chooseMicrophone(const QList<QAudioDevice> &audioInputs,
                                  const QAudioDevice &previous)
{
    QStringList descriptions;
    // One description per input in the same order, so the chosen index is also valid in
    // audioInputs.
    for (const QAudioDevice &input : audioInputs)
        descriptions.append(input.description());
    const int chosen = chooseMicrophoneIndex(descriptions);
    if (chosen < 0)
        return {previous, false};
    return {audioInputs.at(chosen), true};
}

QAudioDevice chooseAudioOutput(const QList<QAudioDevice> &audioOutputs,
                               const QAudioDevice &previous)
{
    return audioOutputs.isEmpty() ? previous : audioOutputs.first();
}

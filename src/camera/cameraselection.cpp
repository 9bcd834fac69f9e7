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
            const QString description = device.description();
            qDebug().noquote() << QStringLiteral("discoverAvailableCameras: ") + description;
            return description;
        });
}

bool isMicrophoneDescription(const QString &description)
{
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

#pragma once

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

// The settings store: the default QSettings of organization "Brenholt", application "Tarnovex".
namespace TarnovexSettings {

inline const QString micVolumeKey = QStringLiteral("controlPanel/micVolume");       // int 0..100
inline const QString micMutedKey = QStringLiteral("controlPanel/micMuted");         // bool
inline const QString doctorNameKey = QStringLiteral("informationPanel/doctorName"); // string
inline const QString hospitalNameKey = QStringLiteral("informationPanel/hospitalName");
inline const QString storageLocationKey = QStringLiteral("filePreviewPanel/storageLocation");
inline const QString sizeLimitKey = QStringLiteral("runTime/sizeLimit"); // GB, 0 = no limit

constexpr int defaultMicVolume = 70;

// The size limits offered, in GB, in the order of the "File Size" menu; 0 is "no limit".
inline constexpr int sizeLimitChoices[] = {1, 2, 3, 4, 5, 10, 0};

// Index into sizeLimitChoices of the action a stored value selects; values outside the
// offered set select 2 GB.
int sizeLimitChoiceIndex(int storedGigabytes);

// Size limit in bytes for a limit in GB (0 stays 0, no limit).
constexpr qint64 sizeLimitBytesFor(int gigabytes)
{
    return qint64(gigabytes) * 1024 * 1024 * 1024;
}

// The free-space label: available * 100 / total, truncated, as "N%".
// QStorageInfo reports -1 for both on an invalid volume, which gives "100%".
QString freeSpaceText(qint64 bytesAvailable, qint64 bytesTotal);

} // namespace TarnovexSettings

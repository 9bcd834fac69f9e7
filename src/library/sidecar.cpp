#include "sidecar.h"

#include <QFile>
#include <QSettings>

namespace {
const QString group = QStringLiteral("Tarnovex");
const QString filenameKey = QStringLiteral("Filename");
const QString doctorKey = QStringLiteral("Doctor");
const QString patientKey = QStringLiteral("Patient");
const QString hospitalKey = QStringLiteral("Hospital");
const QString commentKey = QStringLiteral("Comment");
} // namespace

QString sidecarPathFor(const QString &mediaPath)
{
    if (mediaPath.endsWith(QLatin1String(".mp4")) || mediaPath.endsWith(QLatin1String(".mov")))
        return mediaPath.chopped(4) + QStringLiteral(".ini");
    return mediaPath + QStringLiteral(".ini");
}

bool writeSidecar(const QString &mediaPath, const SidecarValues &values)
{
    QSettings sidecar(sidecarPathFor(mediaPath), QSettings::IniFormat);
    sidecar.beginGroup(group);
    sidecar.setValue(filenameKey, values.fileName);
    sidecar.setValue(doctorKey, values.doctor);
    sidecar.setValue(patientKey, values.patient);
    sidecar.setValue(hospitalKey, values.hospital);
    sidecar.setValue(commentKey, values.comment);
    sidecar.endGroup();
    sidecar.sync();
    return sidecar.status() == QSettings::NoError;
}

SidecarValues readSidecar(const QString &mediaPath)
{
    QSettings sidecar(sidecarPathFor(mediaPath), QSettings::IniFormat);
    sidecar.beginGroup(group);
    SidecarValues values;
    values.fileName = sidecar.value(filenameKey).toString();
    values.doctor = sidecar.value(doctorKey).toString();
    values.patient = sidecar.value(patientKey).toString();
    values.hospital = sidecar.value(hospitalKey).toString();
    values.comment = sidecar.value(commentKey).toString();
    sidecar.endGroup();
    return values;
}

bool removeSidecar(const QString &mediaPath)
{
    const QString path = sidecarPathFor(mediaPath);
    QFile::remove(path);
    return !QFile::exists(path);
}

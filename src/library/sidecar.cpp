#include "sidecar.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryFile>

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

bool writeSidecar(const QString &mediaPath, const SidecarValues &values, QString *error)
{
    const auto fail = [error](const QString &cause) {
        if (error)
            *error = cause;
        return false;
    };
    // QSettings keeps what it could not write in a per-process cache, where later readers of
    // the same file would find it as if it were stored (and a later sync would store it after
    // all). So the INI text is made in a scratch file and then put in place in one step.
    const QString path = sidecarPathFor(mediaPath);
    QTemporaryFile scratch(QDir::temp().filePath(QStringLiteral("tarnovex-sidecar-XXXXXX.ini")));
    if (!scratch.open())
        return fail(scratch.errorString());
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly))
        scratch.write(existing.readAll()); // keys of others stay as they were
    scratch.close();
    {
        QSettings sidecar(scratch.fileName(), QSettings::IniFormat);
        sidecar.beginGroup(group);
        sidecar.setValue(filenameKey, values.fileName);
        sidecar.setValue(doctorKey, values.doctor);
        sidecar.setValue(patientKey, values.patient);
        sidecar.setValue(hospitalKey, values.hospital);
        sidecar.setValue(commentKey, values.comment);
        sidecar.endGroup();
        sidecar.sync();
        if (sidecar.status() != QSettings::NoError)
            return fail(QObject::tr("The information could not be put into INI form."));
    }
    // QSettings replaced the scratch file: read it by name.
    QFile written(scratch.fileName());
    if (!written.open(QIODevice::ReadOnly))
        return fail(written.errorString());
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly) || target.write(written.readAll()) < 0
        || !target.commit())
        return fail(target.errorString());
    return true;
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

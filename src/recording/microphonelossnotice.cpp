/*
 * Words the notices about a recording's microphone and passes them to showRecordingNotice under
 * separate names for lost and absent. It also gives access to two running counts, which are 0 on
 * Windows.
 */
#include "microphonelossnotice.h"

#include "recordingnotice.h"

#ifndef Q_OS_WIN
#include "keepmicrophone.h"
#include "microphonesourceguard.h"
#endif

#include <QObject>

namespace MicrophoneLossNotice {

quint64 lostSoFar()
{
#ifdef Q_OS_WIN
    return 0;
#else
    // A total for the whole process: if it reads 2 before a recording and 3 after, one stream was
    // lost in between.
    return RecordingElements::microphonesLost();
#endif
}

quint64 keptStreamsSoFar()
{
#ifdef Q_OS_WIN
    return 0;
#else
    return tarnovexKeptRecordStreams();
#endif
}

QString lostText(const QString &description, bool recording)
{
    // An empty description gives "The microphone was disconnected", while "USB Mic" gives the same
    // sentence with that name in quotes.
    const QString name = description.isEmpty()
        ? QObject::tr("The microphone")
        : QObject::tr("The microphone \"%1\"").arg(description);
    if (recording) {
        return QObject::tr("%1 was disconnected. The recording goes on with its picture; its sound "
                           "is silent from now on. Connect the microphone again for the next "
                           "recording.")
            .arg(name);
    }
    return QObject::tr("%1 was disconnected. Recordings have no sound until a microphone is "
                       "connected.")
        .arg(name);
}

QString absentText()
{
    return QObject::tr("No microphone is connected: this recording has picture only, no sound.");
}

void showLost(QWidget *window, const QString &description, bool recording)
{
    showRecordingNotice(window, lostName, lostText(description, recording));
}

void showAbsent(QWidget *window)
{
    showRecordingNotice(window, absentName, absentText());
}

} // namespace MicrophoneLossNotice

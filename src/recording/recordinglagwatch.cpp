/*
 * Compares the process-wide count of dropped pictures with the count noted by start(), so drops
 * from earlier recordings do not raise a notice again.
 */
#include "recordinglagwatch.h"

#include "recordinginputqueue.h"
#include "recordingnotice.h"

#include <QObject>
#include <QString>

namespace {
quint64 droppedSoFar()
{
#ifdef Q_OS_WIN
    // Nothing is counted on Windows, so newlyLagging() stays false there.
    return 0;
#else
    return RecordingElements::picturesDropped();
#endif
}
} // namespace

quint64 RecordingLagWatch::picturesLeftOut()
{
    return droppedSoFar();
}

void RecordingLagWatch::start()
{
    droppedAtStart = droppedSoFar();
    told = false;
}

bool RecordingLagWatch::newlyLagging()
{
    // With 12 dropped at start(), a count of 12 gives false and 13 gives true, once.
    if (told || droppedSoFar() <= droppedAtStart)
        return false;
    told = true;
    return true;
}

void RecordingLagWatch::showNotice(QWidget *window)
{
    showRecordingNotice(
        window, QStringLiteral("RecordingLagNotice"),
        QObject::tr("This PC cannot keep up with the camera: some pictures are left out of the "
                    "recording. The movie keeps its full length and all of its sound; close "
                    "other programs or choose a smaller resolution."));
}

/*
 * Adds a file's length to a carried time and formats the sum.
 */
#include "recordtime.h"

RecordTime RecordTime::plusFile(qint64 durationMs) const
{
    // Carried 0:59:50 plus 15900 ms: 65 s and 60 min, so 1:00:05; the 900 ms are dropped.
    const qint64 totalSeconds = durationMs / 1000 + seconds;
    const qint64 totalMinutes = totalSeconds / 60 + minutes;
    RecordTime t;
    t.seconds = int(totalSeconds % 60);
    t.minutes = int(totalMinutes % 60);
    t.hours = int(hours + totalMinutes / 60);
    return t;
}

QString RecordTime::text() const
{
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

#pragma once

#include <QString>
#include <QtGlobal>

// The running time of a recording as the record-time indicator shows it.
struct RecordTime
{
    int hours = 0;
    int minutes = 0;
    int seconds = 0;

    // The time after `durationMs` of the current file, on top of this carried time (the
    // finished files of a split recording).
    RecordTime plusFile(qint64 durationMs) const;
    // "hh:mm:ss", each at least two digits.
    QString text() const;
};

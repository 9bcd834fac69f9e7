#pragma once

#include <QString>
#include <QtGlobal>

class QWidget;

// What the window tells the user about the microphone of a recording: that it was lost while
// the recording ran (it goes on, silent from then on), or that a recording starts without one.
namespace MicrophoneLossNotice {

inline const QString lostName = QStringLiteral("MicrophoneLostNotice");
inline const QString absentName = QStringLiteral("NoMicrophoneNotice");

// Microphone streams of recordings that failed so far in this process (0 on Windows).
quint64 lostSoFar();
// Record streams kept on their microphone so far (0 on Windows): PulseAudio does not move them.
quint64 keptStreamsSoFar();

// `description`: the lost microphone; `recording`: a recording ran when it went.
QString lostText(const QString &description, bool recording);
QString absentText();

// Shown without taking the focus (the stop key keeps working).
void showLost(QWidget *window, const QString &description, bool recording);
void showAbsent(QWidget *window);

} // namespace MicrophoneLossNotice

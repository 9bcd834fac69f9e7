#pragma once

// Watches the GUI thread for blocking calls: every stretch between two waits of its GLib event
// loop (the poll where an idle thread sleeps) is measured by the thread's own clocks, and the
// time it spent neither running nor waiting for a CPU is what it was blocked (a lock, a
// condition, a sleep, a disk). A busy machine adds run-queue waits, which are left out, so the
// figure is the program's own and the same on a loaded machine. Also keeps Qt's warning that a
// video surface could not start because the main thread was blocked.
//
// TARNOVEX_STALL_DUMP=<ms> in the environment: every thread's stack (gdb) once a stretch has run
// that long, appended to TARNOVEX_STALL_DUMP_FILE (stall-dump.txt by default), to find what the
// GUI thread waits in (gdb stops the process: that stretch then counts as blocked).
//
// Wait with waitFor() while watching: QTest::qWait and the QTRY macros sleep between their
// event-processing rounds, outside the poll, which would count as blocked.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace GuiStallWatch {

struct Stall
{
    qint64 atMs = 0; // since start()
    qint64 blockedMs = 0; // off the CPU without waiting for one
    qint64 cpuMs = 0; // on the CPU
    QString note; // the mark() in effect
};

// Empty when the kernel gives the thread's run-queue wait (/proc/thread-self/schedstat), else
// what is missing.
QString unsupportedReason();

// Starts watching the calling (GUI) thread; clears what was seen.
void start();
void stop();
// Names what the program does from now on, for the report (a plug, a pull, ...).
void mark(const QString &note);

// The longest blocked stretch since start().
Stall longest();
// The system calls the GUI thread was seen sleeping in during the longest blocked stretch,
// sampled every millisecond ("syscall 202 (31 ms)": futex, a lock or a condition).
QString longestWaitedIn();
// Stretches blocked longer than `ms`, and Qt's "main thread blocked" warnings.
QList<Stall> stallsOver(qint64 ms);
QStringList blockedSurfaceWarnings();
// One line per stall over `ms` and per warning, for a failure message.
QString report(qint64 ms);

// Runs the event loop (sleeping in its poll) until `done` is true or `timeoutMs` passed.
bool waitFor(const std::function<bool()> &done, int timeoutMs);

} // namespace GuiStallWatch

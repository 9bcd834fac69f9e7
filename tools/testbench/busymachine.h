#pragma once

// A busy PC for tests: processes that spin on the CPUs the program under test runs on, as other
// programs on a loaded machine do, so that a recording falls behind the camera with the
// program's own encoder settings. See README.md beside this file ("Busy machine").

#include <QList>
#include <QString>

namespace TestBench {

class BusyMachine
{
public:
    // Narrows this process (every thread, and so every thread made later) to `cores` of the
    // CPUs it may run on (the last ones of its set; 0 or more than it has = all of them) and
    // starts `hogsPerCore` spinning processes for each of those CPUs, pinned to the same set,
    // at this process's priority (0: none, the program is only pinned). They end with this
    // object, or with this process (with the thread that made this object).
    explicit BusyMachine(int cores = 2, int hogsPerCore = 2);
    ~BusyMachine();
    BusyMachine(const BusyMachine &) = delete;
    BusyMachine &operator=(const BusyMachine &) = delete;

    // The process is pinned and the hogs run on its CPUs; otherwise whyNot() says what was
    // missing (no CPU affinity in this kernel or container, fork refused), for the test to skip
    // with.
    bool running() const { return ready; }
    QString whyNot() const { return why; }
    QList<int> cpus() const { return chosen; } // the CPUs shared with the hogs
    QList<qint64> hogPids() const { return hogs; }

    // The CPUs a thread of this process (or, with a process id, that process) may run on.
    static QList<int> allowedCpus(qint64 pid = 0);

private:
    void stop();

    QList<int> original; // this process's CPUs before
    QList<int> chosen;
    QList<qint64> hogs;
    QString why;
    bool ready = false;
};

} // namespace TestBench

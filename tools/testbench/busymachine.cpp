/*
 * Makes a process compete for its CPUs. The constructor records the CPUs the process may use,
 * narrows its threads to the tail of that list, then forks children that inherit the narrowed set
 * and spin. Only when every fork has succeeded does the object count as running. stop() undoes
 * this in reverse: it kills and reaps the children, then widens the threads to the recorded set.
 */
#include "busymachine.h"

#include <QDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestBench {

namespace {

cpu_set_t toSet(const QList<int> &cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(cpu, &set);
    return set;
}

// Every thread of this process; threads made later inherit their maker's set.
bool pinProcess(const QList<int> &cpus, QString *why)
{
    const cpu_set_t set = toSet(cpus);
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs);
    bool any = false;
    for (const QString &task : tasks) {
        bool ok = false;
        const pid_t tid = pid_t(task.toInt(&ok));
        // The entries "." and ".." are no numbers and are skipped here.
        if (!ok)
            continue;
        // A thread that ended meanwhile is no failure.
        if (sched_setaffinity(tid, sizeof set, &set) == 0)
            any = true;
        else if (errno != ESRCH && why)
            *why = QStringLiteral("sched_setaffinity: %1")
                       .arg(QString::fromLocal8Bit(strerror(errno)));
    }
    return any && (!why || why->isEmpty());
}

} // namespace

QList<int> BusyMachine::allowedCpus(qint64 pid)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    QList<int> cpus;
    if (sched_getaffinity(pid_t(pid), sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus << cpu;
    }
    return cpus;
}

BusyMachine::BusyMachine(int cores, int hogsPerCore)
{
    original = allowedCpus();
    if (original.isEmpty()) {
        why = QStringLiteral("no CPU affinity here (sched_getaffinity: %1)")
                  .arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    // With CPUs 0 to 7 and cores 2, mid(6) leaves 6 and 7. If nothing is narrowed, no thread is
    // pinned at all.
    chosen
        = cores > 0 && cores < original.size() ? original.mid(original.size() - cores) : original;
    if (chosen != original && !pinProcess(chosen, &why)) {
        pinProcess(original, nullptr);
        chosen.clear();
        return;
    }
    const pid_t parent = getpid();
    const int count = int(chosen.size()) * qMax(0, hogsPerCore);
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls from here: the parent has other threads.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // A parent that died before prctl() took effect would never trigger the death signal,
            // so the child compares its parent's pid and leaves.
            if (getppid() != parent)
                _exit(0);
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (pid < 0) {
            why = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            stop();
            return;
        }
        hogs << pid;
    }
    ready = true;
}

BusyMachine::~BusyMachine()
{
    stop();
}

void BusyMachine::stop()
{
    for (qint64 pid : std::as_const(hogs))
        kill(pid_t(pid), SIGKILL);
    for (qint64 pid : std::as_const(hogs))
        waitpid(pid_t(pid), nullptr, 0);
    // Emptied because the destructor calls stop() again after a failed fork, and reaped pids may
    // belong to other processes by then.
    hogs.clear();
    ready = false;
    if (!original.isEmpty() && chosen != original)
        pinProcess(original, nullptr);
}

} // namespace TestBench

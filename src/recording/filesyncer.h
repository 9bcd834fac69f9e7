#pragma once

#include <QString>

#include <memory>

// Puts what a recording has written on the disk from a thread of its own, so that a slow
// disk never holds up the streaming thread that writes: at most one sync a period while data
// comes in, and one on request at the end of the file.
class FileSyncer
{
public:
    explicit FileSyncer(const QString &path, int periodMs = 1000);
    ~FileSyncer(); // does not wait for a sync that is running
    FileSyncer(const FileSyncer &) = delete;
    FileSyncer &operator=(const FileSyncer &) = delete;

    QString path() const;
    // Data has reached the kernel (or is about to): it is synced within the period.
    void noteWritten();
    // Syncs everything noted so far, now; waits at most `timeoutMs`. True when it is on the
    // disk.
    bool syncNow(int timeoutMs);
    // How long the sync that is running has been at it (ms), 0 when none is.
    qint64 pendingMs() const;
    // A sync failed (the disk reported an error); the file may not be on the disk.
    bool failed() const;

    struct State;

private:
    std::shared_ptr<State> state;
};

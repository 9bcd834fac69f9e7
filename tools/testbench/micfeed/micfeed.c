/*
 * tarnovex-micfeed: keeps a PulseAudio pipe source running like a real microphone.
 *
 * Writes s16le samples into the source's FIFO at the real-time rate, in 10 ms steps. Samples
 * appended to the queue file (by tests) are sent in order; whenever the queue has nothing, the
 * step is filled with silence, or with a sine tone when --tone is given. The server reads the
 * FIFO only while something records from the source; meanwhile the FIFO (kept at one page) is
 * full and the steps are dropped, as a microphone's samples are when nobody listens, but queued
 * samples stay queued. Exits when the FIFO has no reader any more (the source was unloaded or
 * the server is gone) and, with --watch-parent, when the process that started it dies.
 *
 * --watch-parent is for a feeder whose parent lives as long as the microphone (the runner).
 * A detached feeder (QProcess::startDetached) must not use it: its parent is a short-lived
 * intermediate process, and whether that one is gone before the feeder looks at its parent is
 * a race; when it is not, the feeder dies with it and the microphone never delivers.
 *
 *   tarnovex-micfeed --fifo PATH --queue PATH [--rate 48000] [--channels 1]
 *                    [--tone HZ] [--amplitude 0..32767] [--watch-parent]
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#define STEP_NS 10000000LL /* 10 ms */
#define NS_PER_S 1000000000LL

static int64_t now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * NS_PER_S + ts.tv_nsec;
}

static int write_all(int fd, const void *data, size_t size)
{
    const char *p = data;
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        p += n;
        size -= (size_t)n;
    }
    return 0;
}

static void usage(void)
{
    fprintf(stderr,
            "usage: tarnovex-micfeed --fifo PATH --queue PATH [--rate HZ] [--channels N]"
            " [--tone HZ] [--amplitude A] [--watch-parent]\n");
    exit(2);
}

int main(int argc, char **argv)
{
    const char *fifo_path = NULL, *queue_path = NULL;
    long rate = 48000, channels = 1, amplitude = 3000;
    double tone = 0;
    int watch_parent = 0;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (strcmp(arg, "--watch-parent") == 0) {
            watch_parent = 1;
            continue;
        }
        const char *value = i + 1 < argc ? argv[i + 1] : NULL;
        if (!value)
            usage();
        if (strcmp(arg, "--fifo") == 0)
            fifo_path = value;
        else if (strcmp(arg, "--queue") == 0)
            queue_path = value;
        else if (strcmp(arg, "--rate") == 0)
            rate = strtol(value, NULL, 10);
        else if (strcmp(arg, "--channels") == 0)
            channels = strtol(value, NULL, 10);
        else if (strcmp(arg, "--tone") == 0)
            tone = strtod(value, NULL);
        else if (strcmp(arg, "--amplitude") == 0)
            amplitude = strtol(value, NULL, 10);
        else
            usage();
        ++i;
    }
    if (!fifo_path || !queue_path || rate <= 0 || channels <= 0 || channels > 8 || amplitude < 0
        || amplitude > 32767)
        usage();

    if (watch_parent) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0;
    }
    signal(SIGPIPE, SIG_IGN);

    /* The server may still be loading the source: wait up to 5 s for the reader. */
    int out = -1;
    for (int attempt = 0; attempt < 500; ++attempt) {
        out = open(fifo_path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (out >= 0 || (errno != ENXIO && errno != ENOENT))
            break;
        usleep(10000);
    }
    if (out < 0) {
        fprintf(stderr, "tarnovex-micfeed: %s: %s\n", fifo_path, strerror(errno));
        return 1;
    }
    /* Small, so that a recording that starts gets at most a few ms of old samples. */
    fcntl(out, F_SETPIPE_SZ, 4096);
    const int pipe_size = fcntl(out, F_GETPIPE_SZ);

    int queue = open(queue_path, O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (queue < 0) {
        fprintf(stderr, "tarnovex-micfeed: %s: %s\n", queue_path, strerror(errno));
        return 1;
    }

    const size_t frame_bytes = 2 * (size_t)channels;
    const size_t max_frames = (size_t)rate / 5; /* never catch up more than 200 ms at once */
    int16_t *buffer = malloc(max_frames * frame_bytes);
    if (!buffer)
        return 1;

    const int64_t start = now_ns();
    int64_t produced = 0; /* frames */
    uint64_t phase = 0; /* frames of tone written */
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);

    for (;;) {
        next.tv_nsec += STEP_NS;
        if (next.tv_nsec >= NS_PER_S) {
            next.tv_nsec -= NS_PER_S;
            ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL) == EINTR)
            ;

        int64_t due = (now_ns() - start) * rate / NS_PER_S - produced;
        if (due <= 0)
            continue;
        if ((size_t)due > max_frames) {
            produced += due - (int64_t)max_frames; /* dropped, as a real device overruns */
            due = (int64_t)max_frames;
        }
        /* Only what fits: the rest of this step is dropped (nobody is reading). */
        int used = 0;
        if (ioctl(out, FIONREAD, &used) != 0)
            used = 0;
        const int64_t room = (pipe_size - used) / (int64_t)frame_bytes;
        if (room < due) {
            produced += due - (room > 0 ? room : 0);
            due = room;
        }
        if (due <= 0)
            continue;

        /* Queued samples first, whole frames only; a partial frame stays for the next step. */
        size_t want = (size_t)due * frame_bytes;
        size_t got = 0;
        while (got < want) {
            ssize_t n = read(queue, (char *)buffer + got, want - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += (size_t)n;
        }
        size_t partial = got % frame_bytes;
        if (partial) {
            lseek(queue, -(off_t)partial, SEEK_CUR);
            got -= partial;
        }

        size_t first_free = got / frame_bytes;
        for (size_t f = first_free; f < (size_t)due; ++f, ++phase) {
            int16_t v = 0;
            if (tone > 0)
                v = (int16_t)lrint(amplitude * sin(2.0 * M_PI * tone * (double)phase / rate));
            for (long c = 0; c < channels; ++c)
                buffer[f * channels + c] = v;
        }

        if (write_all(out, buffer, (size_t)due * frame_bytes) != 0) {
            if (errno == EPIPE)
                return 0;
            if (errno == EAGAIN)
                continue; /* cannot happen with one writer: room was checked */
            fprintf(stderr, "tarnovex-micfeed: %s: %s\n", fifo_path, strerror(errno));
            return 1;
        }
        produced += due;
    }
}

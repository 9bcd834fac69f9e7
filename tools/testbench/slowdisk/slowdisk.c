/* A slow disk for the files under one folder, as an LD_PRELOAD library: each fsync or
 * fdatasync (and, if asked, each write call) on such a file waits before it goes on; other
 * files (the GStreamer registry, settings, the display) are not touched. It can also log each
 * of those calls with its times, so that a test sees what reached the disk when.
 *
 *   TARNOVEX_SLOWDISK_DIR       absolute folder whose files are slowed (required)
 *   TARNOVEX_SLOWDISK_SYNC_MS   wait before each fsync / fdatasync, ms (default 0)
 *   TARNOVEX_SLOWDISK_WRITE_MS  wait before each write, writev, pwrite, pwritev, ms (default 0)
 *   TARNOVEX_SLOWDISK_WHILE     a file: calls are slowed only while it exists (a disk that
 *                               becomes slow, a USB stick whose cache has filled); unset:
 *                               always
 *   TARNOVEX_SLOWDISK_LOG       file that gets one line a call:
 *                               "<start ns> <end ns> write|sync <thread name> <path>"
 *                               (CLOCK_MONOTONIC; spaces in the name become "_")
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

static ssize_t (*real_write)(int, const void *, size_t);
static ssize_t (*real_writev)(int, const struct iovec *, int);
static ssize_t (*real_pwrite)(int, const void *, size_t, off_t);
static ssize_t (*real_pwrite64)(int, const void *, size_t, off64_t);
static ssize_t (*real_pwritev)(int, const struct iovec *, int, off_t);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);

static char folder[4096];
static size_t folder_length;
static char switch_file[4096]; /* empty: always slow */
static long sync_ms, write_ms;
static int log_fd = -1;

static long env_ms(const char *name)
{
    const char *value = getenv(name);
    return value ? strtol(value, NULL, 10) : 0;
}

__attribute__((constructor)) static void slowdisk_init(void)
{
    real_write = dlsym(RTLD_NEXT, "write");
    real_writev = dlsym(RTLD_NEXT, "writev");
    real_pwrite = dlsym(RTLD_NEXT, "pwrite");
    real_pwrite64 = dlsym(RTLD_NEXT, "pwrite64");
    real_pwritev = dlsym(RTLD_NEXT, "pwritev");
    real_fsync = dlsym(RTLD_NEXT, "fsync");
    real_fdatasync = dlsym(RTLD_NEXT, "fdatasync");
    const char *dir = getenv("TARNOVEX_SLOWDISK_DIR");
    if (dir && dir[0] == '/' && strlen(dir) + 2 < sizeof folder) {
        strcpy(folder, dir);
        folder_length = strlen(folder);
        while (folder_length > 1 && folder[folder_length - 1] == '/')
            folder[--folder_length] = '\0';
        folder[folder_length++] = '/';
        folder[folder_length] = '\0';
    }
    const char *when = getenv("TARNOVEX_SLOWDISK_WHILE");
    if (when && strlen(when) < sizeof switch_file)
        strcpy(switch_file, when);
    sync_ms = env_ms("TARNOVEX_SLOWDISK_SYNC_MS");
    write_ms = env_ms("TARNOVEX_SLOWDISK_WRITE_MS");
    const char *log = getenv("TARNOVEX_SLOWDISK_LOG");
    if (log && log[0])
        log_fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

/* The file behind `fd` when it lies in the folder; fills `path`. */
static int slowed(int fd, char *path, size_t size)
{
    if (!folder_length || fd < 0)
        return 0;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return strncmp(path, folder, folder_length) == 0
        && (!switch_file[0] || access(switch_file, F_OK) == 0);
}

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void wait_ms(long ms)
{
    if (ms <= 0)
        return;
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) { }
}

static void note(long long start, const char *what, const char *path)
{
    if (log_fd < 0)
        return;
    char thread[17] = {0};
    prctl(PR_GET_NAME, thread, 0, 0, 0);
    for (char *c = thread; *c; ++c) {
        if (*c == ' ')
            *c = '_';
    }
    char line[4096 + 128];
    const int n = snprintf(line, sizeof line, "%lld %lld %s %s %s\n", start, now_ns(), what,
                           thread[0] ? thread : "-", path);
    if (n > 0 && (size_t)n < sizeof line)
        real_write(log_fd, line, (size_t)n); /* one write: whole lines from any thread */
}

#define SLOWED_CALL(fd, delay, what, call)                                                         \
    do {                                                                                           \
        char path[4096];                                                                           \
        if (!slowed(fd, path, sizeof path))                                                        \
            return call;                                                                           \
        const int saved = errno;                                                                   \
        const long long start = now_ns();                                                          \
        wait_ms(delay);                                                                            \
        errno = saved;                                                                             \
        __typeof__(call) result = call;                                                            \
        const int error = errno;                                                                   \
        note(start, what, path);                                                                   \
        errno = error;                                                                             \
        return result;                                                                             \
    } while (0)

ssize_t write(int fd, const void *data, size_t size)
{
    SLOWED_CALL(fd, write_ms, "write", real_write(fd, data, size));
}

ssize_t writev(int fd, const struct iovec *iov, int count)
{
    SLOWED_CALL(fd, write_ms, "write", real_writev(fd, iov, count));
}

ssize_t pwrite(int fd, const void *data, size_t size, off_t offset)
{
    SLOWED_CALL(fd, write_ms, "write", real_pwrite(fd, data, size, offset));
}

ssize_t pwrite64(int fd, const void *data, size_t size, off64_t offset)
{
    SLOWED_CALL(fd, write_ms, "write", real_pwrite64(fd, data, size, offset));
}

ssize_t pwritev(int fd, const struct iovec *iov, int count, off_t offset)
{
    SLOWED_CALL(fd, write_ms, "write", real_pwritev(fd, iov, count, offset));
}

int fsync(int fd)
{
    SLOWED_CALL(fd, sync_ms, "sync", real_fsync(fd));
}

int fdatasync(int fd)
{
    SLOWED_CALL(fd, sync_ms, "sync", real_fdatasync(fd));
}

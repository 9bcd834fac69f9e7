/*
 * tarnovex-micfeed: the sound that reaches a bench microphone.
 *
 * A bench microphone is a null sink (its clock is the device's clock) whose monitor is remapped
 * as the microphone's source. The feeder is a playback stream into that sink: the sink takes
 * samples at the real-time rate whether or not anything records from the source, and whatever
 * nobody records in time is gone, as with a real microphone. Each request of the server is
 * filled with the samples appended to the queue file (by tests), in order, and the rest with
 * silence, or with a sine tone when --tone is given.
 *
 * With --log, the feeder tells when its samples reached the microphone, in lines of text:
 *   Q QUEUE_FRAME COUNT DEVICE_FRAME   COUNT queued frames from QUEUE_FRAME on were written as
 *                                      the device's frames from DEVICE_FRAME on
 *   T DEVICE_FRAME NS                  the device captured DEVICE_FRAME at NS (CLOCK_MONOTONIC),
 *                                      about every 100 ms
 *   U NS                               the feeder was late and the device ran dry (underflow)
 *   R NS                               the device's clock runs (once, when the stream starts)
 * Device frames count from the feeder's first frame; queue frames from the queue's start.
 *
 * Exits when its sink goes (the stream is not moved elsewhere) or the server goes and, with
 * --watch-parent, when the process that started it dies.
 *
 * --watch-parent is for a feeder whose parent lives as long as the microphone (the runner).
 * A detached feeder (QProcess::startDetached) must not use it: its parent is a short-lived
 * intermediate process, and whether that one is gone before the feeder looks at its parent is
 * a race; when it is not, the feeder dies with it and the microphone never delivers.
 *
 *   tarnovex-micfeed --sink NAME --queue PATH [--log PATH] [--rate 48000] [--channels 1]
 *                    [--tone HZ] [--amplitude 0..32767] [--watch-parent]
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <math.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <pulse/pulseaudio.h>

#define NS_PER_S 1000000000LL
#define TARGET_MS 80 /* what the server keeps queued of the stream: slack for a busy machine */
#define REQUEST_MS 10 /* the server asks for at least this much at a time */
#define MARK_USEC 100000 /* a T line this often */

struct feeder
{
    const char *sink;
    int queue;
    FILE *log;
    long rate;
    long channels;
    long amplitude;
    double tone;
    uint64_t tone_phase; /* frames of tone written */
    int64_t queue_frame; /* next frame of the queue */
    int64_t device_frame; /* next frame the stream writes */
    size_t frame_bytes;
    int16_t *buffer;
    size_t buffer_frames;
    pa_mainloop *loop;
    pa_context *context;
    pa_stream *stream;
    pa_time_event *mark;
};

static int64_t now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * NS_PER_S + ts.tv_nsec;
}

static void log_line(struct feeder *f, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
static void log_line(struct feeder *f, const char *format, ...)
{
    if (!f->log)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(f->log, format, args);
    va_end(args);
    fflush(f->log); /* readers poll the file: whole lines only */
}

/* Queued frames first (whole frames only: a partial one stays for the next request). */
static size_t take_queued(struct feeder *f, size_t frames)
{
    const size_t want = frames * f->frame_bytes;
    size_t got = 0;
    while (got < want) {
        ssize_t n = read(f->queue, (char *)f->buffer + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    const size_t partial = got % f->frame_bytes;
    if (partial)
        lseek(f->queue, -(off_t)partial, SEEK_CUR);
    return got / f->frame_bytes;
}

static void fill(struct feeder *f, size_t from, size_t frames)
{
    for (size_t i = from; i < frames; ++i, ++f->tone_phase) {
        int16_t v = 0;
        if (f->tone > 0)
            v = (int16_t)lrint(
                (double)f->amplitude
                * sin(2.0 * M_PI * f->tone * (double)f->tone_phase / (double)f->rate));
        for (long c = 0; c < f->channels; ++c)
            f->buffer[i * (size_t)f->channels + (size_t)c] = v;
    }
}

static void on_write(pa_stream *stream, size_t bytes, void *data)
{
    struct feeder *f = data;
    size_t frames = bytes / f->frame_bytes;
    while (frames > 0) {
        const size_t step = frames < f->buffer_frames ? frames : f->buffer_frames;
        const size_t queued = take_queued(f, step);
        if (queued > 0) {
            log_line(f, "Q %" PRId64 " %zu %" PRId64 "\n", f->queue_frame, queued, f->device_frame);
            f->queue_frame += (int64_t)queued;
        }
        fill(f, queued, step);
        if (pa_stream_write(stream, f->buffer, step * f->frame_bytes, NULL, 0, PA_SEEK_RELATIVE)
            < 0) {
            fprintf(stderr, "tarnovex-micfeed: %s\n", pa_strerror(pa_context_errno(f->context)));
            pa_mainloop_quit(f->loop, 1);
            return;
        }
        f->device_frame += (int64_t)step;
        frames -= step;
    }
}

static void on_underflow(pa_stream *stream, void *data)
{
    (void)stream;
    struct feeder *f = data;
    log_line(f, "U %" PRId64 "\n", now_ns());
}

/* The frame the device is capturing now: what the sink has taken of the stream (the monitor
 * gets a sample when the sink takes it, a sink latency before the sink would "play" it). */
static void on_mark(pa_mainloop_api *api, pa_time_event *event, const struct timeval *tv,
                    void *data)
{
    (void)api;
    (void)tv;
    (void)event;
    struct feeder *f = data;
    pa_usec_t played = 0;
    const pa_timing_info *timing = pa_stream_get_timing_info(f->stream);
    if (timing && pa_stream_get_time(f->stream, &played) == 0) {
        const pa_usec_t taken = played + timing->sink_usec;
        log_line(f, "T %" PRId64 " %" PRId64 "\n", (int64_t)(taken * (uint64_t)f->rate / 1000000),
                 now_ns());
    }
    pa_context_rttime_restart(f->context, f->mark, pa_rtclock_now() + MARK_USEC);
}

static void on_resumed(pa_context *context, int success, void *data)
{
    struct feeder *f = data;
    if (!success)
        fprintf(stderr, "tarnovex-micfeed: %s: %s\n", f->sink,
                pa_strerror(pa_context_errno(context)));
    log_line(f, "R %" PRId64 "\n", now_ns());
    if (f->log && !f->mark)
        f->mark = pa_context_rttime_new(f->context, pa_rtclock_now() + MARK_USEC, on_mark, f);
}

static void on_suspended(pa_context *context, int success, void *data)
{
    struct feeder *f = data;
    (void)success;
    pa_operation *o = pa_context_suspend_sink_by_name(context, f->sink, 0, on_resumed, f);
    if (o)
        pa_operation_unref(o);
}

static void on_stream_state(pa_stream *stream, void *data)
{
    struct feeder *f = data;
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY: {
        /* A null sink with no stream renders as far ahead as it may (2 s) as soon as it is
         * loaded, and takes nothing of a new stream until real time has caught up. Suspending
         * and resuming it restarts its clock at once, now at this stream's latency. */
        pa_operation *o = pa_context_suspend_sink_by_name(f->context, f->sink, 1, on_suspended, f);
        if (o)
            pa_operation_unref(o);
        break;
    }
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        /* the sink was unloaded (the microphone was pulled out) or the server is gone */
        pa_mainloop_quit(f->loop, 0);
        break;
    default:
        break;
    }
}

static void on_context_state(pa_context *context, void *data)
{
    struct feeder *f = data;
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        const pa_sample_spec format = {PA_SAMPLE_S16LE, (uint32_t)f->rate, (uint8_t)f->channels};
        pa_channel_map map;
        pa_channel_map_init_extend(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);
        f->stream = pa_stream_new(context, "tarnovex-micfeed", &format, &map);
        if (!f->stream) {
            pa_mainloop_quit(f->loop, 1);
            return;
        }
        pa_stream_set_state_callback(f->stream, on_stream_state, f);
        pa_stream_set_write_callback(f->stream, on_write, f);
        pa_stream_set_underflow_callback(f->stream, on_underflow, f);
        pa_buffer_attr attr;
        attr.maxlength = (uint32_t)-1;
        attr.tlength = (uint32_t)pa_usec_to_bytes(TARGET_MS * 1000, &format);
        attr.prebuf = (uint32_t)-1;
        attr.minreq = (uint32_t)pa_usec_to_bytes(REQUEST_MS * 1000, &format);
        attr.fragsize = (uint32_t)-1;
        /* DONT_MOVE: when the microphone goes, its stream must end, not play on elsewhere. */
        const pa_stream_flags_t flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE
            | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE;
        if (pa_stream_connect_playback(f->stream, f->sink, &attr, flags, NULL, NULL) < 0) {
            fprintf(stderr, "tarnovex-micfeed: %s: %s\n", f->sink,
                    pa_strerror(pa_context_errno(context)));
            pa_mainloop_quit(f->loop, 1);
        }
        break;
    }
    case PA_CONTEXT_FAILED:
        fprintf(stderr, "tarnovex-micfeed: %s\n", pa_strerror(pa_context_errno(context)));
        pa_mainloop_quit(f->loop, 1);
        break;
    case PA_CONTEXT_TERMINATED:
        pa_mainloop_quit(f->loop, 0);
        break;
    default:
        break;
    }
}

static void usage(void)
{
    fprintf(stderr,
            "usage: tarnovex-micfeed --sink NAME --queue PATH [--log PATH] [--rate HZ]"
            " [--channels N] [--tone HZ] [--amplitude A] [--watch-parent]\n");
    exit(2);
}

/* A microphone's samples come on its own clock, not when the host finds time: the feeder that
 * stands for it runs ahead of the programs under test where the system allows (root), so that
 * a busy machine does not starve it into a gap that the microphone would never have. */
static void run_like_a_device(void)
{
    struct sched_param param;
    memset(&param, 0, sizeof param);
    param.sched_priority = 10;
    if (sched_setscheduler(0, SCHED_RR, &param) != 0)
        (void)setpriority(PRIO_PROCESS, 0, -15);
}

int main(int argc, char **argv)
{
    run_like_a_device();
    struct feeder f;
    memset(&f, 0, sizeof f);
    f.rate = 48000;
    f.channels = 1;
    f.amplitude = 3000;
    const char *queue_path = NULL, *log_path = NULL;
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
        if (strcmp(arg, "--sink") == 0)
            f.sink = value;
        else if (strcmp(arg, "--queue") == 0)
            queue_path = value;
        else if (strcmp(arg, "--log") == 0)
            log_path = value;
        else if (strcmp(arg, "--rate") == 0)
            f.rate = strtol(value, NULL, 10);
        else if (strcmp(arg, "--channels") == 0)
            f.channels = strtol(value, NULL, 10);
        else if (strcmp(arg, "--tone") == 0)
            f.tone = strtod(value, NULL);
        else if (strcmp(arg, "--amplitude") == 0)
            f.amplitude = strtol(value, NULL, 10);
        else
            usage();
        ++i;
    }
    if (!f.sink || !queue_path || f.rate <= 0 || f.rate > 384000 || f.channels <= 0
        || f.channels > 8 || f.amplitude < 0 || f.amplitude > 32767)
        usage();

    if (watch_parent) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0;
    }
    signal(SIGPIPE, SIG_IGN);

    f.queue = open(queue_path, O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (f.queue < 0) {
        fprintf(stderr, "tarnovex-micfeed: %s: %s\n", queue_path, strerror(errno));
        return 1;
    }
    if (log_path) {
        f.log = fopen(log_path, "ae");
        if (!f.log) {
            fprintf(stderr, "tarnovex-micfeed: %s: %s\n", log_path, strerror(errno));
            return 1;
        }
    }
    f.frame_bytes = 2 * (size_t)f.channels;
    f.buffer_frames = (size_t)f.rate / 10; /* 100 ms per write at most */
    f.buffer = malloc(f.buffer_frames * f.frame_bytes);
    f.loop = pa_mainloop_new();
    if (!f.buffer || !f.loop)
        return 1;
    f.context = pa_context_new(pa_mainloop_get_api(f.loop), "tarnovex-micfeed");
    if (!f.context)
        return 1;
    pa_context_set_state_callback(f.context, on_context_state, &f);
    if (pa_context_connect(f.context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) < 0) {
        fprintf(stderr, "tarnovex-micfeed: %s\n", pa_strerror(pa_context_errno(f.context)));
        return 1;
    }
    int status = 1;
    pa_mainloop_run(f.loop, &status);
    return status;
}

/*
 * Stands in front of libpulse's function of the same name and passes each call on, adding one flag
 * and counting the call when it came from GStreamer's pulse plugin.
 */
#define _GNU_SOURCE
#include "keepmicrophone.h"

#include <pulse/stream.h>

#include <dlfcn.h>
#include <stdatomic.h>
#include <string.h>

typedef int (*ConnectRecord)(pa_stream *, const char *, const pa_buffer_attr *, pa_stream_flags_t);

static atomic_ulong keptStreams;

static int calledFromPulseSrc(const void *caller)
{
    Dl_info info;
    return caller && dladdr(caller, &info) && info.dli_fname
        && strstr(info.dli_fname, "libgstpulseaudio") != NULL;
}

__attribute__((visibility("default"))) int pa_stream_connect_record(pa_stream *stream,
                                                                    const char *device,
                                                                    const pa_buffer_attr *attr,
                                                                    pa_stream_flags_t flags)
{
    static ConnectRecord real;
    /* RTLD_NEXT looks behind this object in the search order; a plain lookup could find this
       function again and recurse without end. */
    if (!real)
        real = (ConnectRecord)dlsym(RTLD_NEXT, "pa_stream_connect_record");
    if (!real)
        return -1;
    /* The return address has to be taken here: inside the helper it would point into this
       function. */
    if (calledFromPulseSrc(__builtin_return_address(0))) {
        flags |= PA_STREAM_DONT_MOVE;
        atomic_fetch_add(&keptStreams, 1);
    }
    return real(stream, device, attr, flags);
}

__attribute__((visibility("default"))) unsigned long tarnovexKeptRecordStreams(void)
{
    return atomic_load(&keptStreams);
}

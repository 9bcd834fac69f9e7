#pragma once

// CPU time of this process (user and system, all threads), for benchmarks that print it.
#include <sys/resource.h>

namespace BenchCpu {

inline double processSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace BenchCpu

// CPU seconds this process has used, all threads together: the benchmarks'
// measure of work done beside the measured thread.
#pragma once

#include <time.h>

namespace tavrix::bench {

inline double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

} // namespace tavrix::bench

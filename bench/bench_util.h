// Timing helpers shared by the benchmarks: best-of-N wall time of a callable, and the
// calling thread's processor time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

// Supplies two ways of timing and one line of output. The clock read here counts processor time of
// the calling thread, while bestSeconds uses wall time; both give seconds, which printRow turns
// into milliseconds and megapixels per second.
inline double threadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

template <typename F>
double bestSeconds(int runs, F&& f)
{
    // Higher than a real run could take, so the first run replaces it.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

inline void printRow(const char* what, double ours, double reference, double megapixels)
{
    std::printf("%-28s ours %8.2f ms (%7.1f MP/s)   OpenCV %8.2f ms (%7.1f MP/s)   ratio %.2f\n", what, ours * 1e3,
                megapixels / ours, reference * 1e3, megapixels / reference, ours / reference);
}

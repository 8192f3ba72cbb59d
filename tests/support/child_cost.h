// What one piece of work costs, measured in a forked child: its CPU time and the growth
// of its peak address space. Neither depends on how busy the machine is, so tests
// bound cost with these, never with wall-clock time.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace child_cost {

// Sanitiser builds map terabytes of shadow memory, so an address-space limit cannot
// apply there, and their instrumented code runs a few times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// CPU ceilings are multiplied by this in sanitiser builds.
constexpr double kSanitizedSlowdown = 3.0;

constexpr int64_t kMiB = int64_t(1) << 20;
// The child's address space may grow by this much before allocations fail.
constexpr int64_t kAddressSpaceLimit = 1536 * kMiB;

// A field of /proc/self/status in bytes (its values are in kB); -1 when absent.
inline int64_t statusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return 1024 * std::stoll(line.substr(n + 1));
    return -1;
}

// User and system CPU time of this process, seconds.
inline double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// What the work reported and cost.
struct Cost {
    int code = 0;
    int detail = 0;  // a second figure the work reports (a picture's width, say)
    double cpuSeconds = 0;
    int64_t addressSpace = 0;  // growth of the child's peak address space, bytes
};

// Runs work in a forked child under RLIMIT_CPU (a runaway is killed past cpuLimitSeconds)
// and, outside sanitiser builds, RLIMIT_AS, and reports its code, detail and cost. A
// fresh child's peak address space starts at its size, so the peak's growth is the
// work's. False, with the reason in failure, when the child died or said nothing.
inline bool measure(const std::function<int(int& detail)>& work, Cost& cost, std::string& failure,
                    double cpuLimitSeconds = 10)
{
    int channel[2];
    if (pipe(channel) != 0) {
        failure = "no pipe";
        return false;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const int64_t before = statusBytes("VmSize");
        const rlim_t cpuLimit = rlim_t(std::ceil(cpuLimitSeconds));
        rlimit cpu{cpuLimit, cpuLimit + 1};
        setrlimit(RLIMIT_CPU, &cpu);
        if (!kSanitized) {
            rlimit space{rlim_t(before + kAddressSpaceLimit), rlim_t(before + kAddressSpaceLimit)};
            setrlimit(RLIMIT_AS, &space);
        }
        Cost out;
        const double start = cpuSeconds();
        out.code = work(out.detail);
        out.cpuSeconds = cpuSeconds() - start;
        out.addressSpace = statusBytes("VmPeak") - before;
        const bool sent = write(channel[1], &out, sizeof out) == ssize_t(sizeof out);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    if (child < 0) {
        close(channel[0]);
        failure = "no child process";
        return false;
    }
    const bool got = read(channel[0], &cost, sizeof cost) == ssize_t(sizeof cost);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        failure = std::string("the child was killed by signal ") + strsignal(WTERMSIG(status));
        return false;
    }
    if (!got) failure = "the child reported nothing";
    return got;
}

// A CPU ceiling as the build can hold it: scaled in sanitiser builds.
inline double cpuCeiling(double seconds)
{
    return kSanitized ? seconds * kSanitizedSlowdown : seconds;
}

// Says once per test program what sanitiser builds leave out.
inline void noteSanitizedLimits()
{
    static bool said = false;
    if (kSanitized && !said)
        std::printf("sanitiser build: address space not limited or measured, CPU ceilings x%.0f\n",
                    kSanitizedSlowdown);
    said = true;
}

// The code work returns, run in a child that is expected to spend at most seconds of
// CPU (scaled in sanitiser builds); INT_MIN when the child died or said nothing.
inline int codeWithinCpu(const std::function<int()>& work, double seconds)
{
    noteSanitizedLimits();
    Cost cost;
    std::string failure;
    const double ceiling = cpuCeiling(seconds);
    if (!measure([&](int&) { return work(); }, cost, failure, 2 * ceiling + 1)) {
        ADD_FAILURE() << failure;
        return INT_MIN;
    }
    EXPECT_LE(cost.cpuSeconds, ceiling);
    return cost.code;
}

}  // namespace child_cost

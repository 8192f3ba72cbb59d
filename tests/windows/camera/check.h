// A small check harness for the Windows test programs, which have no GoogleTest.
#pragma once

#include <windows.h>

#include <cstdio>

struct CheckTally {
    int passed = 0;
    int failed = 0;
};

inline CheckTally& Tally()
{
    static CheckTally tally;
    return tally;
}

inline bool CheckThat(bool ok, const char* what, const char* file, int line)
{
    if (ok) {
        ++Tally().passed;
    } else {
        ++Tally().failed;
        std::printf("  FAILED %s:%d: %s\n", file, line, what);
        std::fflush(stdout);
    }
    return ok;
}

template <typename A, typename B>
bool CheckEqual(const A& a, const B& b, const char* as, const char* bs, const char* file, int line)
{
    if (a == b)
        return CheckThat(true, "", file, line);
    std::printf("  FAILED %s:%d: %s == %s (%lld vs %lld)\n", file, line, as, bs, static_cast<long long>(a),
                static_cast<long long>(b));
    std::fflush(stdout);
    ++Tally().failed;
    return false;
}

#define CHECK(cond) CheckThat((cond), #cond, __FILE__, __LINE__)
#define CHECK_EQ(a, b) CheckEqual((a), (b), #a, #b, __FILE__, __LINE__)

// Prints the closing line test runners read; the exit code is non-zero on any failure.
inline int FinishChecks()
{
    std::printf("%d passed, %d failed\n", Tally().passed, Tally().failed);
    return Tally().failed == 0 ? 0 : 1;
}

// Wine's crash handler lets a crashed program end with exit code 0: end it with a failure.
inline LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception)
{
    std::printf("CRASHED: exception %#lx\n", exception->ExceptionRecord->ExceptionCode);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

inline void FailOnCrash()
{
    SetUnhandledExceptionFilter(ReportCrash);
}

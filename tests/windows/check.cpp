/*
 * Counts checks and failures in file-wide totals, runs test bodies as named cases and turns the
 * totals into a closing line and an exit code. Cases enter a list through Register, RunCases hands
 * the chosen ones to RunCase, and each check inside reports through That. Finish comes last, since
 * it reads the totals as they stand. The counters have no lock.
 */
#include "check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace check {

namespace {

int checks = 0;
int failures = 0;
int casesRun = 0;
// Empty outside RunCase, which is how That knows whether to name a case.
std::string currentCase;

struct Case {
    const char* name;
    void (*body)();
};

std::vector<Case>& registered()
{
    // Register runs from static initialisers in other source files, possibly before this file's
    // own globals exist; a local static is built on the first call instead.
    static std::vector<Case> all;
    return all;
}

LONG WINAPI reportCrash(EXCEPTION_POINTERS* exception)
{
    std::printf("CRASHED: exception %#lx\n", exception->ExceptionRecord->ExceptionCode);
    // TerminateProcess does not flush stdio buffers, so the message would be lost without this.
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

bool That(bool ok, const char* file, int line, const char* format, ...)
{
    ++checks;
    if (ok) return true;
    ++failures;
    if (currentCase.empty())
        std::printf("FAILED at %s:%d: ", file, line);
    else
        std::printf("FAILED in %s at %s:%d: ", currentCase.c_str(), file, line);
    std::va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
    return false;
}

void RunCase(const std::string& name, const std::function<void()>& body)
{
    currentCase = name;
    // The case failed if the total grew while its body ran, so body needs to return nothing.
    const int before = failures;
    const DWORD start = GetTickCount();
    body();
    std::printf("%s %s (%lu ms)\n", failures == before ? "ok    " : "FAILED", name.c_str(),
                (unsigned long)(GetTickCount() - start));
    std::fflush(stdout);
    ++casesRun;
    currentCase.clear();
}

int Register(const char* name, void (*body)())
{
    registered().push_back({name, body});
    // The result gives CHECK_CASE a value to initialise its static with, which is what makes the
    // call happen.
    return int(registered().size());
}

void RunCases(const char* filter)
{
    for (const Case& c : registered())
        if (!filter || std::strstr(c.name, filter)) RunCase(c.name, c.body);
}

int Finish(Tally form)
{
    switch (form) {
    case Tally::Checks: std::printf("%d checks, %d failed\n", checks, failures); break;
    // 40 checks with 2 failures print "38 passed, 2 failed".
    case Tally::Passed: std::printf("%d passed, %d failed\n", checks - failures, failures); break;
    case Tally::Cases: std::printf("%d cases, %d failed checks\n", casesRun, failures); break;
    }
    std::fflush(stdout);
    // A filter that matches no case would otherwise look like success.
    const bool noCases = form == Tally::Cases && casesRun == 0;
    return failures == 0 && !noCases ? 0 : 1;
}

void FailOnCrash()
{
    SetUnhandledExceptionFilter(reportCrash);
}

}  // namespace check

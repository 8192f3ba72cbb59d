// The check helper of the Windows test programs, which run under Wine without
// GoogleTest: checks that say where they failed, optional named cases, and the closing
// tally that ctest reads. A program that crashes under Wine can still exit 0, so every
// test's PASS_REGULAR_EXPRESSION asks for its closing line.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace check {

// Counts one check; a failed one is printed with its place and the printf-style message.
bool That(bool ok, const char* file, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));

template <typename A, typename B>
bool Equal(const A& a, const B& b, const char* as, const char* bs, const char* file, int line)
{
    // Unary plus shows enums and characters as numbers.
    return That(a == b, file, line, "%s == %s (%s vs %s)", as, bs, std::to_string(+a).c_str(),
                std::to_string(+b).c_str());
}

// Runs one named case now: its failures name it, and a line reports how it went.
void RunCase(const std::string& name, const std::function<void()>& body);
// Cases made with CHECK_CASE, run in the order they are written (those whose name
// contains filter, when one is given).
int Register(const char* name, void (*body)());
void RunCases(const char* filter);

// The closing line's form; each program keeps the one its test's pattern reads.
enum class Tally {
    Checks,  // "40 checks, 0 failed"
    Passed,  // "40 passed, 0 failed"
    Cases,   // "7 cases, 0 failed checks"; a run without cases fails
};
// Prints the closing line; the process exit code, 0 when every check passed.
int Finish(Tally form);

// Ends the process with exit code 3 on an unhandled exception, which Wine would end with 0.
void FailOnCrash();

}  // namespace check

#define CHECK(cond) check::That((cond), __FILE__, __LINE__, "%s", #cond)
#define CHECK_EQ(a, b) check::Equal((a), (b), #a, #b, __FILE__, __LINE__)
#define CHECK_MSG(cond, ...) check::That((cond), __FILE__, __LINE__, __VA_ARGS__)

#define CHECK_CASE(name)                                              \
    static void name();                                               \
    static const int name##Registered = check::Register(#name, name); \
    static void name()

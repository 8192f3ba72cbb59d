// Helpers of the Windows end-to-end tests (their checks come from check.h): paths,
// processes, the launch log written by launch_recorder, shell handler overrides and
// screenshots.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Turns a path given by the Linux side (/work/...) into one Windows APIs take (Z:\work\...).
std::wstring WindowsPath(const std::wstring& path);
bool SamePath(const std::wstring& a, const std::wstring& b);
std::wstring ResolveAgainst(const std::wstring& directory, const std::wstring& path);
std::wstring Unquoted(const std::wstring& text);
bool WriteWholeFile(const std::wstring& path, const char* text);

PROCESS_INFORMATION StartProgram(const std::wstring& program, const std::wstring& arguments,
                                 const std::wstring& directory);

std::wstring ClassOf(HWND window);
std::wstring TextOf(HWND window);
// A child's window rectangle in its dialog's client coordinates.
RECT ChildRect(HWND dialog, HWND child);
// Writes what the screen shows of the window as a 24-bit BMP file.
bool SaveScreenshot(HWND window, const std::wstring& path);

struct Launch {
    std::wstring program, directory, arguments;
};
// The whole lines of the log, one launch each.
std::vector<Launch> ReadLaunches(const std::wstring& log);
// Waits until the log holds count launches; false when process ends with fewer. The log's
// folder is watched for changes, so the wait has no time limit of its own.
bool WaitForLines(const std::wstring& log, size_t count, HANDLE process);

// Points the shell's PDF and http handlers at a stand-in program for its lifetime.
class ScopedShellHandlers {
public:
    explicit ScopedShellHandlers(const std::wstring& handler);
    ~ScopedShellHandlers();
    ScopedShellHandlers(const ScopedShellHandlers&) = delete;
    ScopedShellHandlers& operator=(const ScopedShellHandlers&) = delete;

private:
    struct Saved {
        std::wstring key;
        bool existed;
        std::wstring value;
    };
    void Set(const std::wstring& key, const std::wstring& value);
    std::vector<Saved> saved_;
};

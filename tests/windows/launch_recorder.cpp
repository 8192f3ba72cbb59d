// Stand-in for the sample programs and for the shell's folder, PDF and web handlers in
// the launcher's end-to-end test. Appends one UTF-8 line to the file named by
// PORTRIM_LAUNCH_LOG:  <own file name> TAB <current directory> TAB <arguments>
#include <windows.h>

#include <string>

namespace {

std::wstring argumentsOf(const wchar_t* commandLine)
{
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p) ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

std::wstring ownFileName()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const wchar_t* slash = wcsrchr(path, L'\\');
    return slash ? slash + 1 : path;
}

std::string utf8(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) {
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
    }
    return out;
}

// Several stand-ins may finish at once: each holds a lock on the log while it appends, and
// waits for it as long as another one holds it. The locked byte lies far beyond the lines,
// so that readers of the log never meet it.
bool appendLine(const wchar_t* logPath, const std::string& line)
{
    HANDLE file = CreateFileW(logPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED place = {};
    place.OffsetHigh = 0x40000000;
    bool ok = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place);
    if (ok) {
        DWORD written = 0;
        ok = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
             WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
             written == line.size();
        UnlockFileEx(file, 0, 1, 0, &place);
    }
    CloseHandle(file);
    return ok;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    wchar_t logPath[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"PORTRIM_LAUNCH_LOG", logPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    wchar_t directory[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, directory);
    const std::wstring line = ownFileName() + L"\t" + directory + L"\t" + argumentsOf(GetCommandLineW()) + L"\n";
    return appendLine(logPath, utf8(line)) ? 0 : 1;
}

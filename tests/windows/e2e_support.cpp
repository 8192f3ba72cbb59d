/*
 * Helps tests drive a real program: path and text handling, starting a process, inspecting and
 * photographing windows, following a log of launches and swapping shell handlers in the registry.
 * ReadLaunches parses the log afresh on each call, and WaitForLines calls it again whenever the
 * log's folder changes, until enough launches are there or the process ends. ScopedShellHandlers
 * saves each default value before overwriting it and puts the values back on destruction.
 */
#include "e2e_support.h"

#include "check.h"

namespace {

std::wstring widen(const std::string& text)
{
    // The length is passed explicitly, so no terminator is counted or written. Empty text gives 0
    // and skips the second call.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size, L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &out[0], size);
    return out;
}

std::vector<std::wstring> split(const std::wstring& text, wchar_t separator)
{
    // Starting with one empty part means the result is never empty, and n separators give n + 1
    // parts: "a,b," split at commas gives "a", "b" and "".
    std::vector<std::wstring> parts(1);
    for (wchar_t c : text) {
        if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

std::wstring fullPathWithoutTrailingBackslash(const std::wstring& path)
{
    wchar_t full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    // When the buffer is too small the call returns the size it needs, which is not below
    // MAX_PATH, so the path is then used as given. The limit of 3 below keeps the backslash of a
    // root such as "C:\".
    std::wstring out = length > 0 && length < MAX_PATH ? std::wstring(full) : path;
    while (out.size() > 3 && out.back() == L'\\') out.pop_back();
    return out;
}

bool readWholeFile(const std::wstring& path, std::string* text)
{
    // Sharing write access lets the file be read while another process still has it open for
    // writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[4096];
    DWORD got = 0;
    text->clear();
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text->append(buffer, got);
    CloseHandle(file);
    return true;
}

}  // namespace

std::wstring WindowsPath(const std::wstring& path)
{
    // Wine maps the Unix root to drive Z:, so "/tmp/a" becomes "Z:\tmp\a".
    std::wstring out = !path.empty() && path[0] == L'/' ? L"Z:" + path : path;
    for (wchar_t& c : out) {
        if (c == L'/') c = L'\\';
    }
    return out;
}

bool SamePath(const std::wstring& a, const std::wstring& b)
{
    // Both sides are made absolute and compared without regard to case, so "C:\Out\" equals
    // "c:\out".
    return lstrcmpiW(fullPathWithoutTrailingBackslash(a).c_str(), fullPathWithoutTrailingBackslash(b).c_str()) == 0;
}

std::wstring ResolveAgainst(const std::wstring& directory, const std::wstring& path)
{
    // A drive letter with a colon or a leading double backslash counts as absolute. Searching
    // backwards from position 0 tests the prefix alone.
    const bool absolute = (path.size() > 1 && path[1] == L':') || path.rfind(L"\\\\", 0) == 0;
    return absolute ? path : directory + L"\\" + path;
}

std::wstring Unquoted(const std::wstring& text)
{
    // Trailing blanks and carriage returns go first, so that a closing quote is the last character
    // when the pair is tested. Quotes are removed only as a pair.
    std::wstring out = text;
    while (!out.empty() && (out.back() == L' ' || out.back() == L'\r')) out.pop_back();
    if (out.size() >= 2 && out.front() == L'"' && out.back() == L'"') out = out.substr(1, out.size() - 2);
    return out;
}

bool WriteWholeFile(const std::wstring& path, const char* text)
{
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // Stops at the terminating null, which is not written to the file.
    const DWORD size = DWORD(lstrlenA(text));
    const bool ok = WriteFile(file, text, size, &written, nullptr) && written == size;
    CloseHandle(file);
    return ok;
}

PROCESS_INFORMATION StartProgram(const std::wstring& program, const std::wstring& arguments,
                                 const std::wstring& directory)
{
    // The quotes keep a program path with spaces together as one argument. CreateProcessW may
    // write into the command line, so it gets this string's own buffer.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(),
                        &startup, &process)) {
        // A failed start is reported as all zeros, so callers test hProcess. After a successful
        // start they own both the process and the thread handle.
        process = {};
    }
    return process;
}

std::wstring ClassOf(HWND window)
{
    // The zeroed buffer makes a failed call come back as an empty name.
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

std::wstring TextOf(HWND window)
{
    // Text beyond 511 characters is cut off.
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

RECT ChildRect(HWND dialog, HWND child)
{
    RECT rect = {};
    GetWindowRect(child, &rect);
    // The rectangle is passed as two points, its corners, and null as the source window means
    // screen coordinates.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

bool SaveScreenshot(HWND window, const std::wstring& path)
{
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // BMP rows are padded to 4 bytes: a width of 5 takes 15 bytes, and (15 + 3) / 4 * 4 gives 16.
    const int stride = (width * 3 + 3) / 4 * 4;
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(header);
    header.biWidth = width;
    // A positive height makes the section bottom-up, the usual row order of a BMP file, so its
    // bits can be written out unchanged.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biSizeImage = DWORD(stride) * height;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap =
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (memory && bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // Copies from the screen rather than from the window, so whatever covers the window shows
        // in the picture.
        ok = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        // A bitmap cannot be deleted properly while it is selected into a device context, so the
        // old one goes back first.
        SelectObject(memory, old);
    }
    if (ok) {
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42;
        // The pixels follow the two headers directly: 14 + 40 bytes put them at offset 54.
        file.bfOffBits = sizeof(file) + sizeof(header);
        file.bfSize = file.bfOffBits + header.biSizeImage;
        std::string data(reinterpret_cast<const char*>(&file), sizeof(file));
        data.append(reinterpret_cast<const char*>(&header), sizeof(header));
        data.append(static_cast<const char*>(bits), header.biSizeImage);
        HANDLE out =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        ok = out != INVALID_HANDLE_VALUE && WriteFile(out, data.data(), DWORD(data.size()), &written, nullptr) &&
             written == data.size();
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

std::vector<Launch> ReadLaunches(const std::wstring& log)
{
    std::vector<Launch> launches;
    std::string text;
    // A log that cannot be opened reads as no launches, so waiting may begin before the file
    // exists.
    if (!readWholeFile(log, &text)) return launches;
    // A line still being written has no line end yet.
    std::vector<std::wstring> lines = split(widen(text), L'\n');
    // Text ending in a line end leaves an empty last part, and unfinished text leaves the partial
    // line; either way the last part is no complete line. There is always one to remove, even for
    // an empty file.
    lines.pop_back();
    for (const std::wstring& line : lines) {
        const std::vector<std::wstring> fields = split(line, L'\t');
        // Lines without exactly three tab-separated fields are skipped and so do not count towards
        // WaitForLines.
        if (fields.size() == 3) launches.push_back({fields[0], fields[1], fields[2]});
    }
    return launches;
}

bool WaitForLines(const std::wstring& log, size_t count, HANDLE process)
{
    // The folder is watched because the log itself may not exist yet. The log path needs
    // backslashes, as WindowsPath produces.
    const std::wstring folder = log.substr(0, log.find_last_of(L'\\'));
    HANDLE change = FindFirstChangeNotificationW(
        folder.c_str(), FALSE,
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
    if (!CHECK_MSG(change != INVALID_HANDLE_VALUE, "cannot watch %ls (error %lu)", folder.c_str(), GetLastError())) {
        return false;
    }
    // The watch is armed again before each look, so no line can slip in between unseen.
    const HANDLE events[] = {change, process};
    // This look comes after the watch is set up, so lines written earlier are found here and later
    // ones wake the wait.
    bool enough = ReadLaunches(log).size() >= count;
    while (!enough) {
        // There is no timeout; the process handle is what ends the wait when the lines never come.
        // If both handles are signalled, the lower index wins, so the folder change is handled
        // first and the process end on a later round.
        const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0) {
            FindNextChangeNotification(change);
        } else if (woke != WAIT_OBJECT_0 + 1) {
            CHECK_MSG(false, "waiting for the launch log failed (error %lu)", GetLastError());
            break;
        }
        // Also runs after the process has ended, to catch lines it wrote just before exiting.
        enough = ReadLaunches(log).size() >= count;
        if (woke == WAIT_OBJECT_0 + 1) break;  // the process has ended: that look was the last
    }
    FindCloseChangeNotification(change);
    return enough;
}

ScopedShellHandlers::ScopedShellHandlers(const std::wstring& handler)
{
    const std::wstring command = L"\"" + handler + L"\" \"%1\"";
    // Opening a PDF goes from the extension to this class name and on to the class's open command,
    // so both entries are needed.
    Set(L".pdf", L"PortrimTest.pdf");
    Set(L"PortrimTest.pdf\\shell\\open\\command", command);
    Set(L"http\\shell\\open\\command", command);
}

ScopedShellHandlers::~ScopedShellHandlers()
{
    // Going backwards means that a key set twice would end with the value saved first, the one
    // from before this object.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        HKEY key;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, it->key.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) continue;
        if (it->existed) {
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(it->value.c_str()),
                           DWORD((it->value.size() + 1) * sizeof(wchar_t)));
        } else {
            // There was no default value to put back, so it is removed rather than left as an
            // empty string.
            RegDeleteValueW(key, nullptr);
        }
        RegCloseKey(key);
    }
}

void ScopedShellHandlers::Set(const std::wstring& name, const std::wstring& value)
{
    HKEY key;
    if (!CHECK_MSG(RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                   nullptr, &key, nullptr) == ERROR_SUCCESS,
                   "cannot open HKCR\\%ls", name.c_str())) {
        return;
    }
    wchar_t old[1024] = {};
    // One character is held back from the query, so old stays null-terminated even when the stored
    // data has no terminator.
    DWORD size = sizeof(old) - sizeof(wchar_t);
    DWORD type = 0;
    const bool existed =
        RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS &&
        type == REG_SZ;
    // Saved before the write, so the destructor has an entry for this key whatever the write does.
    saved_.push_back({name, existed, old});
    // The size is in bytes and includes the terminator: "PortrimTest.pdf" has 15 characters and
    // takes (15 + 1) * 2 = 32 bytes.
    CHECK_MSG(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             DWORD((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS,
              "cannot set HKCR\\%ls", name.c_str());
    RegCloseKey(key);
}

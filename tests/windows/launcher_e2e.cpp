// End-to-end test of the welcome launcher under Wine: lays out a package folder with
// stand-in sample programs, points the shell's PDF and web handlers at a stand-in,
// starts the launcher from another directory and drives its dialog from outside.
//
//   launcher_e2e LAUNCHER.exe RECORDER.exe WORK_DIR SCREENSHOT.bmp
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "check.h"
#include "e2e_support.h"
#include "order_host.h"

namespace {

const wchar_t kTitle[] = L"Welcome to Tarvell Portrim";
const wchar_t kOrderPage[] = L"http://" PORTRIM_ORDER_HOST L"/portrim/order/";

struct Package {
    std::wstring root, bin, samples, documentation, elsewhere, log, handler;
};

Package layOutPackage(const std::wstring& work, const std::wstring& launcher, const std::wstring& recorder)
{
    Package p;
    p.root = work + L"\\pkg";
    p.bin = p.root + L"\\bin";
    p.samples = p.root + L"\\samples";
    p.documentation = p.root + L"\\Tarvell_PortrimSDK_Documentation.pdf";
    p.elsewhere = work + L"\\elsewhere";
    p.log = work + L"\\launches.txt";
    p.handler = work + L"\\handler.exe";
    for (const std::wstring& dir : {work, p.root, p.bin, p.samples, p.elsewhere}) {
        CreateDirectoryW(dir.c_str(), nullptr);
    }
    CHECK_MSG(CopyFileW(launcher.c_str(), (p.bin + L"\\PortrimWelcome.exe").c_str(), FALSE), "copy launcher");
    // Wine opens folders with explorer.exe, found next to the calling program first.
    for (const wchar_t* name : {L"Stillshow.exe", L"Liveshow.exe", L"explorer.exe"}) {
        CHECK_MSG(CopyFileW(recorder.c_str(), (p.bin + L"\\" + name).c_str(), FALSE), "copy stand-in");
    }
    CHECK_MSG(CopyFileW(recorder.c_str(), p.handler.c_str(), FALSE), "copy handler");
    CHECK_MSG(WriteWholeFile(p.documentation, "%PDF-1.4\n"), "write documentation");
    DeleteFileW(p.log.c_str());
    SetEnvironmentVariableW(L"PORTRIM_LAUNCH_LOG", p.log.c_str());
    return p;
}

BOOL CALLBACK takeWelcomeDialog(HWND window, LPARAM found)
{
    if (ClassOf(window) != L"#32770" || TextOf(window) != kTitle) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// The launcher's dialog, shown and painted. The launcher first waits for input once
// DialogBoxParamW has made the dialog, and shows it as its message loop begins; every step
// after that waits on the launcher itself.
HWND findWelcomeDialog(const PROCESS_INFORMATION& process)
{
    if (!CHECK_MSG(WaitForInputIdle(process.hProcess, INFINITE) == 0, "the launcher never waited for input")) {
        return nullptr;
    }
    HWND dialog = nullptr;
    EnumThreadWindows(process.dwThreadId, takeWelcomeDialog, reinterpret_cast<LPARAM>(&dialog));
    // A message sent to the dialog is answered from the launcher's message loop, so each one
    // is a step of the launcher towards showing it.
    while (dialog && IsWindow(dialog) && !IsWindowVisible(dialog)) SendMessageW(dialog, WM_NULL, 0, 0);
    if (!dialog || !IsWindowVisible(dialog)) return nullptr;
    // Paints the dialog, its frame and its controls before this returns, for the screenshot.
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return dialog;
}

void checkCentred(HWND dialog)
{
    RECT desktop, window;
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(dialog, &window);
    const LONG freeWidth = (desktop.right - desktop.left) - (window.right - window.left);
    const LONG freeHeight = (desktop.bottom - desktop.top) - (window.bottom - window.top);
    CHECK_MSG(window.left == desktop.left + freeWidth / 2 && window.top == desktop.top + freeHeight / 2,
              "dialog at (%ld, %ld), expected (%ld, %ld)", window.left, window.top, desktop.left + freeWidth / 2,
              desktop.top + freeHeight / 2);
}

// Maps dialog units to pixels as the system does for the launcher's own template:
// MapDialogRect cannot read another process's dialog font, so a hidden copy of the
// dialog is made here from the launcher's resources.
class TemplateCopy {
public:
    explicit TemplateCopy(const std::wstring& program)
        : module_(LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE))
    {
        if (module_) dialog_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(129), nullptr, Ignore, 0);
        CHECK_MSG(dialog_ != nullptr, "cannot make a copy of dialog 129");
    }
    ~TemplateCopy()
    {
        if (dialog_) DestroyWindow(dialog_);
        if (module_) FreeLibrary(module_);
    }
    TemplateCopy(const TemplateCopy&) = delete;
    TemplateCopy& operator=(const TemplateCopy&) = delete;

    // x, y, width and height in dialog units to a rectangle in pixels. The dialog manager
    // maps the position and the size each on its own, and mapping x + width in one step
    // can round to a pixel more or less, depending on the dialog font.
    RECT ToPixels(const RECT& xywh) const
    {
        RECT mapped = xywh;  // MapDialogRect maps each of the four numbers by itself
        MapDialogRect(dialog_, &mapped);
        return RECT{mapped.left, mapped.top, mapped.left + mapped.right, mapped.top + mapped.bottom};
    }

private:
    static INT_PTR CALLBACK Ignore(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
    HMODULE module_;
    HWND dialog_ = nullptr;
};

struct ExpectedControl {
    int id;
    const wchar_t* className;
    const wchar_t* text;  // null: not compared
    LONG style;           // bits that must be set
    RECT units;           // x, y, width, height in dialog units
};

const ExpectedControl kControls[] = {
    {1000, L"Button", L"Run Stillshow", WS_VISIBLE | WS_TABSTOP, {104, 12, 70, 14}},
    {1001, L"Button", L"Run Liveshow", WS_VISIBLE | WS_TABSTOP, {104, 36, 70, 14}},
    {1002, L"Button", L"Samples", WS_VISIBLE | WS_TABSTOP, {104, 60, 70, 14}},
    {1003, L"Button", L"Documentation", WS_VISIBLE | WS_TABSTOP, {104, 84, 70, 14}},
    {1004, L"Button", L"Order", WS_VISIBLE | WS_TABSTOP, {104, 108, 70, 14}},
    {-1, L"Static", L"\u00a9 2026 Tarvell", WS_VISIBLE | WS_GROUP | SS_RIGHT, {9, 68, 70, 8}},
    {-1, L"Static", nullptr, WS_VISIBLE | SS_BITMAP, {15, 1, 67, 62}},
};

void checkControl(HWND dialog, HWND control, const ExpectedControl& expected, const TemplateCopy& units)
{
    const int id = static_cast<short>(GetDlgCtrlID(control));
    const std::wstring className = ClassOf(control);
    const std::wstring text = TextOf(control);
    CHECK_MSG(id == expected.id, "control %d: id %d", expected.id, id);
    CHECK_MSG(lstrcmpiW(className.c_str(), expected.className) == 0, "control %d: class %ls", expected.id,
              className.c_str());
    CHECK_MSG(!expected.text || text == expected.text, "control %d: text '%ls'", expected.id, text.c_str());
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    CHECK_MSG((style & expected.style) == expected.style, "control %d: style %08lx", expected.id, style);
    CHECK_MSG((style & 0x0F) != BS_DEFPUSHBUTTON || className != L"Button", "control %d is a default button",
              expected.id);

    const RECT want = units.ToPixels(expected.units);
    RECT got = ChildRect(dialog, control);
    const bool sameOrigin = got.left == want.left && got.top == want.top;
    // A bitmap static sizes itself to its picture.
    const bool sameSize = (style & SS_TYPEMASK) == SS_BITMAP
                              ? got.right - got.left == 100 && got.bottom - got.top == 100
                              : got.right == want.right && got.bottom == want.bottom;
    CHECK_MSG(sameOrigin && sameSize, "control %d at (%ld,%ld)-(%ld,%ld), expected (%ld,%ld)-(%ld,%ld)", expected.id,
              got.left, got.top, got.right, got.bottom, want.left, want.top, want.right, want.bottom);
}

void checkControls(HWND dialog, const TemplateCopy& units)
{
    std::vector<HWND> children;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    const size_t count = sizeof(kControls) / sizeof(kControls[0]);
    CHECK_MSG(children.size() == count, "%u controls, expected %u", unsigned(children.size()), unsigned(count));
    for (size_t i = 0; i < children.size() && i < count; ++i) checkControl(dialog, children[i], kControls[i], units);
    CHECK_MSG(GetDlgItem(dialog, IDOK) == nullptr, "the dialog has a control with the id IDOK");
}

void checkFocusOnFirstButton(HWND dialog)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
    CHECK_MSG(GetGUIThreadInfo(thread, &info) && info.hwndFocus == GetDlgItem(dialog, 1000),
              "focus is not on \"Run Stillshow\"");
}

// Presses a button as a user would and waits for the launch it causes to be recorded.
bool press(HWND dialog, HANDLE process, int id, const std::wstring& log, size_t launchesBefore)
{
    HWND button = GetDlgItem(dialog, id);
    CHECK_MSG(button != nullptr, "no button %d", id);
    if (!button) return false;
    SendMessageW(button, BM_CLICK, 0, 0);  // returns once the launcher has handled the click
    return WaitForLines(log, launchesBefore + 1, process);
}

void checkLaunch(const std::vector<Launch>& launches, size_t index, const wchar_t* program,
                 const std::wstring& directory, const std::wstring& target)
{
    if (!CHECK_MSG(index < launches.size(), "launch %u missing", unsigned(index))) return;
    const Launch& launch = launches[index];
    CHECK_MSG(lstrcmpiW(launch.program.c_str(), program) == 0, "launch %u: program %ls, expected %ls",
              unsigned(index), launch.program.c_str(), program);
    CHECK_MSG(SamePath(launch.directory, directory), "launch %u: working directory %ls, expected %ls",
              unsigned(index), launch.directory.c_str(), directory.c_str());
    const std::wstring argument = Unquoted(launch.arguments);
    const bool sameTarget = target.empty() || target.find(L"://") != std::wstring::npos
                                ? argument == target
                                : SamePath(ResolveAgainst(launch.directory, argument), target);
    CHECK_MSG(sameTarget, "launch %u: arguments '%ls', expected '%ls'", unsigned(index), launch.arguments.c_str(),
              target.c_str());
}

// The launches go to the log after launchesBefore others.
void pressEveryButton(HWND dialog, HANDLE process, const Package& p, size_t launchesBefore)
{
    const int presses[] = {1000, 1000, 1001, 1002, 1003, 1004};
    size_t recorded = launchesBefore;
    for (int id : presses) {
        if (CHECK_MSG(press(dialog, process, id, p.log, recorded), "button %d: no launch recorded", id)) ++recorded;
    }
    const std::vector<Launch> launches = ReadLaunches(p.log);
    const size_t expected = launchesBefore + sizeof(presses) / sizeof(presses[0]);
    CHECK_MSG(launches.size() == expected, "%u launches recorded, expected %u", unsigned(launches.size()),
              unsigned(expected));
    // The samples start in the program's folder, with nothing on their command lines.
    const size_t first = launchesBefore;
    checkLaunch(launches, first + 0, L"Stillshow.exe", p.bin, L"");
    checkLaunch(launches, first + 1, L"Stillshow.exe", p.bin, L"");
    checkLaunch(launches, first + 2, L"Liveshow.exe", p.bin, L"");
    checkLaunch(launches, first + 3, L"explorer.exe", p.bin, p.samples);
    checkLaunch(launches, first + 4, L"handler.exe", p.bin, p.documentation);
    checkLaunch(launches, first + 5, L"handler.exe", p.bin, kOrderPage);
}

// IDOK, for which the dialog has no control, must not end it. A "Run Stillshow" command
// posted right behind it tells: the dialog takes posted messages in order, and one that
// IDOK ended runs no later command, so either the launch is recorded or the launcher exits.
// Returns the launches recorded by then.
size_t checkIgnoresOk(HWND dialog, HANDLE process, const Package& p)
{
    const size_t before = ReadLaunches(p.log).size();
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, 1000)));
    const bool launched = WaitForLines(p.log, before + 1, process);
    CHECK_MSG(launched && IsWindow(dialog) && WaitForSingleObject(process, 0) == WAIT_TIMEOUT,
              "IDOK closed the dialog");
    const std::vector<Launch> launches = ReadLaunches(p.log);
    checkLaunch(launches, before, L"Stillshow.exe", p.bin, L"");
    return launches.size();
}

// A launcher that does not end is ended by the test's time limit.
void checkExit(HANDLE process, const char* how)
{
    DWORD code = 259;
    const bool ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0;
    GetExitCodeProcess(process, &code);
    CHECK_MSG(ended && code == 0, "after %s the launcher %s with code %lu", how, ended ? "ended" : "still runs",
              code);
}

struct Session {
    PROCESS_INFORMATION process = {};
    HWND dialog = nullptr;
};

// Starts the launcher from another directory, with a command line it must ignore.
Session startLauncher(const Package& p)
{
    Session session;
    session.process = StartProgram(p.bin + L"\\PortrimWelcome.exe", L"/ignored", p.elsewhere);
    if (CHECK_MSG(session.process.hProcess != nullptr, "cannot start the launcher")) {
        session.dialog = findWelcomeDialog(session.process);
        CHECK_MSG(session.dialog != nullptr, "no dialog titled \"%ls\"", kTitle);
    }
    return session;
}

void endSession(Session& session)
{
    if (!session.process.hProcess) return;
    if (WaitForSingleObject(session.process.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(session.process.hProcess, 1);
    }
    CloseHandle(session.process.hProcess);
    CloseHandle(session.process.hThread);
}

void checkDialogSession(const Package& p, const std::wstring& screenshot)
{
    Session session = startLauncher(p);
    if (session.dialog) {
        checkCentred(session.dialog);
        checkControls(session.dialog, TemplateCopy(p.bin + L"\\PortrimWelcome.exe"));
        checkFocusOnFirstButton(session.dialog);
        CHECK_MSG(SaveScreenshot(session.dialog, screenshot), "screenshot not saved");
        const size_t launches = checkIgnoresOk(session.dialog, session.process.hProcess, p);
        pressEveryButton(session.dialog, session.process.hProcess, p, launches);
        PostMessageW(session.dialog, WM_CLOSE, 0, 0);  // the close box
        checkExit(session.process.hProcess, "the close box");
    }
    endSession(session);
}

void checkEscapeEnds(const Package& p)
{
    Session session = startLauncher(p);
    if (session.dialog) {
        HWND focused = GetDlgItem(session.dialog, 1000);
        PostMessageW(focused, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageW(focused, WM_KEYUP, VK_ESCAPE, 0xC0010001);
        checkExit(session.process.hProcess, "Esc");
    }
    endSession(session);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: launcher_e2e LAUNCHER RECORDER WORK_DIR SCREENSHOT\n");
        return 2;
    }
    const Package package = layOutPackage(WindowsPath(argv[3]), WindowsPath(argv[1]), WindowsPath(argv[2]));
    ScopedShellHandlers handlers(package.handler);
    checkDialogSession(package, WindowsPath(argv[4]));
    checkEscapeEnds(package);
    return check::Finish(check::Tally::Checks);
}

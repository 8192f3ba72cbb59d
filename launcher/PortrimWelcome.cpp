// PortrimWelcome: the package's welcome dialog. Its buttons start the two sample
// programs and open the samples folder, the documentation and the order page; it
// passes nothing to any of them.
#include <windows.h>
#include <shellapi.h>

#include "order_host.h"
#include "program_folder.h"
#include "resource.h"

namespace {

constexpr int kMaxLoadString = 100;

HINSTANCE gInstance;
wchar_t gTitle[kMaxLoadString];
wchar_t gWindowClass[kMaxLoadString];

struct LaunchTarget {
    int command;
    const wchar_t* target;
};

// Relative targets resolve against the program's folder, which is the current
// directory from start-up on.
const LaunchTarget kLaunchTargets[] = {
    {IDC_RUN_STILLSHOW, L"Stillshow.exe"},
    {IDC_RUN_LIVESHOW, L"Liveshow.exe"},
    {IDC_SAMPLES, L"..\\samples\\"},
    {IDC_DOCUMENTATION, L"..\\Tarvell_PortrimSDK_Documentation.pdf"},
    {IDC_ORDER, L"http://" PORTRIM_ORDER_HOST L"/portrim/order/"},
};

// Centres on the desktop window's whole rectangle (not the work area); a dialog
// larger than the screen ends up partly off its top left.
void centreOnDesktop(HWND dialog)
{
    RECT desktop;
    RECT window;
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(dialog, &window);
    const int freeWidth = (desktop.right - desktop.left) - (window.right - window.left);
    const int freeHeight = (desktop.bottom - desktop.top) - (window.bottom - window.top);
    SetWindowPos(dialog, HWND_TOP, desktop.left + freeWidth / 2, desktop.top + freeHeight / 2, 0, 0, SWP_NOSIZE);
}

bool launchForCommand(int command)
{
    for (const LaunchTarget& launch : kLaunchTargets) {
        if (launch.command == command) {
            ShellExecuteW(nullptr, nullptr, launch.target, nullptr, nullptr, SW_SHOWNORMAL);
            return true;
        }
    }
    return false;
}

// Makes the program's folder the current directory. A path that GetModuleFileNameW
// could not deliver whole counts as having no folder, so the directory stays as it is.
void enterProgramFolder()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        path[0] = L'\0';
    }
    CutToProgramFolder(path);
    SetCurrentDirectoryW(path);
}

}  // namespace

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDM_ABOUT:
            DialogBoxParamW(gInstance, MAKEINTRESOURCEW(IDD_ABOUTBOX), window, AboutDialogProc, 0);
            return 0;
        case IDM_EXIT: DestroyWindow(window); return 0;
        }
        break;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

INT_PTR CALLBACK WelcomeDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: centreOnDesktop(dialog); return TRUE;
    case WM_COMMAND: {
        const int command = LOWORD(wParam);
        if (launchForCommand(command)) {
            return TRUE;
        }
        if (command == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    }
    }
    return FALSE;
}

ATOM RegisterMainWindowClass(HINSTANCE instance)
{
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_STARTBOARD));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = MAKEINTRESOURCEW(IDC_STARTBOARD);
    windowClass.lpszClassName = gWindowClass;
    windowClass.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_SMALL));
    return RegisterClassExW(&windowClass);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    LoadStringW(instance, IDS_APP_TITLE, gTitle, kMaxLoadString);
    LoadStringW(instance, IDC_STARTBOARD, gWindowClass, kMaxLoadString);
    RegisterMainWindowClass(instance);
    enterProgramFolder();
    gInstance = instance;

    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_WELCOME), nullptr, WelcomeDialogProc, 0);
    PostQuitMessage(0);

    // No window of the main class exists, so the posted quit message ends this loop at once.
    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDC_STARTBOARD));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        if (!TranslateAcceleratorW(message.hwnd, accelerators, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}

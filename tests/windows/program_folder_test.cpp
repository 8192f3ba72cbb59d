// The launcher cuts its own path to its folder before making that the current directory.
#include <cstdio>
#include <cwchar>

#include "check.h"
#include "program_folder.h"

int wmain()
{
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {L"C:\\Tarvell\\Portrim\\bin\\PortrimWelcome.exe", L"C:\\Tarvell\\Portrim\\bin\\"},
        {L"C:\\PortrimWelcome.exe", L"C:\\"},
        {L"\\\\server\\share\\PortrimWelcome.exe", L"\\\\server\\share\\"},
        {L"C:\\dir.with.dots\\", L"C:\\dir.with.dots\\"},
        {L"PortrimWelcome.exe", L""},  // no backslash: the directory stays as it is
        {L"C:/forward/slashes.exe", L""},
        {L"", L""},
    };
    for (const Case& c : cases) {
        char name[300];
        std::snprintf(name, sizeof name, "'%ls'", c.path);
        check::RunCase(name, [&c] {
            wchar_t path[260];
            std::wcscpy(path, c.path);
            CutToProgramFolder(path);
            CHECK_MSG(std::wcscmp(path, c.folder) == 0, "'%ls' gave '%ls', expected '%ls'", c.path, path, c.folder);
        });
    }
    return check::Finish(check::Tally::Cases);
}

// The launcher cuts its own path to its folder before making that the current directory.
#include <cstdio>
#include <cwchar>

#include "program_folder.h"

int wmain() {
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
  int failures = 0;
  for (const Case& c : cases) {
    wchar_t path[260];
    std::wcscpy(path, c.path);
    CutToProgramFolder(path);
    if (std::wcscmp(path, c.folder) != 0) {
      std::printf("FAIL: '%ls' gave '%ls', expected '%ls'\n", c.path, path, c.folder);
      ++failures;
    }
  }
  std::printf("%d cases, %d failed\n", int(sizeof(cases) / sizeof(cases[0])), failures);
  return failures == 0 ? 0 : 1;
}

// The launcher's targets are relative to its own folder.
#pragma once

#include <cwchar>

// Cuts a program path after its last backslash, keeping the backslash, so that the
// program's folder remains; a path without a backslash becomes empty.
inline void CutToProgramFolder(wchar_t* path)
{
    wchar_t* lastBackslash = std::wcsrchr(path, L'\\');
    if (lastBackslash) {
        lastBackslash[1] = L'\0';
    } else {
        path[0] = L'\0';
    }
}

// The library's entry point does no work for any reason: the runtime builds the empty
// image and context tables when the DLL loads, and ptInitialize sets everything else up.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}

// vizoracam: video cameras for the vizora face SDK (32-bit Windows).
//
// Call VZRK_InitializeCapturing first, on the thread that makes every other call, and
// VZRK_FinalizeCapturing last. Results: 0 success; -1 unknown camera name, bad or closed
// camera handle, or a failed bitmap loader; -2 the camera list cannot be built; -3 the
// chosen format is not offered; other negative values are COM results passed through.
// Lists returned to the caller belong to it and are released with delete[] (each name
// of a camera list, then the array).
#pragma once

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef VIZORACAM_BUILD
#define VIZORACAM_API __declspec(dllexport)
#else
#define VIZORACAM_API __declspec(dllimport)
#endif

typedef unsigned int HImage;  // image handle of the vizora face SDK

// Layout is part of the interface: three 32-bit integers, 12 bytes.
typedef struct TVideoFormat {
    int32_t Width;
    int32_t Height;  // negative for top-down rows
    int32_t BPP;
} TVideoFormat;

VIZORACAM_API int __cdecl VZRK_InitializeCapturing(void);
VIZORACAM_API int __cdecl VZRK_GetCameraList(wchar_t*** cameras, int* count);
VIZORACAM_API int __cdecl VZRK_GetVideoFormatList(const wchar_t* camera, TVideoFormat** formats, int* count);
VIZORACAM_API int __cdecl VZRK_SetVideoFormat(const wchar_t* camera, TVideoFormat format);
VIZORACAM_API int __cdecl VZRK_OpenVideoCamera(const wchar_t* camera, int* handle);
VIZORACAM_API int __cdecl VZRK_GrabFrame(int handle, HImage* image);
VIZORACAM_API int __cdecl VZRK_CloseVideoCamera(int handle);
VIZORACAM_API int __cdecl VZRK_FinalizeCapturing(void);

#ifdef __cplusplus
}
#endif

// Test stand-in for vizora.dll: records each bitmap it is given instead of making an image.
#pragma once

#include <windows.h>

typedef unsigned int HImage;

struct StandInRecord {
    int calls;                   // loader calls so far
    BITMAPINFOHEADER header;     // of the last bitmap, as GetObject reports it (height made positive)
    unsigned checksum;           // of the last bitmap's pixel bytes, in memory order
    unsigned pixelBytes;         // how many bytes the checksum covers
    unsigned bottomRowChecksum;  // of the picture's bottom row, which tells the row order
    BOOL sectionAlive;           // whether the last bitmap still existed after the call (checked later)
};

// FNV-1a over a frame's bytes, the checksum the stand-in records.
inline unsigned FrameChecksum(const BYTE* bytes, size_t count)
{
    unsigned hash = 2166136261u;
    for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

#ifdef STAND_IN_VIZORA_BUILD
#define STAND_IN_API extern "C" __declspec(dllexport)
#else
#define STAND_IN_API extern "C" __declspec(dllimport)
#endif

STAND_IN_API int __cdecl VZRK_LoadImageFromHBitmap(HImage* image, HBITMAP bitmap);
// Non-zero: every later load fails with that result.
STAND_IN_API void __cdecl StandInFailWith(int result);
STAND_IN_API void __cdecl StandInLastRecord(StandInRecord* record);

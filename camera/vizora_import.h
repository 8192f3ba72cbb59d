// The one function taken from the vizora face SDK (outside this package).
#pragma once

#include <windows.h>

#include "vizoracam.h"

extern "C" __declspec(dllimport) int __cdecl VZRK_LoadImageFromHBitmap(HImage* image, HBITMAP bitmap);

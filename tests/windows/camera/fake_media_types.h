// Media types of the fake camera, allocated the way DirectShow callers free them.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "fake_camera.h"

LONG FakeFrameBytes(const FakeFormat& format);
// Fills a record whose format block comes from CoTaskMemAlloc; false when out of memory.
bool FillFakeMediaType(AM_MEDIA_TYPE& type, const FakeFormat& format);
// A whole record from CoTaskMemAlloc, as media-type enumerators hand them out.
AM_MEDIA_TYPE* NewFakeMediaType(const FakeFormat& format);
bool CopyMediaTypeTo(AM_MEDIA_TYPE& dst, const AM_MEDIA_TYPE& src);
void ClearMediaType(AM_MEDIA_TYPE& type);
bool IsFakeFormat(const AM_MEDIA_TYPE& type, const FakeFormat& format);
// A requested type with null GUIDs left open matches any value there.
bool AcceptsPartial(const AM_MEDIA_TYPE* wanted, const AM_MEDIA_TYPE& offered);

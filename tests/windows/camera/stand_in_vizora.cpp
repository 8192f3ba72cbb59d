/*
 * Exports a loader that fingerprints the bitmap it receives, plus two functions with which a test
 * steers and reads it. Each load updates the shared record, which StandInLastRecord copies out;
 * StandInFailWith sets the result of later loads. The define has to precede the include, because
 * the header picks dllexport or dllimport by it.
 */
#define STAND_IN_VIZORA_BUILD
#include "stand_in_vizora.h"

namespace {

StandInRecord last = {};
HBITMAP lastBitmap = nullptr;
int failWith = 0;
HImage nextImage = 100;

// Asks GDI for scan line 0 of a bottom-up copy: the bottom row whatever the section's order.
unsigned bottomRowChecksum(HBITMAP bitmap, const BITMAPINFOHEADER& header)
{
    BITMAPINFO info = {};
    info.bmiHeader = header;
    info.bmiHeader.biHeight = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    info.bmiHeader.biCompression = BI_RGB;
    const int stride = ((header.biWidth * header.biBitCount + 31) / 32) * 4;
    BYTE* row = new BYTE[stride];
    HDC screen = GetDC(nullptr);
    const int copied = GetDIBits(screen, bitmap, 0, 1, row, &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    const unsigned checksum = copied == 1 ? FrameChecksum(row, stride) : 0;
    delete[] row;
    return checksum;
}

}  // namespace

STAND_IN_API int __cdecl VZRK_LoadImageFromHBitmap(HImage* image, HBITMAP bitmap)
{
    // Counted before any check, so rejected and failing loads count too.
    ++last.calls;
    lastBitmap = bitmap;
    DIBSECTION section = {};
    // GetObjectW fills a whole DIBSECTION only for a DIB section; a device-dependent bitmap yields
    // a smaller size and is refused, leaving the earlier header and checksums in place.
    if (GetObjectW(bitmap, sizeof section, &section) != sizeof section || !section.dsBm.bmBits) return -1;
    last.header = section.dsBmih;
    last.pixelBytes = static_cast<unsigned>(section.dsBm.bmWidthBytes) * section.dsBm.bmHeight;
    last.checksum = FrameChecksum(static_cast<const BYTE*>(section.dsBm.bmBits), last.pixelBytes);
    last.bottomRowChecksum = bottomRowChecksum(bitmap, section.dsBmih);
    // Comes after the recording, so a forced failure still leaves a full record, while *image
    // stays untouched.
    if (failWith != 0) return failWith;
    *image = nextImage++;
    return 0;
}

STAND_IN_API void __cdecl StandInFailWith(int result)
{
    failWith = result;
}

STAND_IN_API void __cdecl StandInLastRecord(StandInRecord* record)
{
    *record = last;
    DIBSECTION section;
    // Asked at the time of this call: GetObjectW returns 0 once the bitmap has been deleted.
    record->sectionAlive = lastBitmap && GetObjectW(lastBitmap, sizeof section, &section) != 0;
}

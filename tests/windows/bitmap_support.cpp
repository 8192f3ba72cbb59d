/*
 * Builds bitmaps with predictable colours and bytes, reads them back in one common layout, and
 * samples GDI handle slots around the code under test. Stride gives the padded row length that the
 * read-back buffer is sized with. A probe must be constructed before the tested code runs, since
 * Unchanged compares a fresh sample with the one taken then.
 */
#include "bitmap_support.h"

#include <algorithm>

namespace bitmaps {

size_t Stride(int width, int bitCount)
{
    // Rows round up to whole 32-bit units: 5 pixels at 24 bits are 120 bits, which become 4 units
    // or 16 bytes.
    return (size_t(width) * size_t(bitCount) + 31) / 32 * 4;
}

HBITMAP MakeSection(int width, int height, int bitCount, void** pixels, const RGBQUAD* palette)
{
    // BITMAPINFO itself has room for one colour only; an 8-bit section needs 256 behind the
    // header.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = 1;
    info.header.biBitCount = WORD(bitCount);
    info.header.biCompression = BI_RGB;
    if (bitCount <= 8) {
        info.header.biClrUsed = 1u << bitCount;
        for (unsigned i = 0; i < info.header.biClrUsed; ++i)
            info.colours[i] = palette ? palette[i] : RGBQUAD{BYTE(255 - i), BYTE(i * 7), BYTE(i * 13), 0};
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP section = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, pixels, nullptr, 0);
    DeleteDC(dc);
    return section;
}

void FillPattern(void* pixels, size_t bytes)
{
    auto* p = static_cast<uint8_t*>(pixels);
    // The i / 251 term breaks the 256-byte repeat: byte 0 holds 0, byte 256 holds 1793 mod 256 =
    // 1.
    for (size_t i = 0; i < bytes; ++i) p[i] = uint8_t(i * 7 + i / 251);
}

BITMAP Describe(HBITMAP bitmap)
{
    BITMAP b{};
    GetObject(bitmap, sizeof b, &b);
    return b;
}

std::vector<uint8_t> Rows24(HBITMAP bitmap)
{
    const BITMAP b = Describe(bitmap);
    const int rows = b.bmHeight < 0 ? -b.bmHeight : b.bmHeight;
    std::vector<uint8_t> out(Stride(b.bmWidth, 24) * size_t(rows));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = b.bmWidth;
    info.bmiHeader.biHeight = rows;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    // A short or failed read gives an empty vector instead of partly filled rows.
    if (GetDIBits(dc, bitmap, 0, UINT(rows), out.data(), &info, DIB_RGB_COLORS) != rows) out.clear();
    DeleteDC(dc);
    return out;
}

GdiProbe::GdiProbe() : before_(freeSlots()) {}

bool GdiProbe::Unchanged() const
{
    return freeSlots() == before_;
}

std::vector<unsigned> GdiProbe::freeSlots()
{
    // Handles are slot numbers in their low 16 bits; freed slots are handed out again
    // last freed first, so creating and deleting in mirrored order restores the list.
    HDC dcs[64];
    std::vector<unsigned> slots;
    for (HDC& dc : dcs) {
        dc = CreateCompatibleDC(nullptr);
        slots.push_back(unsigned(reinterpret_cast<uintptr_t>(dc) & 0xffff));
    }
    for (int i = 63; i >= 0; --i) DeleteDC(dcs[i]);
    // Sorted, so that the comparison depends on which slots came up and not on their order.
    std::sort(slots.begin(), slots.end());
    return slots;
}

std::string TempPath(const char* name)
{
    char dir[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, dir);
    std::string path = n ? std::string(dir, n) : std::string(".\\");
    return path + name;
}

}  // namespace bitmaps

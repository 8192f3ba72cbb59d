#include "bitmap_bridge.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "api/errors.h"
#include "api/guard.h"
#include "api/image_access.h"
#include "api/lifecycle.h"
#include "dib_layout.h"
#include "image/TIppiImage.h"

static_assert(sizeof(BITMAPINFOHEADER) == dib::kInfoHeaderBytes, "BITMAPINFOHEADER layout");

namespace {

// A memory device context compatible with the screen, deleted on every path.
class MemoryDC {
public:
    MemoryDC() : dc_(CreateCompatibleDC(nullptr)) {}
    ~MemoryDC()
    {
        if (dc_) DeleteDC(dc_);
    }
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

// A BITMAPINFO with room for everything GDI may write behind the header: bit-field
// masks and a 256-entry colour table.
struct InfoBlock {
    InfoBlock()
    {
        std::memset(&block, 0, sizeof block);
        header().biSize = sizeof(BITMAPINFOHEADER);
    }
    BITMAPINFO* info() { return &block.info; }
    BITMAPINFOHEADER& header() { return block.info.bmiHeader; }
    RGBQUAD* colours() { return block.info.bmiColors; }

private:
    union {
        BITMAPINFO info;
        unsigned char bytes[dib::kInfoBlockBytes];
    } block;
};

// Asks GDI for the bitmap's header: size, orientation and depth.
bool queryFormat(HDC dc, HBITMAP bitmap, dib::Geometry* g)
{
    InfoBlock query;
    if (GetDIBits(dc, bitmap, 0, 0, nullptr, query.info(), DIB_RGB_COLORS) == 0) return false;
    const BITMAPINFOHEADER& h = query.header();
    return dib::Describe(h.biWidth, h.biHeight, h.biBitCount, g);
}

// Reads the pixels in the bitmap's own depth as plain BI_RGB rows, bottom row first
// whatever the bitmap's orientation (a positive height in the request asks for that).
bool fetchRows(HDC dc, HBITMAP bitmap, const dib::Geometry& g, unsigned char* rows)
{
    InfoBlock request;
    BITMAPINFOHEADER& h = request.header();
    h.biWidth = g.width;
    h.biHeight = g.rows;
    h.biPlanes = 1;
    h.biBitCount = WORD(g.bitCount);
    h.biCompression = BI_RGB;
    return GetDIBits(dc, bitmap, 0, UINT(g.rows), rows, request.info(), DIB_RGB_COLORS) == g.rows;
}

// The bitmap as an R,G,B picture, or the interface's failure code.
int readBitmap(HBITMAP bitmap, TIppiImage& picture)
{
    MemoryDC dc;
    dib::Geometry g;
    if (!dc.get() || !queryFormat(dc.get(), bitmap, &g)) return kErrWindowsBitmap;
    // Beyond the library's picture size, or rows too long for the kit's int steps.
    if (!ImageFits(timRGB8u, g.width, g.rows) || g.stride > size_t(INT_MAX)) return kErrInvalidArgument;
    std::unique_ptr<unsigned char[]> rows(new (std::nothrow) unsigned char[g.bytes]);
    if (!rows || !picture.AllocNew(g.width, g.rows)) return kErrInvalidArgument;
    if (!fetchRows(dc.get(), bitmap, g, rows.get())) return kErrWindowsBitmap;
    dib::ReadRows(rows.get(), g, picture);
    return kOk;
}

// A new DIB section showing picture, or null.
HBITMAP makeSection(const TIppiImage& picture)
{
    const int bitCount = dib::BitCountForMode(picture.Mode);
    dib::Geometry g;
    if (!dib::Describe(picture.Width, picture.Height, bitCount, &g)) return nullptr;
    InfoBlock block;
    BITMAPINFOHEADER& h = block.header();
    h.biWidth = g.width;
    h.biHeight = g.rows;  // positive: bottom-up, as the picture is stored
    h.biPlanes = 1;
    h.biBitCount = WORD(bitCount);
    h.biCompression = BI_RGB;
    if (bitCount == 8) {
        h.biClrUsed = 256;
        dib::FillGreyRamp(reinterpret_cast<uint8_t*>(block.colours()));
    }
    MemoryDC dc;
    if (!dc.get()) return nullptr;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc.get(), block.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section && !bits) {
        DeleteObject(section);
        return nullptr;
    }
    if (!section) return nullptr;
    dib::WriteRows(picture, static_cast<uint8_t*>(bits), g.stride);
    return section;
}

}  // namespace

int VZRK_LoadImageFromHBitmap(unsigned int* handle, HBITMAP bitmap)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        if (!handle) return kErrInvalidArgument;
        TIppiImage picture(timRGB8u);
        const int read = readBitmap(bitmap, picture);
        if (read != kOk) return read;
        TIppiImage* target = nullptr;
        if (CreateHandleFor(handle, timRGB8u, &target) != kOk) return kErrInvalidArgument;
        target->Swap(picture);
        return kOk;
    });
}

int VZRK_SaveImageToHBitmap(unsigned int handle, HBITMAP* bitmap)
{
    return Guarded([&]() -> int {
        ippiImgStruct* entry = nullptr;
        const int opened = OpenImage(handle, bitmap != nullptr, &entry);
        if (opened != kOk) return opened;
        *bitmap = makeSection(*entry->Image);
        return *bitmap ? kOk : kErrWindowsBitmap;
    });
}

// The bitmap converters against real GDI (under Wine): pixels, depths, orientation,
// palettes, failures and GDI objects left behind.
#include <cstring>

#include "api/image_table.h"
#include "bitmap_bridge.h"
#include "bitmap_support.h"
#include "check.h"
#include "detect/rounding.h"
#include "image/TIppiImage.h"
#include "portrim.h"

using namespace bitmaps;

namespace {

// The lookup ends on return while the pointer lives on, so callers use it only before they free
// the handle. Most callers don't test for null and must pass a live handle.
TIppiImage* pictureOf(unsigned int handle)
{
    ImageLookup lookup;
    return lookup.Image(handle);
}

// A handle holding a w x h picture of the given mode with patterned pixels.
unsigned int patternedHandle(TIppiImageMode mode, int w, int h)
{
    unsigned int handle = 0;
    CHECK_EQ(VZRK_CreateEmptyImage(&handle), 0);
    TIppiImage* picture = pictureOf(handle);
    picture->Mode = mode;
    CHECK(picture->AllocNew(w, h));
    // Step * h covers the padding at the end of each row too, and Step can be read only once
    // AllocNew has set it.
    FillPattern(picture->Data, size_t(picture->Step) * h);
    return handle;
}

// Stored picture row y (bottom first) as bytes.
const uint8_t* storedRow(unsigned int handle, int y)
{
    const TIppiImage* p = pictureOf(handle);
    return p->Data + y * p->Step;
}

// Compares a picture with DIB rows of 3 or 4 bytes a pixel. The picture is read as three bytes a
// pixel, so it must be timRGB8u. Both sides count rows from the bottom, and a fourth DIB byte is
// ignored.
bool sameColourPixels(unsigned int handle, const uint8_t* dibRows, int w, int h, int dibBytes)
{
    // DIB rows are padded to a multiple of four bytes: 50 pixels of 24 bits take 150 bytes and a
    // stride of 152.
    const size_t stride = Stride(w, dibBytes * 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* d = dibRows + y * stride + x * dibBytes;
            const uint8_t* p = storedRow(handle, y) + 3 * x;
            // A DIB pixel is stored blue, green, red and a picture pixel red first, so the outer
            // bytes are compared crosswise.
            if (p[0] != d[2] || p[1] != d[1] || p[2] != d[0]) return false;
        }
    return true;
}

// A width of 640 gives rows of 1920 bytes, already a multiple of four. With no padding, the memcmp
// over the whole buffer compares nothing but pixels.
CHECK_CASE(TwentyFourBitRoundTripIsByteIdentical)
{
    void* bits = nullptr;
    HBITMAP input = MakeSection(640, 480, 24, &bits);
    FillPattern(bits, Stride(640, 24) * 480);
    unsigned int handle = 99;
    CHECK_EQ(VZRK_LoadImageFromHBitmap(&handle, input), 0);
    CHECK_EQ(pictureOf(handle)->Width, 640);
    CHECK_EQ(pictureOf(handle)->Height, 480);
    CHECK(sameColourPixels(handle, static_cast<uint8_t*>(bits), 640, 480, 3));

    HBITMAP output = nullptr;
    CHECK_EQ(VZRK_SaveImageToHBitmap(handle, &output), 0);
    DIBSECTION section{};
    // GetObject fills a whole DIBSECTION only for a DIB section. For another kind of bitmap it
    // returns a smaller size, and the fields checked below would stay zero.
    CHECK_EQ(GetObject(output, sizeof section, &section), int(sizeof section));
    CHECK_EQ(section.dsBmih.biBitCount, 24);
    CHECK(section.dsBmih.biHeight == 480);  // bottom-up
    CHECK(std::memcmp(section.dsBm.bmBits, bits, Stride(640, 24) * 480) == 0);
    DeleteObject(output);
    DeleteObject(input);
    VZRK_FreeImage(handle);
}

// The source rows take 41 * 4 = 164 bytes and the picture's pixels 41 * 3 = 123, so the two sides
// are walked with different strides.
CHECK_CASE(ThirtyTwoBitPixelsLoseTheirFourthChannel)
{
    void* bits = nullptr;
    HBITMAP input = MakeSection(41, 30, 32, &bits);
    FillPattern(bits, Stride(41, 32) * 30);
    unsigned int handle;
    CHECK_EQ(VZRK_LoadImageFromHBitmap(&handle, input), 0);
    CHECK_EQ(pictureOf(handle)->Mode, timRGB8u);
    CHECK(sameColourPixels(handle, static_cast<uint8_t*>(bits), 41, 30, 4));
    DeleteObject(input);
    VZRK_FreeImage(handle);
}

CHECK_CASE(EightBitIndicesBecomeGreyLevelsWhateverThePalette)
{
    void* bits = nullptr;
    HBITMAP input = MakeSection(37, 21, 8, &bits);  // scrambled colour palette, padded rows
    // A row of 37 indices is padded to 40 bytes. Reading it without the stride would shift each
    // following row by three more pixels.
    FillPattern(bits, Stride(37, 8) * 21);
    unsigned int handle;
    CHECK_EQ(VZRK_LoadImageFromHBitmap(&handle, input), 0);
    bool grey = true;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) {
            const uint8_t index = static_cast<uint8_t*>(bits)[y * Stride(37, 8) + x];
            const uint8_t* p = storedRow(handle, y) + 3 * x;
            // The index itself must appear in all three channels; a converter that looked up the
            // scrambled palette would fail here.
            grey = grey && p[0] == index && p[1] == index && p[2] == index;
        }
    CHECK(grey);
    DeleteObject(input);
    VZRK_FreeImage(handle);
}

// The load still returns 0 and keeps the width and height; only the pixels are lost. A caller
// can't tell from the result code that the depth was not converted.
CHECK_CASE(OneFourAndSixteenBitBitmapsBecomeBlack)
{
    for (int depth : {1, 4, 16}) {
        void* bits = nullptr;
        HBITMAP input = MakeSection(24, 20, depth, &bits);
        FillPattern(bits, Stride(24, depth) * 20);
        unsigned int handle;
        CHECK_EQ(VZRK_LoadImageFromHBitmap(&handle, input), 0);
        const TIppiImage* p = pictureOf(handle);
        CHECK(p->Width == 24 && p->Height == 20);
        bool black = true;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 72; ++x) black = black && storedRow(handle, y)[x] == 0;
        CHECK(black);
        DeleteObject(input);
        VZRK_FreeImage(handle);
    }
}

CHECK_CASE(TopDownBitmapsReadAsTheSamePicture)
{
    void* down = nullptr;
    void* up = nullptr;
    // A negative height asks GDI for a section whose memory starts with the top row.
    HBITMAP topDown = MakeSection(50, -40, 24, &down);
    HBITMAP bottomUp = MakeSection(50, 40, 24, &up);
    const size_t stride = Stride(50, 24);
    FillPattern(up, stride * 40);
    // Row 0 of the top-down section gets row 39 of the other one, so both bitmaps show the same
    // picture.
    for (int row = 0; row < 40; ++row)  // top-down memory holds the top row first
        std::memcpy(static_cast<uint8_t*>(down) + row * stride, static_cast<uint8_t*>(up) + (39 - row) * stride,
                    stride);
    unsigned int a, b;
    CHECK_EQ(VZRK_LoadImageFromHBitmap(&a, topDown), 0);
    CHECK_EQ(VZRK_LoadImageFromHBitmap(&b, bottomUp), 0);
    // The picture's height is positive although the section was made with -40.
    CHECK_EQ(pictureOf(a)->Height, 40);
    bool same = true;
    // The comparison stops at 50 * 3 = 150 bytes, because the padding after them is not part of
    // the picture.
    for (int y = 0; y < 40; ++y) same = same && std::memcmp(storedRow(a, y), storedRow(b, y), 150) == 0;
    CHECK(same);
    DeleteObject(topDown);
    DeleteObject(bottomUp);
    VZRK_FreeImage(a);
    VZRK_FreeImage(b);
}

CHECK_CASE(GreyPictureGivesEightBitSectionWithGreyRamp)
{
    const unsigned int handle = patternedHandle(timGray8u, 13, 7);
    HBITMAP output = nullptr;
    CHECK_EQ(VZRK_SaveImageToHBitmap(handle, &output), 0);
    DIBSECTION section{};
    GetObject(output, sizeof section, &section);
    CHECK_EQ(section.dsBmih.biBitCount, 8);
    RGBQUAD table[256];
    HDC dc = CreateCompatibleDC(nullptr);
    // GetDIBColorTable reads the palette of the section selected into the device context. The old
    // object goes back before DeleteDC, so that the section is free to be deleted later.
    HGDIOBJ old = SelectObject(dc, output);
    CHECK_EQ(GetDIBColorTable(dc, 0, 256, table), 256u);
    SelectObject(dc, old);
    DeleteDC(dc);
    bool ramp = true;
    for (int i = 0; i < 256; ++i)
        ramp = ramp && table[i].rgbRed == i && table[i].rgbGreen == i && table[i].rgbBlue == i;
    CHECK(ramp);
    bool same = true;
    // Grey rows are 13 bytes of pixels in a stride of 16, so each row is compared on its own and
    // the three padding bytes are left out.
    for (int y = 0; y < 7; ++y)
        same = same && std::memcmp(static_cast<uint8_t*>(section.dsBm.bmBits) + y * Stride(13, 8),
                                   storedRow(handle, y), 13) == 0;
    CHECK(same);
    DeleteObject(output);
    VZRK_FreeImage(handle);
}

CHECK_CASE(AlphaPictureGivesThirtyTwoBitSection)
{
    const unsigned int handle = patternedHandle(timRGBA8u, 9, 5);
    HBITMAP output = nullptr;
    CHECK_EQ(VZRK_SaveImageToHBitmap(handle, &output), 0);
    DIBSECTION section{};
    GetObject(output, sizeof section, &section);
    CHECK_EQ(section.dsBmih.biBitCount, 32);
    const uint8_t* bits = static_cast<uint8_t*>(section.dsBm.bmBits);
    // Checks the last pixel of the top row, x = 8 and y = 4, at byte 4 * 36 + 32 = 176 of the
    // section. An error in the stride or the row order moves this pixel the furthest.
    const uint8_t* p = storedRow(handle, 4) + 4 * 8;
    const uint8_t* d = bits + 4 * Stride(9, 32) + 4 * 8;
    // Red and blue change places, while green and alpha keep theirs.
    CHECK(d[0] == p[2] && d[1] == p[1] && d[2] == p[0] && d[3] == p[3]);
    DeleteObject(output);
    VZRK_FreeImage(handle);
}

CHECK_CASE(ArgumentsAreChecked)
{
    void* bits = nullptr;
    HBITMAP input = MakeSection(8, 8, 24, &bits);
    CHECK_EQ(VZRK_LoadImageFromHBitmap(nullptr, input), -4);
    HBITMAP output = nullptr;
    CHECK_EQ(VZRK_SaveImageToHBitmap(0, nullptr), -4);
    // No picture was created under this number, so an unknown handle gives the same -4 as a null
    // pointer.
    CHECK_EQ(VZRK_SaveImageToHBitmap(12345, &output), -4);
    CHECK(output == nullptr);
    // An empty picture makes no section: GDI refuses a bitmap without pixels.
    unsigned int empty;
    CHECK_EQ(VZRK_CreateEmptyImage(&empty), 0);
    // Starts from a value that is not null, so the check below proves that the failing call itself
    // cleared the output.
    output = reinterpret_cast<HBITMAP>(1);
    CHECK_EQ(VZRK_SaveImageToHBitmap(empty, &output), -1);
    CHECK(output == nullptr);
    VZRK_FreeImage(empty);
    DeleteObject(input);
}

CHECK_CASE(InvalidBitmapGivesMinusOneAndLeavesNothingBehind)
{
    void* bits = nullptr;
    HBITMAP input = MakeSection(64, 48, 24, &bits);
    unsigned int handle;
    CHECK_EQ(VZRK_LoadImageFromHBitmap(&handle, input), 0);  // warms GDI up
    VZRK_FreeImage(handle);

    // The probe starts after one successful load, so objects GDI makes on first use and keeps are
    // not counted as left behind.
    GdiProbe probe;
    unsigned int untouched = 77;
    CHECK_EQ(VZRK_LoadImageFromHBitmap(&untouched, reinterpret_cast<HBITMAP>(0x7fff1234)), -1);
    CHECK_EQ(VZRK_LoadImageFromHBitmap(&untouched, nullptr), -1);
    // A failed load must leave the caller's handle variable as it was, here 77.
    CHECK_EQ(untouched, 77u);
    CHECK(probe.Unchanged());

    unsigned int next;
    CHECK_EQ(VZRK_CreateEmptyImage(&next), 0);
    // This relies on the table giving out the handle freed above again; a picture kept by a failed
    // load would have taken it.
    CHECK_EQ(next, handle);  // no handle was made and kept by the failures
    VZRK_FreeImage(next);
    DeleteObject(input);
}

CHECK_CASE(ConversionsLeaveOnlyTheCallersBitmap)
{
    void* bits = nullptr;
    HBITMAP input = MakeSection(64, 48, 32, &bits);
    // The input already exists when the probe starts, so it belongs to the expected state and is
    // deleted only after the last check.
    GdiProbe probe;
    for (int i = 0; i < 3; ++i) {
        unsigned int handle;
        HBITMAP output = nullptr;
        CHECK_EQ(VZRK_LoadImageFromHBitmap(&handle, input), 0);
        CHECK_EQ(VZRK_SaveImageToHBitmap(handle, &output), 0);
        // The output belongs to the caller. DeleteObject must succeed, which also shows that the
        // converter left it selected in no device context.
        CHECK(DeleteObject(output));
        VZRK_FreeImage(handle);
    }
    CHECK(probe.Unchanged());
    DeleteObject(input);
}

// The library these tests link is the DLL's build: it must round as the Windows build does.
CHECK_CASE(DetectionRoundsHalvesUpward)
{
    // The two halves together fix the rule: rounding to even would give 2 for the first, and
    // rounding away from zero would give -3 for the second.
    CHECK_EQ(RoundNearest(2.5), 3);
    CHECK_EQ(RoundNearest(-2.5), -2);
    CHECK_EQ(RoundNearest(2.4f), 2);
}

// Must run first: the library is initialised by main afterwards.
void beforeInitialisation()
{
    void* bits = nullptr;
    // The bitmap is a real one, so the -2 below can come only from the library not being
    // initialised.
    HBITMAP input = MakeSection(8, 8, 24, &bits);
    unsigned int handle;
    HBITMAP output = nullptr;
    CHECK_EQ(VZRK_LoadImageFromHBitmap(&handle, input), -2);
    CHECK_EQ(VZRK_SaveImageToHBitmap(0, &output), -2);
    DeleteObject(input);
}

}  // namespace

int main(int argc, char** argv)
{
    beforeInitialisation();
    // VZRK_Initialize takes a char pointer that is not const, so a string literal can't be passed
    // directly.
    static char noPath[] = "";
    VZRK_Initialize(noPath);
    check::RunCases(argc > 1 ? argv[1] : nullptr);
    VZRK_Finalize();
    return check::Finish(check::Tally::Cases);
}

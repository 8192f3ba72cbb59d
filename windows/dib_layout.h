// Layout of device-independent bitmaps (DIBs): row strides, depths, the info block and
// the channel order. Free of windows.h, so the arithmetic builds and is tested on every
// platform; the GDI calls live in bitmap_bridge.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

class TIppiImage;

namespace dib {

constexpr size_t kInfoHeaderBytes = 40;        // BITMAPINFOHEADER
constexpr size_t kMaskBytes = 3 * 4;           // BI_BITFIELDS masks that GDI may put behind the header
constexpr size_t kColourTableBytes = 256 * 4;  // RGBQUADs of the largest palette (8 bits)
// A BITMAPINFO block that GDI can fill completely, whatever the bitmap's depth.
constexpr size_t kInfoBlockBytes = kInfoHeaderBytes + kMaskBytes + kColourTableBytes;

// Bytes of one DIB row: width pixels of bitCount bits, padded to a multiple of 4 bytes.
// 0 when width is not positive, bitCount is not 1 to 32, or the row would not fit size_t.
size_t Stride(int64_t width, int bitCount);

// A bitmap's pixel rows as GDI reports them in a BITMAPINFOHEADER.
struct Geometry {
    int width = 0;
    int rows = 0;          // |biHeight|
    bool topDown = false;  // biHeight < 0
    int bitCount = 0;
    size_t stride = 0;
    size_t bytes = 0;  // stride * rows
};

// The rows of a bitmap with the reported header fields. False when the bitmap has no
// pixels, an unknown depth, or more bytes than size_t holds.
bool Describe(int32_t width, int32_t height, int bitCount, Geometry* out);

// Depth of the bitmap made from a picture of the given mode: grey 8, RGBA 32, else 24.
int BitCountForMode(int mode);

// Fills picture (RGB, already sized g.width x g.rows) from bottom-up DIB rows. 24-bit
// B,G,R and 32-bit B,G,R,X pixels become R,G,B (the fourth byte is dropped); an 8-bit
// index becomes the grey level of the same value (the colour table is not used); other
// depths, and rows longer than INT_MAX bytes, leave the picture as it is. Rows keep their
// order: both are stored bottom first.
void ReadRows(const uint8_t* bits, const Geometry& g, TIppiImage& picture);

// Writes picture into bottom-up DIB rows of BitCountForMode(picture.Mode) bits and the
// given stride: R,G,B to B,G,R, R,G,B,A to B,G,R,A, grey unchanged. Pictures of other
// modes leave the rows as they are.
void WriteRows(const TIppiImage& picture, uint8_t* bits, size_t stride);

// The colour table of an 8-bit bitmap made from a grey picture: entry i is grey level i.
void FillGreyRamp(uint8_t table[kColourTableBytes]);

}  // namespace dib

#include "dib_layout.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "image/TIppiImage.h"

namespace dib {

size_t Stride(int64_t width, int bitCount)
{
    if (width <= 0 || bitCount < 1 || bitCount > 32) return 0;
    // width * bitCount needs 64 bits already for ordinary 32-bit bitmaps over 67 M pixels wide.
    const uint64_t bits = uint64_t(width) * uint64_t(bitCount);
    const uint64_t stride = (bits + 31) / 32 * 4;
    return stride <= std::numeric_limits<size_t>::max() ? size_t(stride) : 0;
}

bool Describe(int32_t width, int32_t height, int bitCount, Geometry* out)
{
    switch (bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
    }
    // -height of INT32_MIN does not fit an int32; computed in 64 bits it is simply too tall.
    const int64_t rows = std::llabs(int64_t(height));
    if (width <= 0 || rows == 0 || rows > std::numeric_limits<int>::max()) return false;
    const size_t stride = Stride(width, bitCount);
    if (stride == 0 || stride > std::numeric_limits<size_t>::max() / size_t(rows)) return false;
    out->width = width;
    out->rows = int(rows);
    out->topDown = height < 0;
    out->bitCount = bitCount;
    out->stride = stride;
    out->bytes = stride * size_t(rows);
    return true;
}

int BitCountForMode(int mode)
{
    switch (mode) {
    case timGray8u: return 8;
    case timRGBA8u: return 32;
    default: return 24;
    }
}

void ReadRows(const uint8_t* bits, const Geometry& g, TIppiImage& picture)
{
    if (picture.Mode != timRGB8u || picture.Width != g.width || picture.Height != g.rows || !picture.Data) return;
    const int sourceBytes = g.bitCount / 8;
    if (g.bitCount != 8 && g.bitCount != 24 && g.bitCount != 32) return;  // left black
    for (int y = 0; y < g.rows; ++y) {
        const uint8_t* from = bits + size_t(y) * g.stride;
        uint8_t* to = picture.Data + ptrdiff_t(y) * picture.Step;
        for (int x = 0; x < g.width; ++x, from += sourceBytes, to += 3) {
            if (sourceBytes == 1) {
                to[0] = to[1] = to[2] = from[0];
            } else {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
            }
        }
    }
}

void WriteRows(const TIppiImage& picture, uint8_t* bits, size_t stride)
{
    if (!picture.Data || picture.Mode > timRGBA8u) return;
    const int bytes = BytesPerPixel(picture.Mode);
    const size_t rowBytes = size_t(picture.Width) * size_t(bytes);
    for (int y = 0; y < picture.Height; ++y) {
        const uint8_t* from = picture.Data + ptrdiff_t(y) * picture.Step;
        uint8_t* to = bits + size_t(y) * stride;
        if (bytes == 1) {
            std::memcpy(to, from, rowBytes);
            continue;
        }
        for (int x = 0; x < picture.Width; ++x, from += bytes, to += bytes) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            if (bytes == 4) to[3] = from[3];
        }
    }
}

void FillGreyRamp(uint8_t table[kColourTableBytes])
{
    for (int i = 0; i < 256; ++i) {
        uint8_t* quad = table + 4 * i;  // RGBQUAD: blue, green, red, reserved
        quad[0] = quad[1] = quad[2] = uint8_t(i);
        quad[3] = 0;
    }
}

}  // namespace dib

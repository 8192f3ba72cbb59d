/*
 * Turns bitmap header fields into checked row and buffer sizes, and moves pixels between such rows
 * and a picture. Describe gets its stride from Stride and fills the Geometry that ReadRows later
 * takes its row step and depth from. In the other direction, BitCountForMode gives the depth from
 * which the stride passed to WriteRows has to be computed. ReadRows and WriteRows return nothing,
 * even when they skip the copy, so sizes need checking beforehand.
 */
#include "dib_layout.h"

#include <cstdlib>
#include <limits>

#include "image/TIppiImage.h"
#include "kit/copy.h"
#include "kit/pixel_layout.h"

namespace dib {

size_t Stride(int64_t width, int bitCount)
{
    if (width <= 0 || bitCount < 1 || bitCount > 32) return 0;
    // width * bitCount needs 64 bits already for ordinary 32-bit bitmaps over 67 M pixels wide.
    const uint64_t bits = uint64_t(width) * uint64_t(bitCount);
    // Rounds up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 gives 3
    // words, so 12 bytes.
    const uint64_t stride = (bits + 31) / 32 * 4;
    return stride <= std::numeric_limits<size_t>::max() ? size_t(stride) : 0;
}

bool Describe(int32_t width, int32_t height, int bitCount, Geometry* out)
{
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return false;
    }
    // -height of INT32_MIN does not fit an int32; computed in 64 bits it is simply too tall.
    const int64_t rows = std::llabs(int64_t(height));
    if (width <= 0 || rows == 0 || rows > std::numeric_limits<int>::max()) return false;
    const size_t stride = Stride(width, bitCount);
    // Dividing keeps the test itself from wrapping, and rows is at least 1 here; past it, the
    // product stored in bytes fits.
    if (stride == 0 || stride > std::numeric_limits<size_t>::max() / size_t(rows)) return false;
    // Written only after all checks have passed, so a false return leaves out unchanged.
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

namespace {

const int kBgrToRgb[3] = {2, 1, 0};  // the same swap turns R,G,B back into B,G,R
const int kBgraToRgba[4] = {2, 1, 0, 3};

}  // namespace

void ReadRows(const uint8_t* bits, const Geometry& g, TIppiImage& picture)
{
    // The copies below run over picture.Size, so a size differing from g could overrun the source
    // rows.
    if (picture.Mode != timRGB8u || picture.Width != g.width || picture.Height != g.rows || !picture.Data) return;
    if (g.stride > size_t(std::numeric_limits<int>::max())) return;  // the kit's steps are int
    const int stride = int(g.stride);
    switch (g.bitCount) {
    case 24: ippiSwapChannels_8u_C3R(bits, stride, picture.Data, picture.Step, picture.Size, kBgrToRgb); break;
    case 32: ippiSwapChannels_8u_C4C3R(bits, stride, picture.Data, picture.Step, picture.Size, kBgrToRgb); break;
    case 8: {
        // The same plane feeds all three channels: index 200 becomes 200, 200, 200.
        const uint8_t* const plane[3] = {bits, bits, bits};
        ippiCopy_8u_P3C3R(plane, stride, picture.Data, picture.Step, picture.Size);
        break;
    }
    default: break;  // left black
    }
}

void WriteRows(const TIppiImage& picture, uint8_t* bits, size_t stride)
{
    if (!picture.Data || stride > size_t(std::numeric_limits<int>::max())) return;
    const int step = int(stride);
    switch (picture.Mode) {
    case timGray8u: ippiCopy_8u_C1R(picture.Data, picture.Step, bits, step, picture.Size); break;
    case timRGB8u: ippiSwapChannels_8u_C3R(picture.Data, picture.Step, bits, step, picture.Size, kBgrToRgb); break;
    case timRGBA8u:
        // Copying first lets the swap work in place on the destination, leaving the const picture
        // untouched.
        ippiCopy_8u_C4R(picture.Data, picture.Step, bits, step, picture.Size);
        ippiSwapChannels_8u_C4IR(bits, step, picture.Size, kBgraToRgba);
        break;
    default: break;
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

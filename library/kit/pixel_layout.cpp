/*
 * Rearranges 8-bit pixels between layouts: planar to interleaved, three to four channels and back,
 * reordered channels, grey, and transposed. The public functions are thin: they check what is
 * special to them, such as a channel order, then pass a small per-pixel or per-row operation to a
 * shared template that checks the region and pointers and walks the rows. Packing, expanding and
 * four-byte transposing go to kernels obtained from VectorPixelMoves, while the rest is done by
 * loops here. Forms with AC4 as destination do not write the fourth byte, so it keeps its old
 * value.
 */
#include "kit/pixel_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/copy.h"
#include "kit/pixel_moves.h"

namespace {

bool badRegion(KitSize roi)
{
    return kitEmpty(roi);
}

// Steps are in bytes, and the row offset is computed as ptrdiff_t so that a large picture does not
// overflow int.
inline const uint8_t* rowAt(const uint8_t* base, int step, int y)
{
    return base + ptrdiff_t(y) * step;
}
inline uint8_t* rowAt(uint8_t* base, int step, int y)
{
    return base + ptrdiff_t(y) * step;
}

// Applies pixel(src, dst) to every pixel of the region.
template <int SC, int DC, typename Pixel>
KitStatus perPixel(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi, Pixel pixel)
{
    if (badRegion(roi)) return kitSizeErr;
    if (!src || !dst) return kitNullPtrErr;
    for (int y = 0; y < roi.height; ++y) {
        const uint8_t* s = rowAt(src, srcStep, y);
        uint8_t* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x, s += SC, d += DC) pixel(s, d);
    }
    return kitOk;
}

// Interleaves C planes that share one step: pixel x takes byte x of plane 0, then of plane 1, and
// so on. Every plane pointer is checked first, so a null one leaves dst untouched.
template <int C>
KitStatus planarToPixels(const uint8_t* const src[C], int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    if (badRegion(roi)) return kitSizeErr;
    if (!src || !dst) return kitNullPtrErr;
    for (int c = 0; c < C; ++c)
        if (!src[c]) return kitNullPtrErr;
    for (int y = 0; y < roi.height; ++y) {
        uint8_t* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x, d += C)
            for (int c = 0; c < C; ++c) d[c] = rowAt(src[c], srcStep, y)[x];
    }
    return kitOk;
}

// Each entry names the source channel for one destination channel. Repeats are accepted, so {0, 0,
// 0} spreads the first channel over three; a null order is refused here, before the region is
// looked at.
bool validOrder(const int* order, int count, int channels)
{
    if (!order) return false;
    for (int k = 0; k < count; ++k)
        if (order[k] < 0 || order[k] >= channels) return false;
    return true;
}

// Fixed-point weights summing to 65536 when the caller's weights sum to one.
struct GreyWeights {
    uint32_t w[3];
};

// Tells whether the weights are exactly the usual grey ones, in the given order or, with reversed,
// from last to first. The comparison is exact on purpose: slightly different weights must take the
// general float path.
bool standardWeights(const float weights[3], bool reversed)
{
    const float r = weights[reversed ? 2 : 0], g = weights[1], b = weights[reversed ? 0 : 2];
    return r == 0.299f && g == 0.587f && b == 0.114f;
}

// The standard weights go to kitGrey, with the channel weighted 0.299 passed first in both orders;
// other weights are applied in single precision. Null weights are reported before an empty region
// is.
template <int C>
KitStatus colorToGray(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi,
                      const float weights[3])
{
    if (!weights) return kitNullPtrErr;
    if (standardWeights(weights, false))
        return perPixel<C, 1>(src, srcStep, dst, dstStep, roi,
                              [](const uint8_t* s, uint8_t* d) { *d = kitGrey(s[0], s[1], s[2]); });
    if (standardWeights(weights, true))
        return perPixel<C, 1>(src, srcStep, dst, dstStep, roi,
                              [](const uint8_t* s, uint8_t* d) { *d = kitGrey(s[2], s[1], s[0]); });
    const float w0 = weights[0], w1 = weights[1], w2 = weights[2];
    return perPixel<C, 1>(src, srcStep, dst, dstStep, roi, [=](const uint8_t* s, uint8_t* d) {
        // Weights need not sum to one, hence the clamp: weights of 1 on three channels of 200 give
        // 600, stored as 255, and negative results become 0. Halves round away from zero, so 127.5
        // becomes 128.
        const float v = w0 * s[0] + w1 * s[1] + w2 * s[2];
        *d = uint8_t(std::clamp(std::lround(v), 0L, 255L));
    });
}

// Channel orders the row kernels take: kept, or the first and third swapped.
bool sameOrder(const int* order)
{
    return order[0] == 0 && order[1] == 1 && order[2] == 2;
}

// Order {2, 1, 0} exchanges the first and third channels.
bool reversedOrder(const int* order)
{
    return order[0] == 2 && order[1] == 1 && order[2] == 0;
}

// Calls row(source row, destination row) for every row of the region.
template <typename Row>
KitStatus perRow(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi, Row row)
{
    if (badRegion(roi)) return kitSizeErr;
    if (!src || !dst) return kitNullPtrErr;
    for (int y = 0; y < roi.height; ++y) row(rowAt(src, srcStep, y), rowAt(dst, dstStep, y));
    return kitOk;
}

// Tiles keep both the rows read and the rows written in cache.
template <int C>
KitStatus transpose(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    if (badRegion(roi)) return kitSizeErr;
    if (!src || !dst) return kitNullPtrErr;
    // A width of 70 is covered by tiles of 32, 32 and 6 columns.
    constexpr int kTile = 32;
    for (int y0 = 0; y0 < roi.height; y0 += kTile) {
        const int y1 = std::min(roi.height, y0 + kTile);
        for (int x0 = 0; x0 < roi.width; x0 += kTile) {
            const int x1 = std::min(roi.width, x0 + kTile);
            // Four-byte pixels are handed over a tile at a time, with clipped sizes at the right
            // and bottom edges. Other pixel sizes use the loop below.
            if (C == 4) {
                VectorPixelMoves().transpose(rowAt(src, srcStep, y0) + size_t(x0) * 4, srcStep,
                                             rowAt(dst, dstStep, x0) + size_t(y0) * 4, dstStep, x1 - x0, y1 - y0);
                continue;
            }
            for (int y = y0; y < y1; ++y) {
                const uint8_t* s = rowAt(src, srcStep, y) + size_t(x0) * C;
                // Source column x becomes destination row x, so dst needs roi.width rows of
                // roi.height pixels. It must not overlap src, or pixels would be overwritten
                // before they are read.
                for (int x = x0; x < x1; ++x, s += C) std::memcpy(rowAt(dst, dstStep, x) + size_t(y) * C, s, C);
            }
        }
    }
    return kitOk;
}

}  // namespace

KitStatus ippiCopy_8u_P3C3R(const uint8_t* const src[3], int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    return planarToPixels<3>(src, srcStep, dst, dstStep, roi);
}

KitStatus ippiCopy_8u_P4C4R(const uint8_t* const src[4], int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    return planarToPixels<4>(src, srcStep, dst, dstStep, roi);
}

KitStatus ippiCopy_8u_C3AC4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    return perPixel<3, 4>(src, srcStep, dst, dstStep, roi, [](const uint8_t* s, uint8_t* d) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    });
}

KitStatus ippiCopy_8u_AC4C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    // The kernel is fetched once for the whole picture; its last argument, false, keeps the
    // channel order.
    const auto pack = VectorPixelMoves().pack;
    return perRow(src, srcStep, dst, dstStep, roi,
                  [&](const uint8_t* s, uint8_t* d) { pack(s, d, roi.width, false); });
}

KitStatus ippiCopy_8u_AC4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    // Copying whole rows would be simpler but would overwrite the fourth byte of dst.
    return perPixel<4, 4>(src, srcStep, dst, dstStep, roi, [](const uint8_t* s, uint8_t* d) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    });
}

KitStatus ippiSwapChannels_8u_C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi,
                                  const int order[3])
{
    if (!validOrder(order, 3, 3)) return kitBadArgErr;
    const int a = order[0], b = order[1], c = order[2];
    return perPixel<3, 3>(src, srcStep, dst, dstStep, roi, [=](const uint8_t* s, uint8_t* d) {
        const uint8_t p[3] = {s[0], s[1], s[2]};  // src and dst may be the same pixels
        d[0] = p[a];
        d[1] = p[b];
        d[2] = p[c];
    });
}

KitStatus ippiSwapChannels_8u_C4IR(uint8_t* srcDst, int step, KitSize roi, const int order[4])
{
    if (!validOrder(order, 4, 4)) return kitBadArgErr;
    const int a = order[0], b = order[1], c = order[2], e = order[3];
    return perPixel<4, 4>(srcDst, step, srcDst, step, roi, [=](const uint8_t* s, uint8_t* d) {
        // Source and destination are the same bytes here, so the pixel is saved first. With order
        // {2, 1, 0, 3}, (10, 20, 30, 40) becomes (30, 20, 10, 40); without the copy the 10 would
        // be lost at the first write.
        const uint8_t p[4] = {s[0], s[1], s[2], s[3]};
        d[0] = p[a];
        d[1] = p[b];
        d[2] = p[c];
        d[3] = p[e];
    });
}

KitStatus ippiSwapChannels_8u_C4C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi,
                                    const int order[3])
{
    // Three entries chosen from four channels: index 3 is valid, so the fourth source channel can
    // be moved into the result.
    if (!validOrder(order, 3, 4)) return kitBadArgErr;
    // Only these two orders suit the row kernel. Others, such as {3, 1, 2}, take the slower loop
    // below.
    if (sameOrder(order) || reversedOrder(order)) {
        const auto pack = VectorPixelMoves().pack;
        const bool reversed = reversedOrder(order);
        return perRow(src, srcStep, dst, dstStep, roi,
                      [&](const uint8_t* s, uint8_t* d) { pack(s, d, roi.width, reversed); });
    }
    const int a = order[0], b = order[1], c = order[2];
    // Reads s after writing d without saving the pixel, so the two buffers must not overlap.
    return perPixel<4, 3>(src, srcStep, dst, dstStep, roi, [=](const uint8_t* s, uint8_t* d) {
        d[0] = s[a];
        d[1] = s[b];
        d[2] = s[c];
    });
}

// Unlike the C3AC4 copy, this writes the fourth byte of every pixel, setting it to value on both
// the kernel path and the general one.
KitStatus ippiSwapChannels_8u_C3C4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi,
                                    const int order[3], uint8_t value)
{
    if (!validOrder(order, 3, 3)) return kitBadArgErr;
    if (sameOrder(order) || reversedOrder(order)) {
        const auto expand = VectorPixelMoves().expand;
        const bool reversed = reversedOrder(order);
        return perRow(src, srcStep, dst, dstStep, roi,
                      [&](const uint8_t* s, uint8_t* d) { expand(s, d, roi.width, reversed, value); });
    }
    const int a = order[0], b = order[1], c = order[2];
    return perPixel<3, 4>(src, srcStep, dst, dstStep, roi, [=](const uint8_t* s, uint8_t* d) {
        d[0] = s[a];
        d[1] = s[b];
        d[2] = s[c];
        d[3] = value;
    });
}

KitStatus ippiSwapChannels_8u_AC4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi,
                                   const int order[3])
{
    if (!validOrder(order, 3, 3)) return kitBadArgErr;
    const int a = order[0], b = order[1], c = order[2];
    return perPixel<4, 4>(src, srcStep, dst, dstStep, roi, [=](const uint8_t* s, uint8_t* d) {
        // The saved pixel lets src and dst be the same picture. The fourth byte is neither read
        // nor written.
        const uint8_t p[3] = {s[0], s[1], s[2]};
        d[0] = p[a];
        d[1] = p[b];
        d[2] = p[c];
    });
}

KitStatus ippiColorToGray_8u_C3C1R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi,
                                   const float weights[3])
{
    return colorToGray<3>(src, srcStep, dst, dstStep, roi, weights);
}

KitStatus ippiColorToGray_8u_AC4C1R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi,
                                    const float weights[3])
{
    // Only the pixel stride differs from the C3 form; the fourth byte has no part in the grey
    // value.
    return colorToGray<4>(src, srcStep, dst, dstStep, roi, weights);
}

KitStatus ippiTranspose_8u_C1R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    return transpose<1>(src, srcStep, dst, dstStep, roi);
}

KitStatus ippiTranspose_8u_C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    return transpose<3>(src, srcStep, dst, dstStep, roi);
}

KitStatus ippiTranspose_8u_C4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    return transpose<4>(src, srcStep, dst, dstStep, roi);
}

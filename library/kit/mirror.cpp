/*
 * Flips a picture in place by swapping rows, pixels within rows, or both, without allocating
 * memory. The four entry points differ only in the template arguments they give to mirror: C is
 * the pixel size in bytes and K the number of leading channels that move. Arguments are checked
 * before the first swap, so an error leaves the picture unchanged.
 */
#include "kit/mirror.h"

#include <algorithm>
#include <cstring>

namespace {

// Swaps the first K channels of two pixels (K = C, or 3 for the AC4 form).
template <int C, int K>
inline void swapPixel(uint8_t* a, uint8_t* b)
{
    for (int c = 0; c < K; ++c) std::swap(a[c], b[c]);
}

// Works inwards from both ends; with an odd width the middle pixel stays put.
template <int C, int K>
void reverseRow(uint8_t* row, int width)
{
    for (int l = 0, r = width - 1; l < r; ++l, --r) swapPixel<C, K>(row + size_t(l) * C, row + size_t(r) * C);
}

template <int C, int K>
void swapRows(uint8_t* a, uint8_t* b, int width)
{
    // Whole pixels move, so rows can be exchanged as raw bytes in chunks of up to 256. A chunk may
    // end inside a pixel, which does no harm because both rows advance equally.
    if (K == C) {
        uint8_t tmp[256];
        size_t left = size_t(width) * C;
        while (left > 0) {
            const size_t n = std::min(left, sizeof tmp);
            std::memcpy(tmp, a, n);
            std::memcpy(a, b, n);
            std::memcpy(b, tmp, n);
            a += n, b += n, left -= n;
        }
        return;
    }
    for (int x = 0; x < width; ++x) swapPixel<C, K>(a + size_t(x) * C, b + size_t(x) * C);
}

template <int C, int K>
KitStatus mirror(uint8_t* data, int step, KitSize roi, KitAxis axis)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!data) return kitNullPtrErr;
    if (axis != kitAxsHorizontal && axis != kitAxsVertical && axis != kitAxsBoth) return kitBadArgErr;
    // The two tests overlap on purpose: kitAxsBoth passes both, which turns the picture by 180
    // degrees.
    if (axis != kitAxsVertical)
        for (int top = 0, bottom = roi.height - 1; top < bottom; ++top, --bottom)
            swapRows<C, K>(data + ptrdiff_t(top) * step, data + ptrdiff_t(bottom) * step, roi.width);
    if (axis != kitAxsHorizontal)
        for (int y = 0; y < roi.height; ++y) reverseRow<C, K>(data + ptrdiff_t(y) * step, roi.width);
    return kitOk;
}

}  // namespace

KitStatus ippiMirror_8u_C1IR(uint8_t* srcDst, int step, KitSize roi, KitAxis axis)
{
    return mirror<1, 1>(srcDst, step, roi, axis);
}

KitStatus ippiMirror_8u_C3IR(uint8_t* srcDst, int step, KitSize roi, KitAxis axis)
{
    return mirror<3, 3>(srcDst, step, roi, axis);
}

KitStatus ippiMirror_8u_C4IR(uint8_t* srcDst, int step, KitSize roi, KitAxis axis)
{
    return mirror<4, 4>(srcDst, step, roi, axis);
}

KitStatus ippiMirror_8u_AC4IR(uint8_t* srcDst, int step, KitSize roi, KitAxis axis)
{
    return mirror<4, 3>(srcDst, step, roi, axis);
}

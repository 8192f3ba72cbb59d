/*
 * Pads a 32-bit plane with a constant frame, and takes the maximum over a rectangle placed by its
 * anchor at each output, both by direct loops. The filter checks no bounds on what it reads, so
 * the pixels around its region must already be in place.
 */
#include "kit/filter_max.h"

#include <cstring>

namespace {

// Steps are in bytes, so the offset is added to the address as an integer; row may be negative, as
// it is for the filter's rows above its region.
template <typename T>
T* rowAt(T* base, int step, int row)
{
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(base) + intptr_t(row) * step);
}

}  // namespace

KitStatus ippiCopyConstBorder_32s_C1R(const int32_t* src, int srcStep, KitSize srcRoi, int32_t* dst, int dstStep,
                                      KitSize dstRoi, int topBorderHeight, int leftBorderWidth, int32_t value)
{
    if (!src || !dst) return kitNullPtrErr;
    if (kitEmpty(srcRoi) || kitEmpty(dstRoi) || topBorderHeight < 0 || leftBorderWidth < 0 ||
        srcRoi.width + leftBorderWidth > dstRoi.width || srcRoi.height + topBorderHeight > dstRoi.height)
        return kitSizeErr;
    for (int y = 0; y < dstRoi.height; ++y) {
        int32_t* out = rowAt(dst, dstStep, y);
        const int sy = y - topBorderHeight;
        for (int x = 0; x < dstRoi.width; ++x) {
            // With leftBorderWidth 2 and a source 3 wide, x = 2 .. 4 give sx = 0 .. 2; the other
            // columns take value.
            const int sx = x - leftBorderWidth;
            const bool inside = sy >= 0 && sy < srcRoi.height && sx >= 0 && sx < srcRoi.width;
            out[x] = inside ? rowAt(src, srcStep, sy)[sx] : value;
        }
    }
    return kitOk;
}

KitStatus ippiFilterMax_32f_C1R(const float* src, int srcStep, float* dst, int dstStep, KitSize dstRoi, KitSize mask,
                                int anchorX, int anchorY)
{
    if (!src || !dst) return kitNullPtrErr;
    if (kitEmpty(dstRoi) || kitEmpty(mask)) return kitSizeErr;
    for (int y = 0; y < dstRoi.height; ++y) {
        float* out = rowAt(dst, dstStep, y);
        for (int x = 0; x < dstRoi.width; ++x) {
            // Starting from a sample of the window, not a constant, gives all-negative windows
            // their true maximum.
            float best = rowAt(src, srcStep, y - anchorY)[x - anchorX];
            for (int my = 0; my < mask.height; ++my) {
                const float* in = rowAt(src, srcStep, y - anchorY + my);
                for (int mx = 0; mx < mask.width; ++mx) {
                    const float v = in[x - anchorX + mx];
                    if (v > best) best = v;
                }
            }
            out[x] = best;
        }
    }
    return kitOk;
}

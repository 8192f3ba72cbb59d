/*
 * Fills row by row with memset, leaving any bytes between the region's width and the step
 * untouched.
 */
#include "kit/fill.h"

#include <cstring>

KitStatus ippiSet_8u_C1R(uint8_t value, uint8_t* dst, int dstStep, KitSize roi)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!dst) return kitNullPtrErr;
    for (int y = 0; y < roi.height; ++y) std::memset(dst + ptrdiff_t(y) * dstStep, value, size_t(roi.width));
    return kitOk;
}

/*
 * Splits, merges and extracts channels with plain nested loops over rows and pixels. The float
 * functions find their rows through rowOf, while the byte ones add the step directly, since a byte
 * pointer needs no cast. The region is checked before the pointers and both before the first
 * write, so a rejected call leaves the destination untouched.
 */
#include "kit/channels.h"

namespace {

// Steps count bytes, so the offset is added to a byte pointer; adding it to a float pointer would
// move four times too far. Widening y first keeps y * step from overflowing int on large pictures.
template <typename T>
const T* rowOf(const T* base, int step, int y)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(base) + ptrdiff_t(y) * step);
}

template <typename T>
T* rowOf(T* base, int step, int y)
{
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(base) + ptrdiff_t(y) * step);
}

}  // namespace

KitStatus ippiCopy_32f_C4P4R(const float* src, int srcStep, float* const dst[4], int dstStep, KitSize roi)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!src || !dst || !dst[0] || !dst[1] || !dst[2] || !dst[3]) return kitNullPtrErr;
    for (int y = 0; y < roi.height; ++y) {
        const float* from = rowOf(src, srcStep, y);
        float* planes[4];
        // All four planes share one dstStep, so they must have the same row layout.
        for (int c = 0; c < 4; ++c) planes[c] = rowOf(dst[c], dstStep, y);
        for (int x = 0; x < roi.width; ++x)
            for (int c = 0; c < 4; ++c) planes[c][x] = from[4 * x + c];
    }
    return kitOk;
}

KitStatus ippiCopy_32f_P4C4R(const float* const src[4], int srcStep, float* dst, int dstStep, KitSize roi)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!dst || !src || !src[0] || !src[1] || !src[2] || !src[3]) return kitNullPtrErr;
    for (int y = 0; y < roi.height; ++y) {
        float* to = rowOf(dst, dstStep, y);
        const float* planes[4];
        for (int c = 0; c < 4; ++c) planes[c] = rowOf(src[c], srcStep, y);
        for (int x = 0; x < roi.width; ++x)
            for (int c = 0; c < 4; ++c) to[4 * x + c] = planes[c][x];
    }
    return kitOk;
}

KitStatus ippiCopy_8u_C1C4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!src || !dst) return kitNullPtrErr;
    for (int y = 0; y < roi.height; ++y) {
        const uint8_t* from = src + ptrdiff_t(y) * srcStep;
        uint8_t* to = dst + ptrdiff_t(y) * dstStep;
        // With dst at byte 3 of the first pixel, this writes bytes 3, 7, 11 and so on.
        for (int x = 0; x < roi.width; ++x) to[4 * x] = from[x];
    }
    return kitOk;
}

KitStatus ippiCopy_8u_C4C1R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!src || !dst) return kitNullPtrErr;
    for (int y = 0; y < roi.height; ++y) {
        const uint8_t* from = src + ptrdiff_t(y) * srcStep;
        uint8_t* to = dst + ptrdiff_t(y) * dstStep;
        for (int x = 0; x < roi.width; ++x) to[x] = from[4 * x];
    }
    return kitOk;
}

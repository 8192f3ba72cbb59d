/*
 * Simple loops over float arrays that test pointers before the length, so a null pointer with
 * length 0 gives kitNullPtrErr. A failed check returns before any element is written.
 */
#include "kit/vector_ops.h"

#include <cmath>

KitStatus ippsAbs_32f_I(float* srcDst, int len)
{
    if (!srcDst) return kitNullPtrErr;
    if (len <= 0) return kitSizeErr;
    for (int i = 0; i < len; ++i) srcDst[i] = std::fabs(srcDst[i]);
    return kitOk;
}

KitStatus ippsAbs_32f(const float* src, float* dst, int len)
{
    if (!src || !dst) return kitNullPtrErr;
    if (len <= 0) return kitSizeErr;
    for (int i = 0; i < len; ++i) dst[i] = std::fabs(src[i]);
    return kitOk;
}

KitStatus ippsMaxEvery_32f_I(const float* src, float* srcDst, int len)
{
    if (!src || !srcDst) return kitNullPtrErr;
    if (len <= 0) return kitSizeErr;
    // A NaN on either side compares false, so srcDst[i] keeps its value.
    for (int i = 0; i < len; ++i) srcDst[i] = src[i] > srcDst[i] ? src[i] : srcDst[i];
    return kitOk;
}

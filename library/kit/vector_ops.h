// Element-wise operations on float vectors.
#pragma once

#include "kit/kit_types.h"

KitStatus ippsAbs_32f_I(float* srcDst, int len);
KitStatus ippsAbs_32f(const float* src, float* dst, int len);
// srcDst[i] = max(src[i], srcDst[i]).
KitStatus ippsMaxEvery_32f_I(const float* src, float* srcDst, int len);

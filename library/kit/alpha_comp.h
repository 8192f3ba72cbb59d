// Alpha composition of two four-channel 8-bit pictures (R, G, B, A), pixel by pixel.
#pragma once

#include "kit/kit_types.h"

enum KitAlphaType : int {
    kitAlphaOver = 0,  // A occludes B
};

// dst = src1 composited with src2 by alphaType, with a = src1's alpha / 255 and
// b = src2's alpha / 255. Over: colour a*A + (1 - a)*b*B, alpha a + (1 - a)*b, each
// rounded to nearest. dst may be src2 (in place). Other types: kitBadArgErr.
KitStatus ippiAlphaComp_8u_AC4R(const uint8_t* src1, int src1Step, const uint8_t* src2, int src2Step, uint8_t* dst,
                                int dstStep, KitSize roi, int alphaType);

// Bordered copies of 32-bit planes and the maximum filter.
#pragma once

#include "kit/kit_types.h"

// Copies the source region (32-bit words) into dst at (leftBorderWidth,
// topBorderHeight) and fills the rest of dstRoi with value.
KitStatus ippiCopyConstBorder_32s_C1R(const int32_t* src, int srcStep, KitSize srcRoi, int32_t* dst, int dstStep,
                                      KitSize dstRoi, int topBorderHeight, int leftBorderWidth, int32_t value);

// dst(x, y) = max of src over columns x - anchorX .. x - anchorX + mask.width - 1 and
// the rows likewise. src points at the first pixel of the region inside a plane that
// holds the whole neighbourhood (the caller provides the border).
KitStatus ippiFilterMax_32f_C1R(const float* src, int srcStep, float* dst, int dstStep, KitSize dstRoi, KitSize mask,
                                int anchorX, int anchorY);

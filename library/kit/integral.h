// Integral images and window statistics for cascade detection. Rows are addressed as
// stored (row 0 first in memory); steps are in bytes.
#pragma once

#include "kit/kit_types.h"

// Over a picture p of roi.width x roi.height pixels, fills (width + 1) x (height + 1)
// values: sum(x, y) = sumStart + the sum of p(i, j) over i < x, j < y, and
// sqsum(x, y) = sqsumStart + the sum of p(i, j)^2 over the same pixels. Row 0 and
// column 0 hold the start values. Each value is computed exactly and rounded once, so a
// float sum started at -2^24 stays exact while the pixel sum is below 2^25.
KitStatus ippiSqrIntegral_8u32f64f_C1R(const uint8_t* src, int srcStep, float* sum, int sumStep, double* sqsum,
                                       int sqsumStep, KitSize roi, float sumStart, double sqsumStart);

// For every position (x, y) of roi: the standard deviation of the pixels of rect placed
// at (x + rect.x, y + rect.y), from the integrals above: with S the rectangle's sum
// (single precision) and T its sum of squares (double precision), over n pixels,
// sqrt(max(0, T/n - (S/n)^2)).
KitStatus ippiRectStdDev_32f_C1R(const float* sum, int sumStep, const double* sqsum, int sqsumStep, float* dst,
                                 int dstStep, KitSize roi, KitRect rect);

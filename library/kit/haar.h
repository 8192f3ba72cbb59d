// Haar stump classifiers: one state per cascade stage, evaluated over a region of
// window positions with a byte mask. Rows are addressed as stored (row 0 first in
// memory); steps are in bytes.
#pragma once

#include "kit/kit_types.h"

struct IppiHaarClassifier_32f;

// Builds a stage from classifierCount stumps in evaluation order. Classifier k has
// rectCounts[k] rectangles (consecutive in rects and weights, positions relative to the
// window), a threshold, and the values it adds when its feature is below threshold x
// norm (leftValues[k]) or not (rightValues[k]).
KitStatus ippiHaarClassifierInitAlloc_32f(IppiHaarClassifier_32f** state, const KitRect* rects, const float* weights,
                                          const float* thresholds, const float* leftValues, const float* rightValues,
                                          const int* rectCounts, int classifierCount);
// The largest x + width and y + height over the stage's rectangles.
KitStatus ippiGetHaarClassifierSize_32f(const IppiHaarClassifier_32f* state, KitSize* size);
KitStatus ippiHaarClassifierFree_32f(IppiHaarClassifier_32f* state);

// Applies one stage at every window position (x, y) of roi whose mask byte is not 0.
// sum is an integral image (see kit/integral.h) addressed at the window's first column
// and first stored row; norm holds one value per position. A stump's feature is the
// weighted sum of its rectangle sums, each ((I(x1, y1) - I(x0, y1)) - I(x1, y0)) + I(x0, y0)
// in single precision, added rectangle by rectangle; the stage sum adds the stumps'
// values in order. A window whose stage sum is below threshold gets mask 0. positive
// receives the number of windows whose mask is still not 0.
KitStatus ippiApplyHaarClassifier_32f_C1R(const float* sum, int sumStep, const float* norm, int normStep,
                                          uint8_t* mask, int maskStep, KitSize roi, int* positive, float threshold,
                                          const IppiHaarClassifier_32f* state);

// The same computation written plainly, one window at a time; the fast form above must
// give identical masks.
KitStatus ApplyHaarClassifierReference(const float* sum, int sumStep, const float* norm, int normStep, uint8_t* mask,
                                       int maskStep, KitSize roi, int* positive, float threshold,
                                       const IppiHaarClassifier_32f* state);

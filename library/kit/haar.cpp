/*
 * Builds, measures and frees one classifier stage, which owns copies of the caller's arrays: the
 * stumps index into one flat run of rectangles and weights, and the extent is worked out once, at
 * build time.
 */
#include <algorithm>
#include <new>

#include "kit/haar_state.h"

KitStatus ippiHaarClassifierInitAlloc_32f(IppiHaarClassifier_32f** state, const KitRect* rects, const float* weights,
                                          const float* thresholds, const float* leftValues, const float* rightValues,
                                          const int* rectCounts, int classifierCount)
{
    if (!state) return kitNullPtrErr;
    *state = nullptr;
    if (classifierCount <= 0) return kitSizeErr;
    if (!rects || !weights || !thresholds || !leftValues || !rightValues || !rectCounts) return kitNullPtrErr;
    auto* stage = new (std::nothrow) IppiHaarClassifier_32f;
    if (!stage) return kitNullPtrErr;
    // Running start of each stump's rectangles: counts 2, 3, 2 give starts 0, 2, 5 and a total of
    // 7. A negative count is taken as 0, which keeps the starts from moving back.
    int total = 0;
    for (int k = 0; k < classifierCount; ++k) {
        const int count = std::max(rectCounts[k], 0);
        stage->stumps.push_back({total, count, thresholds[k], leftValues[k], rightValues[k]});
        total += count;
    }
    stage->rects.assign(rects, rects + total);
    stage->weights.assign(weights, weights + total);
    // Extents run from the window's origin: x = 4 with width 6 needs 10 columns.
    for (const KitRect& r : stage->rects) {
        stage->extent.width = std::max(stage->extent.width, r.x + r.width);
        stage->extent.height = std::max(stage->extent.height, r.y + r.height);
    }
    *state = stage;
    return kitOk;
}

KitStatus ippiGetHaarClassifierSize_32f(const IppiHaarClassifier_32f* state, KitSize* size)
{
    if (!state || !size) return kitNullPtrErr;
    *size = state->extent;
    return kitOk;
}

KitStatus ippiHaarClassifierFree_32f(IppiHaarClassifier_32f* state)
{
    // Deleting a null state does nothing, so null also returns kitOk.
    delete state;
    return kitOk;
}

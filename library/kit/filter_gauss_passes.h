// The two passes of the Gaussian filter (kit/filter_gauss.h), shared by its builds.
#pragma once

#include <cstddef>

#include "kit/kit_types.h"
#include "kit/processor_builds.h"

namespace gauss {

// One filter call, with its weights made and its arguments checked. Steps in floats.
struct Passes {
    const float* src;
    ptrdiff_t srcStep;
    float* dst;
    ptrdiff_t dstStep;
    KitSize roi;
    const float* w;  // weights for offsets 0 .. max(columnRadius, rowRadius)
    int columnRadius, rowRadius;
    float border;
    float* scratch;  // 64-byte aligned, ScratchFloats(roi, rowRadius) floats
};

// The sum of the weights of the column taps that fall on the picture, in the order the
// plain column pass adds them.
inline float CoveredWeight(const float* w, int both, int reach)
{
    float weight = w[0];
    for (int j = 1; j <= both; ++j) weight += 2 * w[j];
    for (int j = both + 1; j <= reach; ++j) weight += w[j];
    return weight;
}

// Lanes of the widest vector build: the row pass's scratch rows are this many floats.
constexpr int kMaxLanes = 16;
// Columns the column passes handle at a time (the vector builds copy them into a strip):
// the rows a kernel spans stay in cache.
constexpr int kStripColumns = 128;

inline int64_t ScratchFloats(KitSize roi, int rowRadius)
{
    // The column pass keeps strips of kStripColumns columns; the row pass a block of rows
    // turned on its side with its border, and the block's results.
    const int64_t strips = kStripColumns * int64_t(roi.height);
    const int64_t turned = kMaxLanes * (2 * int64_t(roi.width) + 2 * int64_t(rowRadius));
    return strips > turned ? strips : turned;
}

// Both passes in a processor build: outputs side by side in the lanes, each adding the
// same terms in the same order as the plain passes do, so that every build gives the
// same bits.
using PassesFunction = void (*)(const Passes& p);
PassesFunction PassesIn(ProcessorBuild build);

}  // namespace gauss

/*
 * Evaluates one Haar stage in plain scalar code at every position whose mask byte is nonzero. The
 * entry point walks the region, adds up the chosen leaf of each stump, and builds each stump's
 * feature from weighted rectangle sums read off the integral image. The mask is both input and
 * output: failing positions become zero, so a later stage run on the same mask skips them.
 */
#include "kit/haar_state.h"

namespace {

float integralAt(const float* sum, int sumStep, int x, int y)
{
    return reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(sum) + ptrdiff_t(y) * sumStep)[x];
}

float rectSum(const float* sum, int sumStep, int x, int y, const KitRect& r)
{
    const int x0 = x + r.x, x1 = x0 + r.width, y0 = y + r.y, y1 = y0 + r.height;
    // Keep this grouping: the terms are single precision, so another order can round differently
    // and tip a comparison.
    return ((integralAt(sum, sumStep, x1, y1) - integralAt(sum, sumStep, x0, y1)) -
            integralAt(sum, sumStep, x1, y0)) +
           integralAt(sum, sumStep, x0, y0);
}

float stageSum(const float* sum, int sumStep, int x, int y, float norm, const IppiHaarClassifier_32f& stage)
{
    float total = 0.0f;
    for (const HaarStump& s : stage.stumps) {
        float feature = 0.0f;
        for (int r = 0; r < s.rectCount; ++r) {
            const size_t i = size_t(s.firstRect + r);
            feature += stage.weights[i] * rectSum(sum, sumStep, x, y, stage.rects[i]);
        }
        // Scaling the threshold avoids dividing by norm: threshold 0.5 and norm 20 compare against
        // 10, and a feature of exactly 10 takes right.
        total += feature < s.threshold * norm ? s.left : s.right;
    }
    return total;
}

}  // namespace

KitStatus ApplyHaarClassifierReference(const float* sum, int sumStep, const float* norm, int normStep, uint8_t* mask,
                                       int maskStep, KitSize roi, int* positive, float threshold,
                                       const IppiHaarClassifier_32f* state)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!sum || !norm || !mask || !positive || !state) return kitNullPtrErr;
    int survivors = 0;
    for (int y = 0; y < roi.height; ++y) {
        uint8_t* m = mask + ptrdiff_t(y) * maskStep;
        const float* n =
            reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(norm) + ptrdiff_t(y) * normStep);
        for (int x = 0; x < roi.width; ++x) {
            if (!m[x]) continue;
            if (stageSum(sum, sumStep, x, y, n[x], *state) < threshold)
                m[x] = 0;
            else
                ++survivors;
        }
    }
    *positive = survivors;
    return kitOk;
}

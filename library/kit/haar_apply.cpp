// The fast stage evaluation. Dense stretches of live windows are evaluated many
// positions at a time (the loops over i vectorise: neighbouring windows read
// neighbouring integral values); sparse ones one window at a time. Both add in the same
// order as the reference, so the masks are identical.
#include <cstring>
#include <vector>

#include "kit/haar_state.h"

namespace {

// A rectangle as four offsets (in floats) from the window's integral origin.
struct CornerOffsets {
    int a, b, c, d;  // (x0, y0), (x1, y0), (x0, y1), (x1, y1)
    float weight;
};

struct Stump {
    int firstRect;
    int rectCount;
    float threshold, left, right;
};

struct StagePlan {
    std::vector<Stump> stumps;
    std::vector<CornerOffsets> corners;
};

StagePlan makePlan(const IppiHaarClassifier_32f& stage, int stride)
{
    StagePlan plan;
    plan.stumps.reserve(size_t(stage.classifierCount));
    plan.corners.reserve(stage.rects.size());
    for (int k = 0; k < stage.classifierCount; ++k) {
        plan.stumps.push_back({stage.firstRect[k], stage.rectCount[k], stage.threshold[k], stage.left[k],
                               stage.right[k]});
        for (int r = 0; r < stage.rectCount[k]; ++r) {
            const KitRect& q = stage.rects[size_t(stage.firstRect[k] + r)];
            const int top = q.y * stride, bottom = (q.y + q.height) * stride;
            plan.corners.push_back({top + q.x, top + q.x + q.width, bottom + q.x, bottom + q.x + q.width,
                                    stage.weights[size_t(stage.firstRect[k] + r)]});
        }
    }
    return plan;
}

inline float rectSum(const float* p, const CornerOffsets& o)
{
    return ((p[o.d] - p[o.c]) - p[o.b]) + p[o.a];
}

constexpr int kChunk = 64;

// Stage sums of n neighbouring windows whose integral origins start at p.
void denseStageSums(const float* __restrict p, const float* __restrict norm, int n, const StagePlan& plan,
                    float* __restrict total)
{
    for (int i = 0; i < n; ++i) total[i] = 0.0f;
    for (const Stump& s : plan.stumps) {
        const CornerOffsets* o = &plan.corners[size_t(s.firstRect)];
        const float thr = s.threshold, left = s.left, right = s.right;
        if (s.rectCount == 2) {
            const CornerOffsets r0 = o[0], r1 = o[1];
            for (int i = 0; i < n; ++i) {
                float f = r0.weight * rectSum(p + i, r0);
                f += r1.weight * rectSum(p + i, r1);
                total[i] += f < thr * norm[i] ? left : right;
            }
        } else {
            float feature[kChunk];
            for (int i = 0; i < n; ++i) feature[i] = 0.0f;
            for (int r = 0; r < s.rectCount; ++r) {
                const CornerOffsets rr = o[r];
                for (int i = 0; i < n; ++i) feature[i] += rr.weight * rectSum(p + i, rr);
            }
            for (int i = 0; i < n; ++i) total[i] += feature[i] < thr * norm[i] ? left : right;
        }
    }
}

float singleStageSum(const float* p, float norm, const StagePlan& plan)
{
    float total = 0.0f;
    for (const Stump& s : plan.stumps) {
        const CornerOffsets* o = &plan.corners[size_t(s.firstRect)];
        float f = 0.0f;
        for (int r = 0; r < s.rectCount; ++r) f += o[r].weight * rectSum(p, o[r]);
        total += f < s.threshold * norm ? s.left : s.right;
    }
    return total;
}

int liveCount(const uint8_t* m, int n)
{
    int live = 0;
    for (int i = 0; i < n; ++i) live += m[i] != 0;
    return live;
}

// One chunk of a row: returns the survivors.
int applyChunk(const float* p, const float* norm, uint8_t* m, int n, float threshold, const StagePlan& plan)
{
    const int live = liveCount(m, n);
    if (live == 0) return 0;
    int survivors = 0;
    // Below a quarter alive, evaluating every position costs more than it saves.
    if (live * 4 >= n) {
        float total[kChunk];
        denseStageSums(p, norm, n, plan, total);
        for (int i = 0; i < n; ++i) {
            if (m[i] && total[i] < threshold) m[i] = 0;
            survivors += m[i] != 0;
        }
        return survivors;
    }
    for (int i = 0; i < n; ++i) {
        if (!m[i]) continue;
        if (singleStageSum(p + i, norm[i], plan) < threshold)
            m[i] = 0;
        else
            ++survivors;
    }
    return survivors;
}

}  // namespace

KitStatus ippiApplyHaarClassifier_32f_C1R(const float* sum, int sumStep, const float* norm, int normStep,
                                          uint8_t* mask, int maskStep, KitSize roi, int* positive,
                                          float threshold, const IppiHaarClassifier_32f* state)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!sum || !norm || !mask || !positive || !state) return kitNullPtrErr;
    if (sumStep % int(sizeof(float)) != 0)
        return ApplyHaarClassifierReference(sum, sumStep, norm, normStep, mask, maskStep, roi, positive, threshold,
                                            state);
    const int stride = sumStep / int(sizeof(float));
    const StagePlan plan = makePlan(*state, stride);
    int survivors = 0;
    for (int y = 0; y < roi.height; ++y) {
        const float* p = sum + ptrdiff_t(y) * stride;
        const float* n = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(norm) + ptrdiff_t(y) * normStep);
        uint8_t* m = mask + ptrdiff_t(y) * maskStep;
        for (int x = 0; x < roi.width; x += kChunk) {
            const int count = roi.width - x < kChunk ? roi.width - x : kChunk;
            survivors += applyChunk(p + x, n + x, m + x, count, threshold, plan);
        }
    }
    *positive = survivors;
    return kitOk;
}

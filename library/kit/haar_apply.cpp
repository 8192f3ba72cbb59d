// The fast stage evaluation. Windows are taken eight neighbours at a time (a group):
// neighbouring windows read neighbouring integral values, so one vector instruction
// serves the whole group. Groups with a live window are collected into blocks, and a
// block is evaluated stump by stump while its sums stay in cache. Dead windows inside a
// live group are evaluated too but never revived. A row's tail that does not fill a group
// is evaluated as the group ending at the row's end (a row narrower than a group, one
// window at a time). Every window adds in the same order as the reference, so the masks
// are identical.
#include <cstdint>
#include <cstring>
#include <vector>

#include "kit/haar_state.h"
#include "kit/processor_builds.h"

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
        plan.stumps.push_back(
            {stage.firstRect[k], stage.rectCount[k], stage.threshold[k], stage.left[k], stage.right[k]});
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

constexpr int kGroup = 8;
constexpr int kBlockGroups = 64;

// Live groups waiting for evaluation: each group's integral offset, norms and mask.
struct GroupBlock {
    int count = 0;
    int offset[kBlockGroups];
    int firstLane[kBlockGroups];  // lanes before it belong to the group before (a row's tail)
    uint8_t* mask[kBlockGroups];
    float norm[kBlockGroups * kGroup];
    float total[kBlockGroups * kGroup];
};

// Stage sums of the block's groups, stump by stump.
KIT_BUILD_BODY void groupStageSumsBody(const float* __restrict base, const int* __restrict offset,
                                       const float* __restrict norm, int groups, const Stump* stumps, int stumpCount,
                                       const CornerOffsets* corners, float* __restrict total)
{
    for (int i = 0; i < groups * kGroup; ++i) total[i] = 0.0f;
    for (int k = 0; k < stumpCount; ++k) {
        const Stump s = stumps[k];
        const CornerOffsets* o = corners + s.firstRect;
        if (s.rectCount == 2) {
            const CornerOffsets r0 = o[0], r1 = o[1];
            for (int g = 0; g < groups; ++g) {
                const float* q = base + offset[g];
                const float* n = norm + g * kGroup;
                float* t = total + g * kGroup;
                for (int j = 0; j < kGroup; ++j) {
                    float f = r0.weight * rectSum(q + j, r0);
                    f += r1.weight * rectSum(q + j, r1);
                    t[j] += f < s.threshold * n[j] ? s.left : s.right;
                }
            }
        } else if (s.rectCount == 3) {
            const CornerOffsets r0 = o[0], r1 = o[1], r2 = o[2];
            for (int g = 0; g < groups; ++g) {
                const float* q = base + offset[g];
                const float* n = norm + g * kGroup;
                float* t = total + g * kGroup;
                for (int j = 0; j < kGroup; ++j) {
                    float f = r0.weight * rectSum(q + j, r0);
                    f += r1.weight * rectSum(q + j, r1);
                    f += r2.weight * rectSum(q + j, r2);
                    t[j] += f < s.threshold * n[j] ? s.left : s.right;
                }
            }
        } else {
            for (int i = 0; i < groups * kGroup; ++i) {
                const float* q = base + offset[i / kGroup] + i % kGroup;
                float f = 0.0f;
                for (int r = 0; r < s.rectCount; ++r) f += o[r].weight * rectSum(q, o[r]);
                total[i] += f < s.threshold * norm[i] ? s.left : s.right;
            }
        }
    }
}
constexpr EachBuild<groupStageSumsBody> groupStageSums{};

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

bool anyLive(const uint8_t* m)
{
    uint64_t bytes;
    std::memcpy(&bytes, m, sizeof bytes);
    return bytes != 0;
}

// For each of the 256 lane patterns: the byte mask (byte j is 0xff when bit j is set)
// and the number of lanes set.
struct LaneMasks {
    uint64_t bytes[256];
    int lanes[256];
    constexpr LaneMasks() : bytes(), lanes()
    {
        for (int bits = 0; bits < 256; ++bits)
            for (int j = 0; j < kGroup; ++j)
                if (bits >> j & 1) {
                    bytes[bits] |= uint64_t(0xff) << (8 * j);
                    ++lanes[bits];
                }
    }
};
constexpr LaneMasks kLaneMasks;

// Kills the group's windows whose sum is below threshold, from lane firstLane on (a dead
// window stays dead whatever its sum), and returns the survivors among those lanes.
inline int updateGroupMask(uint8_t* m, const float* total, int firstLane, float threshold)
{
    const unsigned earlier = (1u << firstLane) - 1;
    unsigned pass = earlier;
    for (int j = 0; j < kGroup; ++j) pass |= unsigned(total[j] >= threshold) << j;
    uint64_t bytes;
    std::memcpy(&bytes, m, sizeof bytes);
    bytes &= kLaneMasks.bytes[pass];
    std::memcpy(m, &bytes, sizeof bytes);
    unsigned live = 0;
    for (int j = 0; j < kGroup; ++j) live |= unsigned((bytes >> (8 * j) & 0xff) != 0) << j;
    return kLaneMasks.lanes[live & ~earlier & 0xffu];
}

class StageRun {
public:
    StageRun(const float* base, float threshold, const StagePlan& plan)
        : base_(base), threshold_(threshold), plan_(plan)
    {
    }

    void AddGroup(int offset, const float* norm, uint8_t* mask, int firstLane)
    {
        block_.offset[block_.count] = offset;
        block_.firstLane[block_.count] = firstLane;
        block_.mask[block_.count] = mask;
        std::memcpy(block_.norm + block_.count * kGroup, norm, sizeof(float) * kGroup);
        if (++block_.count == kBlockGroups) Flush();
    }

    void AddSingle(int offset, float norm, uint8_t* mask)
    {
        if (singleStageSum(base_ + offset, norm, plan_) < threshold_)
            *mask = 0;
        else
            ++survivors_;
    }

    void Flush()
    {
        if (block_.count == 0) return;
        groupStageSums(base_, block_.offset, block_.norm, block_.count, plan_.stumps.data(),
                       int(plan_.stumps.size()), plan_.corners.data(), block_.total);
        for (int g = 0; g < block_.count; ++g)
            survivors_ +=
                updateGroupMask(block_.mask[g], block_.total + g * kGroup, block_.firstLane[g], threshold_);
        block_.count = 0;
    }

    int Survivors() const { return survivors_; }

private:
    const float* base_;
    float threshold_;
    const StagePlan& plan_;
    GroupBlock block_;
    int survivors_ = 0;
};

}  // namespace

KitStatus ippiApplyHaarClassifier_32f_C1R(const float* sum, int sumStep, const float* norm, int normStep,
                                          uint8_t* mask, int maskStep, KitSize roi, int* positive, float threshold,
                                          const IppiHaarClassifier_32f* state)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!sum || !norm || !mask || !positive || !state) return kitNullPtrErr;
    const int64_t lastOffset = int64_t(roi.height + state->extent.height) * (sumStep / int(sizeof(float))) +
                               roi.width + state->extent.width;
    if (sumStep % int(sizeof(float)) != 0 || lastOffset > INT32_MAX)
        return ApplyHaarClassifierReference(sum, sumStep, norm, normStep, mask, maskStep, roi, positive, threshold,
                                            state);
    const int stride = sumStep / int(sizeof(float));
    const StagePlan plan = makePlan(*state, stride);
    StageRun run(sum, threshold, plan);
    const int groupedWidth = roi.width / kGroup * kGroup;
    // A row's tail is evaluated as the group that ends at the row's end, overlapping the
    // last full group; only its lanes past that group count.
    const int tail = roi.width - groupedWidth;
    for (int y = 0; y < roi.height; ++y) {
        const float* n =
            reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(norm) + ptrdiff_t(y) * normStep);
        uint8_t* m = mask + ptrdiff_t(y) * maskStep;
        for (int x = 0; x < groupedWidth; x += kGroup)
            if (anyLive(m + x)) run.AddGroup(y * stride + x, n + x, m + x, 0);
        if (tail == 0) continue;
        if (groupedWidth == 0) {
            for (int x = 0; x < roi.width; ++x)
                if (m[x]) run.AddSingle(y * stride + x, n[x], m + x);
            continue;
        }
        const int x = roi.width - kGroup;
        if (anyLive(m + x)) run.AddGroup(y * stride + x, n + x, m + x, kGroup - tail);
    }
    run.Flush();
    *positive = run.Survivors();
    return kitOk;
}

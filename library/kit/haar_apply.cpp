// The fast stage evaluation. Windows are taken eight neighbours at a time (a group):
// neighbouring windows read neighbouring integral values, so one vector instruction
// serves the whole group. A group starts at the first live window of its row that no
// group covers yet, which covers a row's live windows with the fewest groups; one that
// would reach past the row's end ends there instead (a row narrower than a group goes one
// window at a time). Groups are collected into blocks, and a block is evaluated stump by
// stump while its sums stay in cache. Dead windows inside a group are evaluated too but
// never revived. Every window adds in the same order as the reference, so the masks are
// identical.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kit/haar_state.h"
#include "kit/processor_builds.h"

namespace {

// A rectangle as four offsets (in floats) from the window's integral origin.
struct CornerOffsets {
    int a, b, c, d;  // (x0, y0), (x1, y0), (x0, y1), (x1, y1)
    float weight;
};

inline CornerOffsets cornersOf(const KitRect& q, float weight, int stride)
{
    const int top = q.y * stride + q.x, bottom = top + q.height * stride;
    return {top, top + q.width, bottom, bottom + q.width, weight};
}

inline float rectSum(const float* p, const CornerOffsets& o)
{
    return ((p[o.d] - p[o.c]) - p[o.b]) + p[o.a];
}

constexpr int kGroup = 8;
constexpr int kBlockGroups = 64;

// Live groups waiting for evaluation: where each group's windows start in the integral
// and in the norms, its mask and the lanes that count.
struct GroupBlock {
    int count = 0;
    int offset[kBlockGroups];
    int normOffset[kBlockGroups];
    int firstLane[kBlockGroups];  // lanes before it belong to the group before (a row's tail)
    uint8_t* mask[kBlockGroups];
    float total[kBlockGroups * kGroup];
    uint8_t passed[kBlockGroups];  // bit j: lane j's stage sum reached the threshold
};

// The stage's rectangles with their offsets at this integral row stride.
struct StageShape {
    const HaarStump* stumps;
    int stumpCount;
    const KitRect* rects;
    const float* weights;
    int stride;
};

// A stump's feature at window p, rectangle by rectangle.
inline float featureAt(const float* p, const StageShape& shape, const HaarStump& s)
{
    float f = 0.0f;
    for (int r = 0; r < s.rectCount; ++r) {
        const int i = s.firstRect + r;
        const CornerOffsets o = cornersOf(shape.rects[i], shape.weights[i], shape.stride);
        f += o.weight * rectSum(p, o);
    }
    return f;
}

// Stage sums of the block's groups, stump by stump (the stump's sums for all groups
// while its offsets stay in registers), then each lane's verdict as a bit.
KIT_BUILD_BODY void groupStageSumsBody(const float* __restrict base, const int* __restrict offset,
                                       const float* __restrict norms, const int* __restrict normOffset, int groups,
                                       const StageShape* shape, float threshold, float* __restrict total,
                                       uint8_t* __restrict passed)
{
    for (int i = 0; i < groups * kGroup; ++i) total[i] = 0.0f;
    const int stride = shape->stride;
    for (int k = 0; k < shape->stumpCount; ++k) {
        const HaarStump s = shape->stumps[k];
        const KitRect* q = shape->rects + s.firstRect;
        const float* w = shape->weights + s.firstRect;
        if (s.rectCount == 2) {
            const CornerOffsets r0 = cornersOf(q[0], w[0], stride), r1 = cornersOf(q[1], w[1], stride);
            for (int g = 0; g < groups; ++g) {
                const float* p = base + offset[g];
                const float* n = norms + normOffset[g];
                float* t = total + g * kGroup;
                for (int j = 0; j < kGroup; ++j) {
                    float f = r0.weight * rectSum(p + j, r0);
                    f += r1.weight * rectSum(p + j, r1);
                    t[j] += f < s.threshold * n[j] ? s.left : s.right;
                }
            }
        } else if (s.rectCount == 3) {
            const CornerOffsets r0 = cornersOf(q[0], w[0], stride), r1 = cornersOf(q[1], w[1], stride),
                                r2 = cornersOf(q[2], w[2], stride);
            for (int g = 0; g < groups; ++g) {
                const float* p = base + offset[g];
                const float* n = norms + normOffset[g];
                float* t = total + g * kGroup;
                for (int j = 0; j < kGroup; ++j) {
                    float f = r0.weight * rectSum(p + j, r0);
                    f += r1.weight * rectSum(p + j, r1);
                    f += r2.weight * rectSum(p + j, r2);
                    t[j] += f < s.threshold * n[j] ? s.left : s.right;
                }
            }
        } else {
            for (int g = 0; g < groups; ++g)
                for (int j = 0; j < kGroup; ++j) {
                    const float f = featureAt(base + offset[g] + j, *shape, s);
                    total[g * kGroup + j] += f < s.threshold * norms[normOffset[g] + j] ? s.left : s.right;
                }
        }
    }
    for (int g = 0; g < groups; ++g) {
        unsigned bits = 0;
        for (int j = 0; j < kGroup; ++j) bits |= unsigned(total[g * kGroup + j] >= threshold) << j;
        passed[g] = uint8_t(bits);
    }
}
constexpr EachBuild<groupStageSumsBody> groupStageSums{};

float singleStageSum(const float* p, float norm, const StageShape& shape)
{
    float total = 0.0f;
    for (int k = 0; k < shape.stumpCount; ++k) {
        const HaarStump& s = shape.stumps[k];
        total += featureAt(p, shape, s) < s.threshold * norm ? s.left : s.right;
    }
    return total;
}

// The index of the first byte that is not 0 in the mask bytes of a group, which has one:
// the lowest set bit lies in it, since the bytes are read little-endian.
int firstLiveByte(uint64_t bytes)
{
    return __builtin_ctzll(bytes) / 8;
}

uint64_t maskBytes(const uint8_t* m)
{
    uint64_t bytes;
    std::memcpy(&bytes, m, sizeof bytes);
    return bytes;
}

// Bit j set where byte j of the group's mask is not 0.
unsigned liveLanes(uint64_t bytes)
{
    bytes |= bytes >> 4;
    bytes |= bytes >> 2;
    bytes |= bytes >> 1;
    bytes &= 0x0101010101010101u;
    return unsigned((bytes * 0x0102040810204080u) >> 56);
}

// Byte j is 0xff where bit j is set, for each of the 256 lane patterns.
struct LaneBytes {
    uint64_t bytes[256];
    constexpr LaneBytes() : bytes()
    {
        for (int bits = 0; bits < 256; ++bits)
            for (int j = 0; j < kGroup; ++j)
                if (bits >> j & 1) bytes[bits] |= uint64_t(0xff) << (8 * j);
    }
};
constexpr LaneBytes kLaneBytes;

// The number of bits set in each byte value.
struct BitCounts {
    uint8_t count[256];
    constexpr BitCounts() : count()
    {
        for (int bits = 1; bits < 256; ++bits) count[bits] = uint8_t(count[bits >> 1] + (bits & 1));
    }
};
constexpr BitCounts kBitCounts;

// Kills the group's windows that did not pass, from lane firstLane on (a dead window stays
// dead whatever its sum), and returns the survivors among those lanes.
inline int updateGroupMask(uint8_t* m, unsigned passed, int firstLane)
{
    const unsigned earlier = (1u << firstLane) - 1;
    const uint64_t bytes = maskBytes(m) & kLaneBytes.bytes[(passed | earlier) & 0xffu];
    std::memcpy(m, &bytes, sizeof bytes);
    return kBitCounts.count[liveLanes(bytes) & ~earlier & 0xffu];
}

class StageRun {
public:
    StageRun(const float* base, const float* norms, float threshold, const StageShape& shape)
        : base_(base), norms_(norms), threshold_(threshold), shape_(shape)
    {
    }

    void AddGroup(int offset, int normOffset, uint8_t* mask, int firstLane)
    {
        block_.offset[block_.count] = offset;
        block_.normOffset[block_.count] = normOffset;
        block_.firstLane[block_.count] = firstLane;
        block_.mask[block_.count] = mask;
        if (++block_.count == kBlockGroups) Flush();
    }

    void AddSingle(int offset, float norm, uint8_t* mask)
    {
        if (singleStageSum(base_ + offset, norm, shape_) < threshold_)
            *mask = 0;
        else
            ++survivors_;
    }

    void Flush()
    {
        if (block_.count == 0) return;
        groupStageSums(base_, block_.offset, norms_, block_.normOffset, block_.count, &shape_, threshold_,
                       block_.total, block_.passed);
        for (int g = 0; g < block_.count; ++g)
            survivors_ += updateGroupMask(block_.mask[g], block_.passed[g], block_.firstLane[g]);
        block_.count = 0;
    }

    int Survivors() const { return survivors_; }

private:
    const float* base_;
    const float* norms_;
    float threshold_;
    const StageShape& shape_;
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
    const int64_t lastNorm = int64_t(roi.height) * (normStep / int(sizeof(float))) + roi.width;
    if (sumStep % int(sizeof(float)) != 0 || normStep % int(sizeof(float)) != 0 || lastOffset > INT32_MAX ||
        lastNorm > INT32_MAX)
        return ApplyHaarClassifierReference(sum, sumStep, norm, normStep, mask, maskStep, roi, positive, threshold,
                                            state);
    const int stride = sumStep / int(sizeof(float)), normStride = normStep / int(sizeof(float));
    const StageShape shape{state->stumps.data(), int(state->stumps.size()), state->rects.data(),
                           state->weights.data(), stride};
    StageRun run(sum, norm, threshold, shape);
    for (int y = 0; y < roi.height; ++y) {
        uint8_t* m = mask + ptrdiff_t(y) * maskStep;
        const int sumRow = y * stride, normRow = y * normStride;
        if (roi.width < kGroup) {
            for (int x = 0; x < roi.width; ++x)
                if (m[x]) run.AddSingle(sumRow + x, norm[normRow + x], m + x);
            continue;
        }
        // A group cut back to the row's end leaves its lanes already covered alone.
        for (int x = 0;;) {
            while (x + kGroup <= roi.width && maskBytes(m + x) == 0) x += kGroup;
            if (x + kGroup <= roi.width) {
                x += firstLiveByte(maskBytes(m + x));
            } else {
                while (x < roi.width && !m[x]) ++x;
                if (x == roi.width) break;
            }
            const int start = std::min(x, roi.width - kGroup);
            run.AddGroup(sumRow + start, normRow + start, m + start, x - start);
            x = start + kGroup;
        }
    }
    run.Flush();
    *positive = run.Survivors();
    return kitOk;
}

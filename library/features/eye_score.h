// The eye scorer's table layout and the one walk over a window position's features
// that both the search and the trainer use, so both read the same table entries.
#pragma once

#include "features/eye_hmax.h"

using eyeFeature = float;

constexpr int kEyeTableFloats = 44670;
constexpr int kEyeLevels = 12;
constexpr int kEyeReach = 5;  // features within +-5 pixels of the scored position
constexpr int kEyeS1Offset = 0;
constexpr int kEyeC1Offset = 23232;
constexpr int kEyeColumnBinOffset = 23244;
constexpr int kEyeRowBinOffset = 23247;
constexpr int kEyeLbpOffset[3] = {23253, 30392, 37531};
constexpr int kEyeLbpLabels = 59;
constexpr int kEyeS1Planes = 32;

// 0..11: the whole part of 12 x a normalised value, 1.0 and above in the top level.
inline int EyeLevel(float v)
{
    const int level = int(v * 12.f);
    return level < 11 ? (level < 0 ? 0 : level) : 11;
}

namespace eye_score_detail {

inline int lo(int v)
{
    return v < 0 ? 0 : v;
}
inline int hi(int v, int size)
{
    return v < size - 1 ? v : size - 1;
}

template <typename Visit>
void lbpTerms(const int* labels, int width, int height, int x, int y, int offset, Visit& visit)
{
    for (int i = lo(x - kEyeReach); i <= hi(x + kEyeReach, width); ++i)
        for (int j = lo(y - kEyeReach); j <= hi(y + kEyeReach, height); ++j)
            visit(offset + (i - x + kEyeReach) * 649 + (j - y + kEyeReach) * kEyeLbpLabels + labels[j * width + i]);
}

}  // namespace eye_score_detail

// Calls visit(table index) for every table entry that window position (x, y) reads,
// in the order the score adds them. s1Level(o, b, column, row) and c1Level(o, b,
// column, row) give the 0..11 levels of the normalised S1 (first scale of band b) and C1
// values.
template <typename S1Level, typename C1Level, typename Visit>
void ForEachEyeFeature(int width, int height, const int* full, const int* half, const int* quarter,
                       S1Level&& s1Level, C1Level&& c1Level, int x, int y, Visit&& visit)
{
    using namespace eye_score_detail;
    lbpTerms(full, width, height, x, y, kEyeLbpOffset[0], visit);
    lbpTerms(half, width / 2, height / 2, x / 2, y / 2, kEyeLbpOffset[1], visit);
    lbpTerms(quarter, width / 4, height / 4, x / 4, y / 4, kEyeLbpOffset[2], visit);
    for (int b = 0; b < 2; ++b)
        for (int o = 0; o < 8; ++o)
            for (int i = lo(x - kEyeReach); i <= hi(x + kEyeReach, kEyeS1Planes); ++i)
                for (int j = lo(y - kEyeReach); j <= hi(y + kEyeReach, kEyeS1Planes); ++j)
                    visit(kEyeS1Offset + o * 2904 + b * 1452 + (i - x + kEyeReach) * 132 +
                          (j - y + kEyeReach) * kEyeLevels + s1Level(o, b, i, j));
    const int cx = x < 0 ? 0 : (x > width - 1 ? width - 1 : x);
    const int cy = y < 0 ? 0 : (y > height - 1 ? height - 1 : y);
    for (int b = 0; b < 2; ++b)
        for (int o = 0; o < 8; ++o) visit(kEyeC1Offset + c1Level(o, b, cx, cy));
    visit(kEyeColumnBinOffset + int(float(cx) * 0.03125f * 3.f));
    visit(kEyeRowBinOffset + int(float(cy) * 0.03125f * 3.f));
}

// The same walk reading the levels straight from a feature set.
template <typename Visit>
void ForEachEyeFeature(int width, int height, const TEyeHMaxFeatures& features, const int* full, const int* half,
                       const int* quarter, int x, int y, Visit&& visit)
{
    ForEachEyeFeature(
        width, height, full, half, quarter,
        [&](int o, int b, int i, int j) { return EyeLevel(features.Response(o, 2 * b)[j * 32 + i]); },
        [&](int o, int b, int i, int j) { return EyeLevel(features.C1Band(o, b)[i * 128 + j]); }, x, y, visit);
}

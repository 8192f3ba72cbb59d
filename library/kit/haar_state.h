// Inside of a Haar stage state, shared by the fast and the reference evaluation.
#pragma once

#include <vector>

#include "kit/haar.h"

// One stump as the fast evaluation walks them: its rectangles are rects[firstRect] on.
struct HaarStump {
    int firstRect, rectCount;
    float threshold, left, right;
};

struct IppiHaarClassifier_32f {
    int classifierCount = 0;
    std::vector<int> rectCount;    // per stump
    std::vector<int> firstRect;    // per stump, index into rects
    std::vector<float> threshold;  // per stump
    std::vector<float> left;
    std::vector<float> right;
    std::vector<KitRect> rects;
    std::vector<float> weights;
    std::vector<HaarStump> stumps;
    KitSize extent{0, 0};
};

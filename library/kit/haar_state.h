// Inside of a Haar stage state, shared by the fast and the reference evaluation.
#pragma once

#include <vector>

#include "kit/haar.h"

// One stump: its rectangles are rects[firstRect] on, with their weights.
struct HaarStump {
    int firstRect, rectCount;
    float threshold, left, right;
};

struct IppiHaarClassifier_32f {
    std::vector<HaarStump> stumps;  // in evaluation order
    std::vector<KitRect> rects;
    std::vector<float> weights;
    KitSize extent{0, 0};
};

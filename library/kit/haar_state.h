// Inside of a Haar stage state, shared by the fast and the reference evaluation.
#pragma once

#include <vector>

#include "kit/haar.h"

struct IppiHaarClassifier_32f {
    int classifierCount = 0;
    std::vector<int> rectCount;    // per stump
    std::vector<int> firstRect;    // per stump, index into rects
    std::vector<float> threshold;  // per stump
    std::vector<float> left;
    std::vector<float> right;
    std::vector<KitRect> rects;
    std::vector<float> weights;
    KitSize extent{0, 0};
};

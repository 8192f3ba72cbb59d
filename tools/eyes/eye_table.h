// The table entries whose values are fixed (the C1 and position weights, and the zero
// entries of the top S1 levels and the unused slots); the trainer learns the rest.
#pragma once

#include <vector>

#include "features/eye_score.h"

void ApplyFixedEyeWeights(std::vector<float>& table);
// True for entries the trainer must leave as ApplyFixedEyeWeights sets them.
bool IsFixedEyeWeight(int index);

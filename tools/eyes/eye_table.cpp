/*
 * Sets the table entries that training must not change and tells the trainer which they are. Both
 * functions have to agree on the set, since the trainer skips the entries IsFixedEyeWeight names.
 */
#include "eye_table.h"

namespace {

const float kC1Weights[kEyeLevels] = {
    0, 0, 0, 0, -0.0346393f, 0.0202337f, 0.00950763f, 0.0294056f, -0.0245603f, 0.0000493442f, 0, 0};
const float kColumnWeights[3] = {0.0316777f, -0.0296066f, -0.00206952f};
const float kRowWeights[3] = {0.023418f, 0.0120446f, -0.0354609f};

}  // namespace

bool IsFixedEyeWeight(int index)
{
    if (index < kEyeC1Offset) return index % kEyeLevels >= 9;  // S1 levels 9..11
    // Everything from kEyeC1Offset up to the first LBP offset is fixed; later entries are learned.
    return index < kEyeLbpOffset[0];
}

void ApplyFixedEyeWeights(std::vector<float>& table)
{
    for (int i = 0; i < kEyeC1Offset; ++i)
        if (i % kEyeLevels >= 9) table[i] = 0.f;
    for (int l = 0; l < kEyeLevels; ++l) table[kEyeC1Offset + l] = kC1Weights[l];
    for (int b = 0; b < 3; ++b) {
        table[kEyeColumnBinOffset + b] = kColumnWeights[b];
        table[kEyeRowBinOffset + b] = kRowWeights[b];
        table[kEyeRowBinOffset + 3 + b] = 0.f;
    }
}

// Small feed-forward networks that score a 32 x 32 grey patch for one grid node:
// 1024 inputs, three tanh hidden neurons, one tanh output in (-0.5, 0.5). Lower output
// means a better match.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/TIppiImage.h"
#include "kit/processor_builds.h"

constexpr int kPatchSide = 32;
constexpr int kPatchInputs = kPatchSide * kPatchSide;
constexpr int kHiddenNeurons = 3;
// Words of one record of a network's part of the weight stream, without its skip words.
constexpr int kRecordWords = kHiddenNeurons * (1 + 1 + kPatchInputs) + 1 + 4;

class TNeuron {
public:
    float Bias = 0;
    alignas(32) float Weights[kPatchInputs] = {};
    float Output = 0;
    virtual ~TNeuron() = default;
};

class TNeuralNetwork {
public:
    unsigned char** LowTable = nullptr;
    unsigned char** HighTable = nullptr;
    unsigned char** DoneTable = nullptr;
    TNeuron Hidden[kHiddenNeurons];
    TNeuron OutputNeuron;
    TIppiImage Patch{timGray8u};

    TNeuralNetwork();
    TNeuralNetwork(const TNeuralNetwork&) = delete;
    TNeuralNetwork& operator=(const TNeuralNetwork&) = delete;
    virtual ~TNeuralNetwork();

    float FastPropagate_I(const float* input);
    // The rest of FastPropagate_I once the hidden neurons' dot products are known.
    float FinishPropagation(const float* dots);
    // Scores the 32 x 32 rectangle (x1, y1)-(x2, y2) of the picture held row-reversed
    // in img (picture row r is stored row r); the centre must lie in 0..255.
    float PropagateImageI(TIppiImage& img, int x1, int y1, int x2, int y2);
    // Reads this network's part of the weight stream at *cursor and moves past it.
    // -1, with nothing loaded and the cursor unmoved, when the part would run past end
    // or holds a weight that is not a finite number.
    int LoadFromStream(const unsigned char** cursor, const unsigned char* end);
    // Copies Bias and Weights of all four neurons.
    void CopyWeights(const TNeuralNetwork& other);
};

// The 1024 network inputs of a grey patch stored in reading order: the contrast stretch
// between lo and hi, clamped to [-0.5, 0.5].
void StretchPatch(const unsigned char* patch, int lo, int hi, float* input);
// dots[j] = the dot product of hidden weights wj with StretchPatch(patch, lo, hi), bit
// for bit as FastPropagate_I sums it, without storing the inputs.
void StretchedDots(const unsigned char* patch, int lo, int hi, const float* w0, const float* w1, const float* w2,
                   float* dots);
// The stretch levels of a packed 32 x 32 patch: the values at which five pixels have been
// counted from the dark and from the bright end.
void PatchLevels(const unsigned char* patch, int* lo, int* hi);
// Both in the given processor build (the functions above run the best one).
using StretchedDotsFunction = void (*)(const unsigned char* patch, int lo, int hi, const float* w0, const float* w1,
                                       const float* w2, float* dots);
using PatchLevelsFunction = void (*)(const unsigned char* patch, int* lo, int* hi);
StretchedDotsFunction StretchedDotsIn(ProcessorBuild build);
PatchLevelsFunction PatchLevelsIn(ProcessorBuild build);
// Copies the 32 x 32 rectangle at (x1, y1) of a row-reversed picture into a packed patch
// (reading order), pixels outside the picture 0.
void CutPatch(const TIppiImage& img, int x1, int y1, unsigned char* patch);

// The scrambling of the weight stream's words (its own inverse).
inline uint32_t ScrambleWord(uint32_t w)
{
    return w ^ 0x5EC7A11Eu;
}

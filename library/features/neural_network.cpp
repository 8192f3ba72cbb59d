#include "features/neural_network.h"

#include <cmath>
#include <cstring>

namespace {

// Eight running sums let the compiler keep the products in vector registers; the
// summation order is fixed, so results do not depend on the build.
float dot1024(const float* a, const float* b)
{
    float lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < kPatchInputs; k += 8)
        for (int l = 0; l < 8; ++l) lane[l] += a[k + l] * b[k + l];
    return ((lane[0] + lane[4]) + (lane[1] + lane[5])) + ((lane[2] + lane[6]) + (lane[3] + lane[7]));
}

float halfTanh(float s)
{
#ifdef _WIN32
    return 0.5f * std::tanh(s);  // the Windows build takes it in single precision
#else
    return float(0.5 * std::tanh(double(s)));
#endif
}

uint32_t readWord(const unsigned char* p)
{
    const uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return ScrambleWord(w);
}

float wordFloat(const unsigned char* p)
{
    const uint32_t w = readWord(p);
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

}  // namespace

void PatchLevels(const unsigned char* patch, int* lo, int* hi)
{
    int histogram[256] = {};
    for (int k = 0; k < kPatchInputs; ++k) ++histogram[patch[k]];
    int sum = 0;
    int v = 0;
    for (; v < 255; ++v) {
        sum += histogram[v];
        if (sum > 4) break;
    }
    *lo = v;
    sum = 0;
    for (v = 255; v > 0; --v) {
        sum += histogram[v];
        if (sum > 4) break;
    }
    *hi = v;
}

void StretchPatch(const unsigned char* patch, int lo, int hi, float* input)
{
    if (lo == hi) {
        const float flat = float(lo) / 255.0f - 0.5f;
        for (int k = 0; k < kPatchInputs; ++k) input[k] = flat;
        return;
    }
    const float factor = 1.0f / float(hi - lo);
    const float offset = -float(lo) / float(hi - lo) - 0.5f;
    for (int k = 0; k < kPatchInputs; ++k) {
        const float v = float(patch[k]) * factor + offset;
        input[k] = v < -0.5f ? -0.5f : (v > 0.5f ? 0.5f : v);
    }
}

void CutPatch(const TIppiImage& img, int x1, int y1, unsigned char* patch)
{
    std::memset(patch, 0, kPatchInputs);
    const int c0 = x1 < 0 ? -x1 : 0;
    const int c1 = x1 + kPatchSide > img.Width ? img.Width - x1 : kPatchSide;
    if (c1 <= c0) return;
    for (int r = 0; r < kPatchSide; ++r) {
        const int y = y1 + r;
        if (y < 0 || y >= img.Height) continue;
        // The work picture is row-reversed: picture row y is stored row y.
        std::memcpy(patch + r * kPatchSide + c0, img.Data + ptrdiff_t(y) * img.Step + x1 + c0, size_t(c1 - c0));
    }
}

TNeuralNetwork::TNeuralNetwork()
{
    Patch.AllocNew(kPatchSide, kPatchSide);
    Patch.Step = kPatchSide;  // packed rows: the patch is one run of 1024 bytes
}

TNeuralNetwork::~TNeuralNetwork()
{
    Patch.FreeImage();
}

float TNeuralNetwork::FastPropagate_I(const float* input)
{
    for (TNeuron& n : Hidden) n.Output = halfTanh(n.Bias + dot1024(n.Weights, input));
    const float* w = OutputNeuron.Weights;
    const float s =
        ((w[0] * Hidden[0].Output + OutputNeuron.Bias) + w[1] * Hidden[1].Output) + w[2] * Hidden[2].Output;
    OutputNeuron.Output = halfTanh(s);
    return OutputNeuron.Output;
}

float TNeuralNetwork::PropagateImageI(TIppiImage& img, int x1, int y1, int x2, int y2)
{
    unsigned char* patch = Patch.Data;
    CutPatch(img, x1, y1, patch);
    const int cx = (x1 + x2) / 2;
    const int cy = (y1 + y2) / 2;
    int lo;
    int hi;
    if (DoneTable[cx][cy]) {
        lo = LowTable[cx][cy];
        hi = HighTable[cx][cy];
    } else {
        PatchLevels(patch, &lo, &hi);
        LowTable[cx][cy] = static_cast<unsigned char>(lo);
        HighTable[cx][cy] = static_cast<unsigned char>(hi);
        DoneTable[cx][cy] = 1;
    }
    alignas(32) float input[kPatchInputs];
    StretchPatch(patch, lo, hi, input);
    return FastPropagate_I(input);
}

int TNeuralNetwork::LoadFromStream(const unsigned char** cursor, const unsigned char* end)
{
    const unsigned char* p = *cursor;
    auto wordsLeft = [&]() { return size_t(end - p) / 4; };
    if (wordsLeft() < 1) return -1;
    const uint32_t records = readWord(p);
    p += 4;
    // Validate the whole part before loading anything.
    const unsigned char* scan = p;
    for (uint32_t r = 0; r < records; ++r) {
        if (size_t(end - scan) / 4 < 1) return -1;
        const uint32_t skip = readWord(scan);
        if (size_t(end - scan) / 4 - 1 < size_t(skip) + kRecordWords) return -1;
        scan += 4 * (size_t(skip) + 1);
        for (int k = 0; k < kRecordWords; ++k)
            if (!std::isfinite(wordFloat(scan + 4 * k))) return -1;
        scan += 4 * size_t(kRecordWords);
    }
    for (uint32_t r = 0; r < records; ++r) {
        p += 4 * (size_t(readWord(p)) + 1);
        for (TNeuron& n : Hidden) {
            p += 4;  // unused word
            n.Bias = wordFloat(p);
            p += 4;
            for (float& w : n.Weights) {
                w = wordFloat(p);
                p += 4;
            }
        }
        p += 4;  // unused word
        OutputNeuron.Bias = wordFloat(p);
        for (int k = 0; k < 3; ++k) OutputNeuron.Weights[k] = wordFloat(p + 4 * (k + 1));
        p += 16;
    }
    *cursor = p;
    return 0;
}

void TNeuralNetwork::CopyWeights(const TNeuralNetwork& other)
{
    for (int j = 0; j < kHiddenNeurons; ++j) {
        Hidden[j].Bias = other.Hidden[j].Bias;
        std::memcpy(Hidden[j].Weights, other.Hidden[j].Weights, sizeof Hidden[j].Weights);
    }
    OutputNeuron.Bias = other.OutputNeuron.Bias;
    std::memcpy(OutputNeuron.Weights, other.OutputNeuron.Weights, sizeof OutputNeuron.Weights);
}

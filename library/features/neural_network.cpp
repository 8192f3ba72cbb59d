#include "features/neural_network.h"

#include <cmath>
#include <cstring>

#include "kit/multi_target.h"

namespace {

// Eight running sums let the compiler keep the products in vector registers; the
// summation order is fixed, so results do not depend on the build.
[[gnu::always_inline]] inline float dot1024(const float* a, const float* b)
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

namespace {

// Processor-dispatched loops stay inside this file: clang lets only callers that see
// the dispatch attribute reach a dispatched function.
KIT_MULTI_TARGET
void patchLevels(const unsigned char* patch, int* lo, int* hi)
{
    // Each of 32 byte lanes keeps the five smallest and the five largest values it has
    // seen, in order. The patch's fifth-darkest value is among the lanes' five darkest
    // (every one of the patch's five darkest is among its own lane's), and likewise at
    // the bright end, so a count over those 160 candidates finds the same levels as a
    // histogram of all 1024 pixels.
    using Bytes = uint8_t __attribute__((vector_size(32)));
    Bytes low[5], high[5];
    for (int i = 0; i < 5; ++i) {
        low[i] = Bytes{} + uint8_t(255);
        high[i] = Bytes{};
    }
    for (int k = 0; k < kPatchInputs; k += 32) {
        Bytes x;
        std::memcpy(&x, patch + k, sizeof x);
        Bytes y = x;
        for (int i = 0; i < 5; ++i) {
            const Bytes smaller = low[i] < x ? low[i] : x;
            x = low[i] < x ? x : low[i];
            low[i] = smaller;
            const Bytes larger = high[i] > y ? high[i] : y;
            y = high[i] > y ? y : high[i];
            high[i] = larger;
        }
    }
    uint8_t darkest[5 * 32];
    uint8_t brightest[5 * 32];
    std::memcpy(darkest, low, sizeof darkest);
    std::memcpy(brightest, high, sizeof brightest);
    uint8_t count[256] = {};
    for (uint8_t v : darkest) ++count[v];
    int sum = 0;
    int v = 0;
    for (; v < 255; ++v) {
        sum += count[v];
        if (sum > 4) break;
    }
    *lo = v;
    std::memset(count, 0, sizeof count);
    for (uint8_t b : brightest) ++count[b];
    sum = 0;
    for (v = 255; v > 0; --v) {
        sum += count[v];
        if (sum > 4) break;
    }
    *hi = v;
}

}  // namespace

void PatchLevels(const unsigned char* patch, int* lo, int* hi)
{
    patchLevels(patch, lo, hi);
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

namespace {

// StretchPatch followed by the three hidden dot products in one sweep over the inputs.
// Each input and each running sum sees exactly the operations of StretchPatch and
// dot1024 (no fused multiply-add), so the sums are bit for bit theirs.
[[gnu::always_inline]] inline void stretchedDotsBody(const unsigned char* patch, int lo, int hi, const float* w0,
                                                     const float* w1, const float* w2, float* dots)
{
    // A flat patch: 0 * p + flat gives every input exactly lo / 255 - 0.5.
    const float factor = lo == hi ? 0.0f : 1.0f / float(hi - lo);
    const float offset = lo == hi ? float(lo) / 255.0f - 0.5f : -float(lo) / float(hi - lo) - 0.5f;
    alignas(32) float input[kPatchInputs];
    for (int k = 0; k < kPatchInputs; ++k) {
        const float v = float(patch[k]) * factor + offset;
        input[k] = v < -0.5f ? -0.5f : (v > 0.5f ? 0.5f : v);
    }
    // Three independent chains of eight lanes each: lane l of chain j is dot1024's
    // running sum l for neuron j.
    using Lanes = float __attribute__((vector_size(32)));
    Lanes a0 = {}, a1 = {}, a2 = {};
    for (int k = 0; k < kPatchInputs; k += 8) {
        Lanes x, v0, v1, v2;
        std::memcpy(&x, input + k, sizeof x);
        std::memcpy(&v0, w0 + k, sizeof v0);
        std::memcpy(&v1, w1 + k, sizeof v1);
        std::memcpy(&v2, w2 + k, sizeof v2);
        a0 += v0 * x;
        a1 += v1 * x;
        a2 += v2 * x;
    }
    const auto fold = [](Lanes lane) {
        return ((lane[0] + lane[4]) + (lane[1] + lane[5])) + ((lane[2] + lane[6]) + (lane[3] + lane[7]));
    };
    dots[0] = fold(a0);
    dots[1] = fold(a1);
    dots[2] = fold(a2);
}

KIT_MULTI_TARGET
void stretchedDots(const unsigned char* patch, int lo, int hi, const float* w0, const float* w1, const float* w2,
                   float* dots)
{
    stretchedDotsBody(patch, lo, hi, w0, w1, w2, dots);
}

}  // namespace

void StretchedDots(const unsigned char* patch, int lo, int hi, const float* w0, const float* w1, const float* w2,
                   float* dots)
{
    stretchedDots(patch, lo, hi, w0, w1, w2, dots);
}

void StretchedDotsBaseline(const unsigned char* patch, int lo, int hi, const float* w0, const float* w1,
                           const float* w2, float* dots)
{
    stretchedDotsBody(patch, lo, hi, w0, w1, w2, dots);
}

void CutPatch(const TIppiImage& img, int x1, int y1, unsigned char* patch)
{
    if (x1 >= 0 && y1 >= 0 && x1 <= img.Width - kPatchSide && y1 <= img.Height - kPatchSide) {
        // The common case, wholly inside: fixed-size row copies the compiler inlines.
        for (int r = 0; r < kPatchSide; ++r)
            std::memcpy(patch + r * kPatchSide, img.Data + ptrdiff_t(y1 + r) * img.Step + x1, kPatchSide);
        return;
    }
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
    float dots[kHiddenNeurons];
    for (int j = 0; j < kHiddenNeurons; ++j) dots[j] = dot1024(Hidden[j].Weights, input);
    return FinishPropagation(dots);
}

float TNeuralNetwork::FinishPropagation(const float* dots)
{
    for (int j = 0; j < kHiddenNeurons; ++j) Hidden[j].Output = halfTanh(Hidden[j].Bias + dots[j]);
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
    float dots[kHiddenNeurons];
    StretchedDots(patch, lo, hi, Hidden[0].Weights, Hidden[1].Weights, Hidden[2].Weights, dots);
    return FinishPropagation(dots);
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

#include "features/neural_network.h"

#include <cmath>
#include <cstring>
#include <utility>

#include <immintrin.h>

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

using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Bytes32 = uint8_t __attribute__((vector_size(32)));
using Bytes64 = uint8_t __attribute__((vector_size(64)));
using Floats8 = float __attribute__((vector_size(32)));
using Floats16 = float __attribute__((vector_size(64)));

// Each lane's five smallest values, held sorted in low[0..4], take in that lane of darker;
// its five largest, in high[0..4] (largest first), take in that lane of brighter.
template <typename Lanes>
[[gnu::always_inline]] inline void keepFive(Lanes* low, Lanes* high, const Lanes& darker, const Lanes& brighter)
{
    Lanes x = darker;
    Lanes y = brighter;
    for (int i = 0; i < 5; ++i) {
        const Lanes smaller = low[i] < x ? low[i] : x;
        x = low[i] < x ? x : low[i];
        low[i] = smaller;
        const Lanes larger = high[i] > y ? high[i] : y;
        y = high[i] > y ? y : high[i];
        high[i] = larger;
    }
}

// v turned down by `shift` lanes: lane l takes lane l + shift.
template <int kShift, typename Lanes, size_t... kLane>
[[gnu::always_inline]] inline void turnDown(const Lanes& v, Lanes& out, std::index_sequence<kLane...>)
{
    out = __builtin_shufflevector(v, v, ((kLane + kShift) % sizeof(Lanes))...);
}

// Takes the upper half of the lanes below kHalf into the lists of the lower half, down
// to lane 0; lanes from kHalf up then hold leftovers that are never read.
template <int kHalf, typename Lanes>
[[gnu::always_inline]] inline void foldLanes(Lanes* low, Lanes* high)
{
    Lanes darker[5], brighter[5];
    for (int i = 0; i < 5; ++i) {
        turnDown<kHalf>(low[i], darker[i], std::make_index_sequence<sizeof(Lanes)>{});
        turnDown<kHalf>(high[i], brighter[i], std::make_index_sequence<sizeof(Lanes)>{});
    }
    for (int i = 0; i < 5; ++i) keepFive(low, high, darker[i], brighter[i]);
    if constexpr (kHalf > 1) foldLanes<kHalf / 2>(low, high);
}

// Each byte lane keeps the five smallest and the five largest values it has seen. The
// patch's fifth-darkest value is among the lanes' five darkest (every one of the patch's
// five darkest is among its own lane's), and likewise at the bright end; the lanes are
// then folded in halves, the upper lanes' values taken into the lower lanes' lists,
// until lane 0 holds the five darkest and five brightest of the patch. Its fifth values
// are the levels a histogram of all 1024 pixels gives.
template <typename Lanes>
[[gnu::always_inline]] inline void patchLevelsBody(const unsigned char* patch, int* lo, int* hi)
{
    constexpr int kLanes = sizeof(Lanes);
    Lanes low[5], high[5];
    for (int i = 0; i < 5; ++i) {
        low[i] = Lanes{} + uint8_t(255);
        high[i] = Lanes{};
    }
    for (int k = 0; k < kPatchInputs; k += kLanes) {
        Lanes x;
        std::memcpy(&x, patch + k, sizeof x);
        keepFive(low, high, x, x);
    }
    foldLanes<kLanes / 2>(low, high);
    *lo = low[4][0];
    *hi = high[4][0];
}

// StretchPatch followed by the three hidden dot products, each input and each running
// sum seeing exactly the operations of StretchPatch and dot1024 (no fused multiply-add),
// so the sums are bit for bit theirs. Each build widens the patch's bytes to floats with
// its own instructions (the compilers convert vectors of bytes one value at a time);
// the stretch and the sums are shared.
struct Stretch {
    Floats16 factor, offset;
    Floats16 lowest = Floats16{} - 0.5f;
    Floats16 highest = Floats16{} + 0.5f;

    Stretch(int lo, int hi)
    {
        // A flat patch: 0 * p + flat gives every input exactly lo / 255 - 0.5.
        const float f = lo == hi ? 0.0f : 1.0f / float(hi - lo);
        const float o = lo == hi ? float(lo) / 255.0f - 0.5f : -float(lo) / float(hi - lo) - 0.5f;
        factor = Floats16{} + f;
        offset = Floats16{} + o;
    }

    // Sixteen pixel values, as floats, to sixteen inputs.
    [[gnu::always_inline]] inline void apply(const void* pixels, float* input) const
    {
        Floats16 v;
        std::memcpy(&v, pixels, sizeof v);
        v = v * factor + offset;
        v = v < lowest ? lowest : v;
        v = v > highest ? highest : v;
        std::memcpy(input, &v, sizeof v);
    }
};

// The sums of neurons 0 and 1 share one 16-lane register, lane l of each half being
// dot1024's running sum l for that neuron, so every sum still adds its products one at
// a time in dot1024's order.
[[gnu::always_inline]] inline void hiddenDots(const float* input, const float* w0, const float* w1, const float* w2,
                                              float* dots)
{
    Floats16 a01 = {};
    Floats8 a2 = {};
    for (int k = 0; k < kPatchInputs; k += 8) {
        Floats8 x, v0, v1, v2;
        std::memcpy(&x, input + k, sizeof x);
        std::memcpy(&v0, w0 + k, sizeof v0);
        std::memcpy(&v1, w1 + k, sizeof v1);
        std::memcpy(&v2, w2 + k, sizeof v2);
        const Floats16 xx = __builtin_shufflevector(x, x, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
        const Floats16 v01 = __builtin_shufflevector(v0, v1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        a01 += v01 * xx;
        a2 += v2 * x;
    }
    float lane[3][8];
    std::memcpy(lane[0], &a01, sizeof lane[0] * 2);
    std::memcpy(lane[2], &a2, sizeof lane[2]);
    for (int j = 0; j < kHiddenNeurons; ++j) {
        const float* l = lane[j];
        dots[j] = ((l[0] + l[4]) + (l[1] + l[5])) + ((l[2] + l[6]) + (l[3] + l[7]));
    }
}

void patchLevelsBaseline(const unsigned char* patch, int* lo, int* hi)
{
    patchLevelsBody<Bytes16>(patch, lo, hi);
}

void stretchedDotsBaseline(const unsigned char* patch, int lo, int hi, const float* w0, const float* w1,
                           const float* w2, float* dots)
{
    const Stretch stretch(lo, hi);
    alignas(64) float input[kPatchInputs];
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < kPatchInputs; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(patch + k));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        const __m128 pixels[4] = {
            _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)),
            _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)), _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero))};
        stretch.apply(pixels, input + k);
    }
    hiddenDots(input, w0, w1, w2, dots);
}

#if KIT_PROCESSOR_BUILDS
KIT_AVX2 void patchLevelsAvx2(const unsigned char* patch, int* lo, int* hi)
{
    patchLevelsBody<Bytes32>(patch, lo, hi);
}

KIT_AVX2 void stretchedDotsAvx2(const unsigned char* patch, int lo, int hi, const float* w0, const float* w1,
                                const float* w2, float* dots)
{
    const Stretch stretch(lo, hi);
    alignas(64) float input[kPatchInputs];
    for (int k = 0; k < kPatchInputs; k += 16) {
        __m256 pixels[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(patch + k + 8 * h));
            pixels[h] = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
        }
        stretch.apply(pixels, input + k);
    }
    hiddenDots(input, w0, w1, w2, dots);
}

KIT_AVX512 void patchLevelsAvx512(const unsigned char* patch, int* lo, int* hi)
{
    patchLevelsBody<Bytes64>(patch, lo, hi);
}

KIT_AVX512 void stretchedDotsAvx512(const unsigned char* patch, int lo, int hi, const float* w0, const float* w1,
                                    const float* w2, float* dots)
{
    const Stretch stretch(lo, hi);
    alignas(64) float input[kPatchInputs];
    for (int k = 0; k < kPatchInputs; k += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(patch + k));
        // The zero-masked forms with a full mask: GCC 12 warns about the unmasked ones'
        // undefined merge source.
        const __m512 pixels = _mm512_maskz_cvtepi32_ps(0xffff, _mm512_maskz_cvtepu8_epi32(0xffff, bytes));
        stretch.apply(&pixels, input + k);
    }
    hiddenDots(input, w0, w1, w2, dots);
}
#endif

}  // namespace

PatchLevelsFunction PatchLevelsIn(ProcessorBuild build)
{
#if KIT_PROCESSOR_BUILDS
    if (build == ProcessorBuild::Avx512) return patchLevelsAvx512;
    if (build == ProcessorBuild::Avx2) return patchLevelsAvx2;
#endif
    (void)build;
    return patchLevelsBaseline;
}

StretchedDotsFunction StretchedDotsIn(ProcessorBuild build)
{
#if KIT_PROCESSOR_BUILDS
    if (build == ProcessorBuild::Avx512) return stretchedDotsAvx512;
    if (build == ProcessorBuild::Avx2) return stretchedDotsAvx2;
#endif
    (void)build;
    return stretchedDotsBaseline;
}

void PatchLevels(const unsigned char* patch, int* lo, int* hi)
{
    static const PatchLevelsFunction best = PatchLevelsIn(BestBuild());
    best(patch, lo, hi);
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

void StretchedDots(const unsigned char* patch, int lo, int hi, const float* w0, const float* w1, const float* w2,
                   float* dots)
{
    static const StretchedDotsFunction best = StretchedDotsIn(BestBuild());
    best(patch, lo, hi, w0, w1, w2, dots);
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

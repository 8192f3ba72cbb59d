#include "kit/resize_rows.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

typedef float BatchLanes __attribute__((vector_size(kResizeBatch * sizeof(float))));
typedef int BatchInts __attribute__((vector_size(kResizeBatch * sizeof(int))));
typedef uint16_t BatchWords __attribute__((vector_size(kResizeBatch * sizeof(uint16_t))));
typedef uint8_t BatchBytes __attribute__((vector_size(kResizeBatch)));

#if defined(__SSE2__)
// Sixteen samples of the batch's eight rows: two rounds of interleaving, bytes, then
// pairs, leave four samples of four rows in each register, which widen to floats in place.
KIT_BUILD_BODY void turnSixteen(const uint8_t* const* rows, int x, float* columns)
{
    __m128i r[kResizeBatch];
    for (int i = 0; i < kResizeBatch; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + x));
    __m128i pairs[kResizeBatch];  // rows 2j and 2j + 1: samples 0-7, then 8-15
    for (int j = 0; j < 4; ++j) {
        pairs[2 * j] = _mm_unpacklo_epi8(r[2 * j], r[2 * j + 1]);
        pairs[2 * j + 1] = _mm_unpackhi_epi8(r[2 * j], r[2 * j + 1]);
    }
    const __m128i zero = _mm_setzero_si128();
    float* out = columns + size_t(x) * kResizeBatch;
    for (int h = 0; h < 2; ++h)  // rows 4h to 4h + 3
        for (int half = 0; half < 2; ++half) {
            const __m128i a = pairs[4 * h + half], b = pairs[4 * h + 2 + half];
            // Samples 8 * half + 4q to 8 * half + 4q + 3, four rows each.
            const __m128i fours[2] = {_mm_unpacklo_epi16(a, b), _mm_unpackhi_epi16(a, b)};
            for (int q = 0; q < 2; ++q) {
                const __m128i low = _mm_unpacklo_epi8(fours[q], zero), high = _mm_unpackhi_epi8(fours[q], zero);
                const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                          _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
                float* at = out + size_t(8 * half + 4 * q) * kResizeBatch + 4 * h;
                for (int i = 0; i < 4; ++i) _mm_storeu_ps(at + i * kResizeBatch, _mm_cvtepi32_ps(words[i]));
            }
        }
}
#endif

KIT_BUILD_BODY void turnBody(const uint8_t* const* rows, int samples, float* columns)
{
    int x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= samples; x += 16) turnSixteen(rows, x, columns);
#endif
    for (; x < samples; ++x)
        for (int r = 0; r < kResizeBatch; ++r) columns[size_t(x) * kResizeBatch + r] = float(rows[r][x]);
}

// acc += w * the column's eight samples.
KIT_BUILD_BODY void addTap(BatchLanes& acc, float w, const float* column)
{
    BatchLanes samples;
    std::memcpy(&samples, column, sizeof samples);
    acc += w * samples;
}

KIT_BUILD_BODY void storeLanes(const BatchLanes& acc, float* const* out, size_t at)
{
    float lanes[kResizeBatch];
    std::memcpy(lanes, &acc, sizeof lanes);
    for (int r = 0; r < kResizeBatch; ++r) out[r][at] = lanes[r];
}

// Four neighbouring sums out, turned back in two 4 x 4 blocks: four-float stores to each
// row instead of a store per sum and row.
KIT_BUILD_BODY void storeFour(const BatchLanes* acc, float* const* out, size_t at)
{
#if defined(__SSE2__)
    for (int h = 0; h < 2; ++h) {
        __m128 v[4];
        for (int j = 0; j < 4; ++j) std::memcpy(&v[j], reinterpret_cast<const float*>(&acc[j]) + 4 * h, sizeof v[j]);
        _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
        for (int r = 0; r < 4; ++r) _mm_storeu_ps(out[4 * h + r] + at, v[r]);
    }
#else
    for (int j = 0; j < 4; ++j) storeLanes(acc[j], out, at + size_t(j));
#endif
}

// The sums of Pixels pixels' C channels, the channels side by side so that the adder has
// independent sums to work on; Pixels * C is a multiple of 4.
template <int C, int Pixels>
KIT_BUILD_BODY void scaleGroup(const float* columns, const int* first, const float* weight, int count, int d,
                               float* const* out)
{
    static_assert(Pixels * C % 4 == 0, "sums go out four at a time");
    BatchLanes sums[Pixels * C];
    for (int p = 0; p < Pixels; ++p) {
        const float* w = weight + size_t(d + p) * count;
        const float* v = columns + size_t(first[d + p]) * C * kResizeBatch;
        BatchLanes acc[C] = {};
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < C; ++c) addTap(acc[c], w[k], v + size_t(k * C + c) * kResizeBatch);
        for (int c = 0; c < C; ++c) sums[p * C + c] = acc[c];
    }
    for (int j = 0; j < Pixels * C; j += 4) storeFour(sums + j, out, size_t(d) * C + size_t(j));
}

// Groups of Pixels pixels, then the last pixels one at a time.
template <int C, int Pixels>
KIT_BUILD_BODY void scalePixels(const float* columns, const int* first, const float* weight, int count, int from,
                                int dstW, float* const* out)
{
    int d = from;
    for (; d + Pixels <= dstW; d += Pixels) scaleGroup<C, Pixels>(columns, first, weight, count, d, out);
    for (; d < dstW; ++d) {
        BatchLanes acc[C] = {};
        const float* w = weight + size_t(d) * count;
        const float* v = columns + size_t(first[d]) * C * kResizeBatch;
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < C; ++c) addTap(acc[c], w[k], v + size_t(k * C + c) * kResizeBatch);
        for (int c = 0; c < C; ++c) storeLanes(acc[c], out, size_t(d) * C + size_t(c));
    }
}

// One channel: four pixels' sums side by side.
KIT_BUILD_BODY void scaleGrey(const float* columns, const int* first, const float* weight, int count, int dstW,
                              float* const* out)
{
    constexpr int kPixels = 4;
    int d = 0;
    for (; d + kPixels <= dstW; d += kPixels) {
        const float* w = weight + size_t(d) * count;
        const float* v[kPixels];
        for (int p = 0; p < kPixels; ++p) v[p] = columns + size_t(first[d + p]) * kResizeBatch;
        BatchLanes acc[kPixels] = {};
        for (int k = 0; k < count; ++k)
            for (int p = 0; p < kPixels; ++p) addTap(acc[p], w[p * count + k], v[p] + size_t(k) * kResizeBatch);
        storeFour(acc, out, size_t(d));
    }
    scalePixels<1, 4>(columns, first, weight, count, d, dstW, out);
}

KIT_BUILD_BODY void scaleBody(const float* columns, int channels, const int* first, const float* weight, int count,
                              int dstW, float* const* out)
{
    switch (channels) {
    case 1: return scaleGrey(columns, first, weight, count, dstW, out);
    case 3: return scalePixels<3, 4>(columns, first, weight, count, 0, dstW, out);
    default: return scalePixels<4, 1>(columns, first, weight, count, 0, dstW, out);
    }
}

// Samples i to i + 8 * Runs - 1 out, Runs sums side by side so that the adder has
// independent sums to work on; the clamp in vector form, since the vectoriser keeps a
// scalar clamp's branches.
template <int Runs>
KIT_BUILD_BODY void blendRuns(const float* const* lines, const float* weight, int taps, size_t i, uint8_t* out)
{
    BatchLanes acc[Runs] = {};
    for (int k = 0; k < taps; ++k) {
        const float w = weight[k];
        for (int j = 0; j < Runs; ++j) {
            BatchLanes v;
            std::memcpy(&v, lines[k] + i + size_t(j) * kResizeBatch, sizeof v);
            acc[j] += w * v;
        }
    }
    for (int j = 0; j < Runs; ++j) {
        BatchLanes v = acc[j] < 0.f ? 0.f : acc[j];
        v = v > 255.f ? 255.f : v;
        const BatchInts rounded = __builtin_convertvector(v + 0.5f, BatchInts);
        // Through 16 bits: GCC narrows ints to words in vector form, but takes a direct
        // narrowing to bytes apart one lane at a time.
        const BatchBytes bytes = __builtin_convertvector(__builtin_convertvector(rounded, BatchWords), BatchBytes);
        std::memcpy(out + i + size_t(j) * kResizeBatch, &bytes, sizeof bytes);
    }
}

KIT_BUILD_BODY void blendBody(const float* const* lines, const float* weight, int taps, size_t n, uint8_t* out)
{
    constexpr size_t kRuns = 4;
    size_t i = 0;
    for (; i + kRuns * kResizeBatch <= n; i += kRuns * kResizeBatch) blendRuns<kRuns>(lines, weight, taps, i, out);
    for (; i + kResizeBatch <= n; i += kResizeBatch) blendRuns<1>(lines, weight, taps, i, out);
    for (; i < n; ++i) {
        float acc = 0.f;
        for (int k = 0; k < taps; ++k) acc += weight[k] * lines[k][i];
        acc = acc < 0.f ? 0.f : (acc > 255.f ? 255.f : acc);
        out[i] = uint8_t(int(acc + 0.5f));
    }
}

ResizeRows rowsIn(ProcessorBuild build)
{
    return {EachBuild<turnBody>::In(build), EachBuild<scaleBody>::In(build), EachBuild<blendBody>::In(build)};
}

}  // namespace

const ResizeRows& ResizeRowsIn(ProcessorBuild build)
{
    static const ResizeRows baseline = rowsIn(ProcessorBuild::Baseline), avx2 = rowsIn(ProcessorBuild::Avx2),
                            avx512 = rowsIn(ProcessorBuild::Avx512);
    switch (build) {
    case ProcessorBuild::Baseline: return baseline;
    case ProcessorBuild::Avx2: return avx2;
    default: return avx512;
    }
}

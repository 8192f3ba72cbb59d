// The Gaussian filter's vector builds. Both passes run down columns of a buffer whose
// rows are one vector wide, so every tap is one aligned load: the column pass walks a
// strip of columns, the row pass a block of rows turned on its side. Each lane keeps
// its output's own sum, with the terms and the grouping of the plain passes.
#include <algorithm>
#include <cstring>
#include <utility>

#include "kit/filter_gauss_passes.h"

namespace gauss {
namespace {

typedef float F4 __attribute__((vector_size(16)));
#if KIT_PROCESSOR_BUILDS
typedef float F8 __attribute__((vector_size(32)));
typedef float F16 __attribute__((vector_size(64)));
#endif

template <typename Vec>
constexpr int kLanes = int(sizeof(Vec) / sizeof(float));

template <typename Vec>
KIT_BUILD_BODY void load(Vec& v, const float* p)
{
    std::memcpy(&v, p, sizeof v);
}

template <typename Vec>
KIT_BUILD_BODY void store(float* p, const Vec& v)
{
    std::memcpy(p, &v, sizeof v);
}

// Rows of `count` valid lanes (count < lanes only for the last strip or block).
template <typename Vec>
KIT_BUILD_BODY void storeLanes(float* p, const Vec& v, int count)
{
    if (count == kLanes<Vec>) return store(p, v);
    float lanes[kLanes<Vec>];
    store(lanes, v);
    std::copy(lanes, lanes + count, p);
}

// Lanes at offset `j` rows before and after c.
template <typename Vec>
KIT_BUILD_BODY void pairAt(Vec& sum, const float* c, ptrdiff_t offset)
{
    Vec before, after;
    load(before, c - offset);
    load(after, c + offset);
    sum = before + after;
}

// out = the sum at the output whose own row is c, in rows of `lanes` floats: pairs of
// rows 1 .. both away on each side, then single rows both + 1 .. reach away on `side`
// (plus or minus one row), grouped in fours as the plain passes group them.
template <typename Vec>
KIT_BUILD_BODY void sumAt(Vec& out, const float* c, const float* w, int both, int reach, ptrdiff_t side)
{
    constexpr ptrdiff_t u = kLanes<Vec>;
    Vec acc;
    load(acc, c);
    acc = w[0] * acc;
    int j = 1;
    for (; j + 3 <= both; j += 4) {
        Vec s0, s1, s2, s3;
        pairAt(s0, c, j * u);
        pairAt(s1, c, (j + 1) * u);
        pairAt(s2, c, (j + 2) * u);
        pairAt(s3, c, (j + 3) * u);
        acc += (w[j] * s0 + w[j + 1] * s1) + (w[j + 2] * s2 + w[j + 3] * s3);
    }
    for (; j <= both; ++j) {
        Vec s;
        pairAt(s, c, j * u);
        acc += w[j] * s;
    }
    for (; j + 3 <= reach; j += 4) {
        Vec a0, a1, a2, a3;
        load(a0, c + j * side);
        load(a1, c + (j + 1) * side);
        load(a2, c + (j + 2) * side);
        load(a3, c + (j + 3) * side);
        acc += (w[j] * a0 + w[j + 1] * a1) + (w[j + 2] * a2 + w[j + 3] * a3);
    }
    for (; j <= reach; ++j) {
        Vec a;
        load(a, c + j * side);
        acc += w[j] * a;
    }
    out = acc;
}

// sumAt for `rows` outputs in a row, c being the first one's own row, all with pairs
// reaching r rows each way: the outputs share each weight and most loads.
template <typename Vec, int kRows>
KIT_BUILD_BODY void sumsAt(Vec (&out)[kRows], const float* c, const float* w, int r)
{
    constexpr ptrdiff_t u = kLanes<Vec>;
    Vec acc[kRows];
    for (int i = 0; i < kRows; ++i) {
        load(acc[i], c + i * u);
        acc[i] = w[0] * acc[i];
    }
    int j = 1;
    for (; j + 3 <= r; j += 4) {
        const float w0 = w[j], w1 = w[j + 1], w2 = w[j + 2], w3 = w[j + 3];
        for (int i = 0; i < kRows; ++i) {
            const float* ci = c + i * u;
            Vec s0, s1, s2, s3;
            pairAt(s0, ci, j * u);
            pairAt(s1, ci, (j + 1) * u);
            pairAt(s2, ci, (j + 2) * u);
            pairAt(s3, ci, (j + 3) * u);
            acc[i] += (w0 * s0 + w1 * s1) + (w2 * s2 + w3 * s3);
        }
    }
    for (; j <= r; ++j)
        for (int i = 0; i < kRows; ++i) {
            Vec s;
            pairAt(s, c + i * u, j * u);
            acc[i] += w[j] * s;
        }
    for (int i = 0; i < kRows; ++i) out[i] = acc[i];
}

// One step of a transpose: swaps the off-diagonal blocks of size h of rows a and b.
template <typename Vec, int H, int... I>
KIT_BUILD_BODY void swapBlocks(Vec& a, Vec& b, std::integer_sequence<int, I...>)
{
    constexpr int n = sizeof...(I);
    const Vec lo = __builtin_shufflevector(a, b, ((I & H) == 0 ? I : n + I - H)...);
    const Vec hi = __builtin_shufflevector(a, b, ((I & H) == 0 ? I + H : n + I)...);
    a = lo;
    b = hi;
}

template <typename Vec, int H = kLanes<Vec> / 2>
KIT_BUILD_BODY void transpose(Vec (&rows)[kLanes<Vec>])
{
    for (int i = 0; i < kLanes<Vec>; ++i)
        if ((i & H) == 0) swapBlocks<Vec, H>(rows[i], rows[i | H], std::make_integer_sequence<int, kLanes<Vec>>());
    if constexpr (H > 1) transpose<Vec, H / 2>(rows);
}

// A lanes x lanes block from rows `fromStep` floats apart to rows `toStep` apart, turned.
template <typename Vec>
KIT_BUILD_BODY void turnBlock(const float* from, ptrdiff_t fromStep, float* to, ptrdiff_t toStep)
{
    Vec rows[kLanes<Vec>];
    for (int i = 0; i < kLanes<Vec>; ++i) load(rows[i], from + i * fromStep);
    transpose<Vec>(rows);
    for (int i = 0; i < kLanes<Vec>; ++i) store(to + i * toStep, rows[i]);
}

// Picture rows 0 .. count - 1 (step floats apart), columns 0 .. width - 1, into rows of
// `lanes` floats: column x becomes row x, picture row i its lane i; lanes from count
// on are 0.
template <typename Vec>
KIT_BUILD_BODY void turnRows(const float* rows, ptrdiff_t step, int count, int width, float* turned)
{
    constexpr int L = kLanes<Vec>;
    int x = 0;
    if (count == L)
        for (; x + L <= width; x += L) turnBlock<Vec>(rows + x, step, turned + ptrdiff_t(x) * L, L);
    for (; x < width; ++x)
        for (int i = 0; i < L; ++i) turned[ptrdiff_t(x) * L + i] = i < count ? rows[i * step + x] : 0.0f;
}

// The way back: lane i of row x of `sums` becomes column x of picture row i < count.
template <typename Vec>
KIT_BUILD_BODY void turnBack(const float* sums, int count, int width, float* rows, ptrdiff_t step)
{
    constexpr int L = kLanes<Vec>;
    int x = 0;
    if (count == L)
        for (; x + L <= width; x += L) turnBlock<Vec>(sums + ptrdiff_t(x) * L, L, rows + x, step);
    for (; x < width; ++x)
        for (int i = 0; i < count; ++i) rows[i * step + x] = sums[ptrdiff_t(x) * L + i];
}

// Rows ahead of the strip copy that are fetched before they are read.
constexpr int kFetchAhead = 8;

// Columns [x0, x0 + count) of every row into a strip of rows one vector wide, the lanes
// from count on 0.
template <typename Vec>
KIT_BUILD_BODY void copyStrips(const Passes& p, int x0, int count, float* strips)
{
    constexpr int L = kLanes<Vec>;
    const int height = p.roi.height;
    if (count == kStripColumns) {
        for (int y = 0; y < height; ++y) {
            const float* from = p.src + y * p.srcStep + x0;
            // The rows ahead, whose lines the processor would not fetch on its own.
            if (y + kFetchAhead < height)
                for (int s = 0; s < kStripColumns; s += 64 / int(sizeof(float)))
                    __builtin_prefetch(from + kFetchAhead * p.srcStep + s);
            for (int s = 0; s < kStripColumns / L; ++s) {
                Vec v;
                load(v, from + s * L);
                store(strips + (ptrdiff_t(s) * height + y) * L, v);
            }
        }
        return;
    }
    for (int y = 0; y < height; ++y) {
        const float* from = p.src + y * p.srcStep + x0;
        for (int s = 0; s * L < count; ++s) {
            float* to = strips + (ptrdiff_t(s) * height + y) * L;
            const int lanes = std::min(L, count - s * L);
            if (lanes == L) {
                Vec v;
                load(v, from + s * L);
                store(to, v);
                continue;
            }
            std::copy(from + s * L, from + s * L + lanes, to);
            std::fill(to + lanes, to + L, 0.0f);
        }
    }
}

// The column pass over one strip: outputs to columns [x0, x0 + count) of dst.
template <typename Vec, int kRows>
KIT_BUILD_BODY void columnStrip(const Passes& p, const float* strip, int x0, int count)
{
    constexpr int L = kLanes<Vec>;
    const int height = p.roi.height, r = p.columnRadius;
    for (int y = 0; y < height;) {
        const int both = std::min(r, std::min(y, height - 1 - y));
        if (both == r && y + kRows - 1 <= height - 1 - r) {  // kRows rows clear of both edges
            Vec sums[kRows];
            sumsAt<Vec, kRows>(sums, strip + ptrdiff_t(y) * L, p.w, r);
            for (int i = 0; i < kRows; ++i, ++y) {
                if (p.border != 0.0f) sums[i] -= p.border * CoveredWeight(p.w, r, r);
                storeLanes(p.dst + y * p.dstStep + x0, sums[i], count);
            }
            continue;
        }
        const int reach = std::min(r, std::max(y, height - 1 - y));
        Vec sum;
        sumAt(sum, strip + ptrdiff_t(y) * L, p.w, both, reach, y > height - 1 - y ? -L : L);
        if (p.border != 0.0f) sum -= p.border * CoveredWeight(p.w, both, reach);
        storeLanes(p.dst + y * p.dstStep + x0, sum, count);
        ++y;
    }
}

// Strips are copied kStripColumns columns at a time: reading whole cache lines of each
// row, rather than one vector of each, keeps the copy from waiting on memory.
template <typename Vec, int kRows>
KIT_BUILD_BODY void columnPass(const Passes& p)
{
    constexpr int L = kLanes<Vec>;
    for (int x0 = 0; x0 < p.roi.width; x0 += kStripColumns) {
        const int count = std::min(kStripColumns, p.roi.width - x0);
        copyStrips<Vec>(p, x0, count, p.scratch);
        for (int s = 0; s * L < count; ++s)
            columnStrip<Vec, kRows>(p, p.scratch + ptrdiff_t(s) * p.roi.height * L, x0 + s * L,
                                    std::min(L, count - s * L));
    }
}

template <typename Vec, int kRows>
KIT_BUILD_BODY void rowPass(const Passes& p)
{
    constexpr int L = kLanes<Vec>;
    const int width = p.roi.width, height = p.roi.height, r = p.rowRadius;
    float* turned = p.scratch;  // r rows of zeros, the block's columns, r rows of zeros
    float* sums = turned + ptrdiff_t(width + 2 * r) * L;
    std::fill(turned, turned + ptrdiff_t(r) * L, 0.0f);
    std::fill(turned + ptrdiff_t(r + width) * L, sums, 0.0f);
    for (int y0 = 0; y0 < height; y0 += L) {
        const int count = std::min(L, height - y0);
        float* rows = p.dst + y0 * p.dstStep;
        turnRows<Vec>(rows, p.dstStep, count, width, turned + ptrdiff_t(r) * L);
        int x = 0;
        for (; x + kRows <= width; x += kRows) {
            Vec out[kRows];
            sumsAt<Vec, kRows>(out, turned + ptrdiff_t(r + x) * L, p.w, r);
            for (int i = 0; i < kRows; ++i) {
                if (p.border != 0.0f) out[i] += p.border;
                store(sums + ptrdiff_t(x + i) * L, out[i]);
            }
        }
        for (; x < width; ++x) {
            Vec sum;
            sumAt(sum, turned + ptrdiff_t(r + x) * L, p.w, r, r, L);
            if (p.border != 0.0f) sum += p.border;
            store(sums + ptrdiff_t(x) * L, sum);
        }
        turnBack<Vec>(sums, count, width, rows, p.dstStep);
    }
}

// kRows: outputs computed together, as many as the registers hold with their loads.
template <typename Vec, int kRows>
KIT_BUILD_BODY void run(const Passes& p)
{
    columnPass<Vec, kRows>(p);
    rowPass<Vec, kRows>(p);
}

void runBaseline(const Passes& p)
{
    run<F4, 2>(p);
}

#if KIT_PROCESSOR_BUILDS
KIT_AVX2 void runAvx2(const Passes& p)
{
    run<F8, 2>(p);
}

KIT_AVX512 void runAvx512(const Passes& p)
{
    run<F16, 4>(p);
}
#endif

}  // namespace

PassesFunction PassesIn(ProcessorBuild build)
{
#if KIT_PROCESSOR_BUILDS
    if (build == ProcessorBuild::Avx512) return runAvx512;
    if (build == ProcessorBuild::Avx2) return runAvx2;
#endif
    (void)build;
    return runBaseline;
}

}  // namespace gauss

/*
 * Builds running-sum tables of a picture and its squares, then derives the standard deviation of a
 * sliding rectangle from four corners of each table. The first entry point fills the tables row by
 * row, carrying column totals from one row to the next; the second only reads them, so it must run
 * after they are filled. Both check their arguments before writing and hand the inner loop to a
 * row kernel wrapped in EachBuild.
 */
#include "kit/integral.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "kit/processor_builds.h"

namespace {

template <typename T>
T* rowAt(T* base, int step, int row)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + ptrdiff_t(row) * step);
}

// One row of the integrals: the row's running sums are serial, the column sums are not.
// Doubles hold the exact column sums of any picture the library can allocate.
KIT_BUILD_BODY void integralRowBody(const uint8_t* __restrict p, int w, int32_t* __restrict rowSum,
                                    double* __restrict rowSq, double* __restrict colSum, double* __restrict colSq,
                                    float* __restrict s, double* __restrict q, double sumStart, double sqsumStart)
{
    // The caller caps the width at 8421504, since 255 times that is 2147483520, just within 32
    // bits.
    int32_t runSum = 0;
    double runSq = 0.0;
    for (int x = 0; x < w; ++x) {
        runSum += p[x];
        runSq += p[x] * p[x];
        rowSum[x] = runSum;
        rowSq[x] = runSq;
    }
    for (int x = 0; x < w; ++x) {
        colSum[x] += rowSum[x];
        colSq[x] += rowSq[x];
        // The start value is added before narrowing: a total of 16777217 has no exact float, but
        // started at -16777216 it is stored as 1.
        s[x] = float(sumStart + colSum[x]);
        q[x] = sqsumStart + colSq[x];
    }
}
constexpr EachBuild<integralRowBody> integralRow{};

}  // namespace

KitStatus ippiSqrIntegral_8u32f64f_C1R(const uint8_t* src, int srcStep, float* sum, int sumStep, double* sqsum,
                                       int sqsumStep, KitSize roi, float sumStart, double sqsumStart)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!src || !sum || !sqsum) return kitNullPtrErr;
    // A row's sum must fit 32 bits (its squares are summed in double, exactly).
    if (int64_t(roi.width) * 255 > INT32_MAX) return kitSizeErr;
    const int w = roi.width;
    const size_t width = static_cast<size_t>(w);
    std::vector<int32_t> rowSum(width);
    std::vector<double> rowSq(width);
    // These carry the totals of the rows above, so they start at zero and rows must be processed
    // in order; rowSum and rowSq are rewritten for each row.
    std::vector<double> colSum(width, 0.0), colSq(width, 0.0);
    std::fill_n(sum, w + 1, sumStart);
    std::fill_n(sqsum, w + 1, sqsumStart);
    for (int y = 0; y < roi.height; ++y) {
        float* s = rowAt(sum, sumStep, y + 1);
        double* q = rowAt(sqsum, sqsumStep, y + 1);
        s[0] = sumStart;
        q[0] = sqsumStart;
        integralRow(src + ptrdiff_t(y) * srcStep, w, rowSum.data(), rowSq.data(), colSum.data(), colSq.data(), s + 1,
                    q + 1, double(sumStart), sqsumStart);
    }
    return kitOk;
}

namespace {

KIT_BUILD_BODY void stdDevRowBody(const float* __restrict s0, const float* __restrict s1,
                                  const double* __restrict q0, const double* __restrict q1, float* __restrict d,
                                  int n, int rw, double area)
{
    for (int x = 0; x < n; ++x) {
        // The start value enters twice with each sign and cancels out. The grouping affects
        // single-precision rounding, so keep it.
        const float s = ((s1[x + rw] - s1[x]) - s0[x + rw]) + s0[x];
        const double t = ((q1[x + rw] - q1[x]) - q0[x + rw]) + q0[x];
        const double mean = double(s) / area;
        // Pixels 1 and 3 give s = 4, t = 10 and area 2, hence 10/2 - 2*2 = 1. On flat areas
        // rounding can push this slightly below zero, so it is clamped before the root.
        const double variance = t / area - mean * mean;
        d[x] = float(std::sqrt(variance > 0.0 ? variance : 0.0));
    }
}
constexpr EachBuild<stdDevRowBody> stdDevRow{};

}  // namespace

KitStatus ippiRectStdDev_32f_C1R(const float* sum, int sumStep, const double* sqsum, int sqsumStep, float* dst,
                                 int dstStep, KitSize roi, KitRect rect)
{
    if (kitEmpty(roi) || rect.width <= 0 || rect.height <= 0) return kitSizeErr;
    if (!sum || !sqsum || !dst) return kitNullPtrErr;
    const double area = double(rect.width) * rect.height;
    for (int y = 0; y < roi.height; ++y) {
        // The tables must reach column roi.width - 1 + rect.x + rect.width and row roi.height - 1
        // + rect.y + rect.height.
        const float* s0 = rowAt(sum, sumStep, y + rect.y) + rect.x;
        const float* s1 = rowAt(sum, sumStep, y + rect.y + rect.height) + rect.x;
        const double* q0 = rowAt(sqsum, sqsumStep, y + rect.y) + rect.x;
        const double* q1 = rowAt(sqsum, sqsumStep, y + rect.y + rect.height) + rect.x;
        stdDevRow(s0, s1, q0, q1, rowAt(dst, dstStep, y), roi.width, rect.width, area);
    }
    return kitOk;
}

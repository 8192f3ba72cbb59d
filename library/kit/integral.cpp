#include "kit/integral.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

template <typename T>
T* rowAt(T* base, int step, int row)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const uint8_t, uint8_t>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + ptrdiff_t(row) * step);
}

}  // namespace

KitStatus ippiSqrIntegral_8u32f64f_C1R(const uint8_t* src, int srcStep, float* sum, int sumStep, double* sqsum,
                                       int sqsumStep, KitSize roi, float sumStart, double sqsumStart)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!src || !sum || !sqsum) return kitNullPtrErr;
    const int w = roi.width;
    // Exact running column sums; 64 bits hold any picture the library can allocate.
    std::vector<int64_t> colSum(size_t(w) + 1, 0), colSq(size_t(w) + 1, 0);
    std::fill_n(sum, w + 1, sumStart);
    std::fill_n(sqsum, w + 1, sqsumStart);
    for (int y = 0; y < roi.height; ++y) {
        const uint8_t* p = src + ptrdiff_t(y) * srcStep;
        float* s = rowAt(sum, sumStep, y + 1);
        double* q = rowAt(sqsum, sqsumStep, y + 1);
        s[0] = sumStart;
        q[0] = sqsumStart;
        int64_t rowSum = 0, rowSq = 0;
        for (int x = 0; x < w; ++x) {
            const int v = p[x];
            rowSum += v;
            rowSq += v * v;
            colSum[x + 1] += rowSum;
            colSq[x + 1] += rowSq;
            s[x + 1] = float(double(sumStart) + double(colSum[x + 1]));
            q[x + 1] = sqsumStart + double(colSq[x + 1]);
        }
    }
    return kitOk;
}

KitStatus ippiRectStdDev_32f_C1R(const float* sum, int sumStep, const double* sqsum, int sqsumStep, float* dst,
                                 int dstStep, KitSize roi, KitRect rect)
{
    if (kitEmpty(roi) || rect.width <= 0 || rect.height <= 0) return kitSizeErr;
    if (!sum || !sqsum || !dst) return kitNullPtrErr;
    const double area = double(rect.width) * rect.height;
    for (int y = 0; y < roi.height; ++y) {
        const float* s0 = rowAt(sum, sumStep, y + rect.y) + rect.x;
        const float* s1 = rowAt(sum, sumStep, y + rect.y + rect.height) + rect.x;
        const double* q0 = rowAt(sqsum, sqsumStep, y + rect.y) + rect.x;
        const double* q1 = rowAt(sqsum, sqsumStep, y + rect.y + rect.height) + rect.x;
        float* d = rowAt(dst, dstStep, y);
        const int rw = rect.width;
        for (int x = 0; x < roi.width; ++x) {
            const float s = ((s1[x + rw] - s1[x]) - s0[x + rw]) + s0[x];
            const double t = ((q1[x + rw] - q1[x]) - q0[x + rw]) + q0[x];
            const double mean = double(s) / area;
            const double variance = t / area - mean * mean;
            d[x] = float(std::sqrt(variance > 0.0 ? variance : 0.0));
        }
    }
    return kitOk;
}

KitStatus ippiSet_8u_C1R(uint8_t value, uint8_t* dst, int dstStep, KitSize roi)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!dst) return kitNullPtrErr;
    for (int y = 0; y < roi.height; ++y) std::memset(dst + ptrdiff_t(y) * dstStep, value, size_t(roi.width));
    return kitOk;
}

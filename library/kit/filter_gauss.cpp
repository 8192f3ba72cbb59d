#include "kit/filter_gauss.h"

#include <algorithm>
#include <climits>
#include <cmath>

// The inner loops get an AVX2 copy that the loader picks on processors that have it.
// No FMA: both copies round alike, so results do not depend on the machine. GCC
// builds only: the clang builds are the sanitiser builds.
#if defined(__linux__) && defined(__x86_64__) && !defined(__clang__) && defined(__OPTIMIZE__)
#define KIT_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KIT_VECTOR_CLONES
#endif

namespace {

// Columns handled together by the column pass: the rows a kernel spans stay in cache.
constexpr int kColumnStrip = 256;

// Taps beyond the picture's extent read only border pixels, so a kernel wider than the
// picture needs no more distinct weights than the picture has pixels.
int usefulRadius(int kernelSize, int extent)
{
    return std::min(kernelSize / 2, std::max(extent - 1, 0));
}

struct Layout {
    int64_t rowsFloats;     // the picture after the row pass
    int64_t paddedFloats;   // one row with its border
    int64_t weightFloats;   // weights 0 .. useful radius
    int64_t bytes() const { return 4 * (rowsFloats + paddedFloats + weightFloats); }
};

Layout layoutFor(KitSize roi, int kernelSize)
{
    const int rx = usefulRadius(kernelSize, roi.width);
    const int rmax = usefulRadius(kernelSize, std::max(roi.width, roi.height));
    return {int64_t(roi.width) * roi.height, int64_t(roi.width) + 2 * int64_t(rx), int64_t(rmax) + 1};
}

// weights[0 .. count) for offsets 0 .. count - 1, normalised over all kernelSize taps.
void makeWeights(float* weights, int count, int kernelSize, float sigma)
{
    const int r = kernelSize / 2;
    const double twoSigma2 = 2.0 * double(sigma) * double(sigma);
    double sum = 1.0;
    for (int i = 1; i <= r; ++i) sum += 2.0 * std::exp(-double(i) * i / twoSigma2);
    for (int i = 0; i < count; ++i) weights[i] = float(std::exp(-double(i) * i / twoSigma2) / sum);
}

// out[x] += w[j] * (centre[x - j * unit] + centre[x + j * unit]) for j = first .. last.
// Four taps per sweep along the row: out is loaded and stored a quarter as often.
KIT_VECTOR_CLONES
void addTapPairs(float* __restrict out, const float* centre, ptrdiff_t unit, int count, const float* w, int first,
                 int last)
{
    int j = first;
    for (; j + 3 <= last; j += 4) {
        const float* a0 = centre - j * unit;
        const float* b0 = centre + j * unit;
        const float* a1 = a0 - unit;
        const float* b1 = b0 + unit;
        const float* a2 = a1 - unit;
        const float* b2 = b1 + unit;
        const float* a3 = a2 - unit;
        const float* b3 = b2 + unit;
        const float w0 = w[j], w1 = w[j + 1], w2 = w[j + 2], w3 = w[j + 3];
        for (int x = 0; x < count; ++x)
            out[x] += (w0 * (a0[x] + b0[x]) + w1 * (a1[x] + b1[x])) + (w2 * (a2[x] + b2[x]) + w3 * (a3[x] + b3[x]));
    }
    for (; j <= last; ++j) {
        const float* a = centre - j * unit;
        const float* b = centre + j * unit;
        const float wj = w[j];
        for (int x = 0; x < count; ++x) out[x] += wj * (a[x] + b[x]);
    }
}

// out[x] = sum over |j| <= r of w[|j|] * padded[x + r + j]; padded carries r border
// samples on each side.
void convolveRow(const float* padded, float* out, int width, const float* w, int r)
{
    const float* centre = padded + r;
    for (int x = 0; x < width; ++x) out[x] = w[0] * centre[x];
    addTapPairs(out, centre, 1, width, w, 1, r);
}

// A constant border b is handled as a zero border on (src - b), plus b afterwards: the
// weights sum to 1, so both give the same result and the passes only know zeros.
void rowPass(const float* src, int srcStep, float* rows, float* padded, KitSize roi, const float* w, int r,
             float border)
{
    std::fill(padded, padded + r, 0.0f);
    std::fill(padded + r + roi.width, padded + 2 * r + roi.width, 0.0f);
    for (int y = 0; y < roi.height; ++y) {
        const float* from =
            reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(src) + ptrdiff_t(y) * srcStep);
        float* inside = padded + r;
        for (int x = 0; x < roi.width; ++x) inside[x] = from[x] - border;
        convolveRow(padded, rows + ptrdiff_t(y) * roi.width, roi.width, w, r);
    }
}

// One strip of output rows: out = w[0] * centre + sum of w[j] * (row y - j + row y + j),
// rows outside the picture adding nothing.
void columnStrip(const float* rows, int width, int height, int y, int x0, int count, float* out, const float* w,
                 int r)
{
    const float* centre = rows + ptrdiff_t(y) * width + x0;
    for (int x = 0; x < count; ++x) out[x] = w[0] * centre[x];
    const int both = std::min(r, std::min(y, height - 1 - y));
    addTapPairs(out, centre, width, count, w, 1, both);
    const int reach = std::min(r, std::max(y, height - 1 - y));
    for (int j = both + 1; j <= reach; ++j) {
        const float* one = y - j >= 0 ? centre - ptrdiff_t(j) * width : centre + ptrdiff_t(j) * width;
        const float wj = w[j];
        for (int x = 0; x < count; ++x) out[x] += wj * one[x];
    }
}

void columnPass(const float* rows, float* dst, int dstStep, KitSize roi, const float* w, int r, float border)
{
    const int width = roi.width, height = roi.height;
    for (int x0 = 0; x0 < width; x0 += kColumnStrip) {
        const int count = std::min(kColumnStrip, width - x0);
        for (int y = 0; y < height; ++y) {
            float* out = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(dst) + ptrdiff_t(y) * dstStep) + x0;
            columnStrip(rows, width, height, y, x0, count, out, w, r);
            if (border != 0.0f)
                for (int x = 0; x < count; ++x) out[x] += border;
        }
    }
}

}  // namespace

KitStatus ippiFilterGaussGetBufferSize_32f_C1R(KitSize roi, int kernelSize, int* bufferSize)
{
    if (!bufferSize) return kitNullPtrErr;
    if (kitEmpty(roi)) return kitSizeErr;
    if (kernelSize < 3 || kernelSize % 2 == 0) return kitBadArgErr;
    const int64_t bytes = layoutFor(roi, kernelSize).bytes();
    if (bytes > INT_MAX) return kitSizeErr;
    *bufferSize = int(bytes);
    return kitOk;
}

KitStatus ippiFilterGaussBorder_32f_C1R(const float* src, int srcStep, float* dst, int dstStep, KitSize roi,
                                        int kernelSize, float sigma, int borderType, float borderValue,
                                        uint8_t* buffer)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!src || !dst || !buffer) return kitNullPtrErr;
    if (kernelSize < 3 || kernelSize % 2 == 0 || !(sigma > 0.0f) || !std::isfinite(sigma) ||
        borderType != kitBorderConst)
        return kitBadArgErr;
    const Layout layout = layoutFor(roi, kernelSize);
    float* rows = reinterpret_cast<float*>(buffer);
    float* padded = rows + layout.rowsFloats;
    float* weights = padded + layout.paddedFloats;
    const int usefulMax = int(layout.weightFloats) - 1;
    makeWeights(weights, usefulMax + 1, kernelSize, sigma);

    rowPass(src, srcStep, rows, padded, roi, weights, usefulRadius(kernelSize, roi.width), borderValue);
    columnPass(rows, dst, dstStep, roi, weights, usefulRadius(kernelSize, roi.height), borderValue);
    return kitOk;
}

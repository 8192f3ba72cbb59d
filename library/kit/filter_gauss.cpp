#include "kit/filter_gauss.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Taps beyond the picture's extent read only border pixels, so a kernel wider than the
// picture needs no more distinct weights than the picture has pixels.
int usefulRadius(int kernelSize, int extent)
{
    return std::min(kernelSize / 2, std::max(extent - 1, 0));
}

struct Layout {
    int64_t rowsFloats;     // the picture after the row pass
    int64_t paddedFloats;   // one row or column with its border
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

// out[x] = sum over |j| <= r of w[|j|] * padded[x + r + j]; padded carries r border
// samples on each side. Loops over taps outside so the inner loop runs along the row.
void convolveRow(const float* __restrict padded, float* __restrict out, int width, const float* w, int r)
{
    const float* centre = padded + r;
    for (int x = 0; x < width; ++x) out[x] = w[0] * centre[x];
    for (int j = 1; j <= r; ++j) {
        const float wj = w[j];
        const float* left = centre - j;
        const float* right = centre + j;
        for (int x = 0; x < width; ++x) out[x] += wj * (left[x] + right[x]);
    }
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

// Adds w * (a[x] + b[x]) to out; a null row lies outside the picture and adds nothing.
void addTapPair(float* __restrict out, const float* __restrict a, const float* __restrict b, float w, int width)
{
    if (a && b) {
        for (int x = 0; x < width; ++x) out[x] += w * (a[x] + b[x]);
    } else {
        const float* one = a ? a : b;
        for (int x = 0; x < width; ++x) out[x] += w * one[x];
    }
}

void columnPass(const float* rows, float* dst, int dstStep, KitSize roi, const float* w, int r, float border)
{
    const int width = roi.width, height = roi.height;
    for (int y = 0; y < height; ++y) {
        float* out = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(dst) + ptrdiff_t(y) * dstStep);
        const float* centre = rows + ptrdiff_t(y) * width;
        for (int x = 0; x < width; ++x) out[x] = w[0] * centre[x];
        const int reach = std::min(r, std::max(y, height - 1 - y));
        for (int j = 1; j <= reach; ++j) {
            const float* up = y - j >= 0 ? rows + ptrdiff_t(y - j) * width : nullptr;
            const float* down = y + j < height ? rows + ptrdiff_t(y + j) * width : nullptr;
            addTapPair(out, up, down, w[j], width);
        }
        if (border != 0.0f)
            for (int x = 0; x < width; ++x) out[x] += border;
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

#include "kit/filter_gauss.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "kit/filter_gauss_passes.h"

namespace {

// Taps beyond the picture's extent read only border pixels, so a kernel wider than the
// picture needs no more distinct weights than the picture has pixels.
int usefulRadius(int kernelSize, int extent)
{
    return std::min(kernelSize / 2, std::max(extent - 1, 0));
}

// The work buffer: the weights 0 .. useful radius, then (from a 64-byte boundary) the
// plain row pass's padded row or the vector builds' scratch, whichever is larger.
struct Layout {
    int64_t weightFloats;
    int64_t scratchFloats;
    int64_t bytes() const { return 4 * (weightFloats + kAlignFloats + scratchFloats); }
    static constexpr int64_t kAlignFloats = 16;
};

Layout layoutFor(KitSize roi, int kernelSize)
{
    const int rx = usefulRadius(kernelSize, roi.width);
    const int rmax = usefulRadius(kernelSize, std::max(roi.width, roi.height));
    const int64_t padded = int64_t(roi.width) + 2 * int64_t(rx);
    return {int64_t(rmax) + 1, std::max(padded, gauss::ScratchFloats(roi, rx))};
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

// out[x] += w[j] * centre[x + j * unit] for j = first .. last: the taps of which only one
// side lies on the picture, near its top and bottom rows.
void addTaps(float* __restrict out, const float* centre, ptrdiff_t unit, int count, const float* w, int first,
             int last)
{
    int j = first;
    for (; j + 3 <= last; j += 4) {
        const float* a0 = centre + j * unit;
        const float* a1 = a0 + unit;
        const float* a2 = a1 + unit;
        const float* a3 = a2 + unit;
        const float w0 = w[j], w1 = w[j + 1], w2 = w[j + 2], w3 = w[j + 3];
        for (int x = 0; x < count; ++x) out[x] += (w0 * a0[x] + w1 * a1[x]) + (w2 * a2[x] + w3 * a3[x]);
    }
    for (; j <= last; ++j) {
        const float* a = centre + j * unit;
        const float wj = w[j];
        for (int x = 0; x < count; ++x) out[x] += wj * a[x];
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

// Columns first, from src into dst; then rows, in place. A constant border b is handled
// as a zero border on (src - b), plus b at the end: the weights sum to 1, so both give
// the same result and the inner loops only know zeros.

// One strip of output row y: the column taps whose rows lie on the picture, less b
// times their weight.
float columnStrip(const float* src, ptrdiff_t unit, int height, int y, int count, float* out, const float* w, int r)
{
    const float* centre = src + ptrdiff_t(y) * unit;
    for (int x = 0; x < count; ++x) out[x] = w[0] * centre[x];
    const int both = std::min(r, std::min(y, height - 1 - y));
    addTapPairs(out, centre, unit, count, w, 1, both);
    // Beyond `both` only the longer side still has rows.
    const int reach = std::min(r, std::max(y, height - 1 - y));
    addTaps(out, centre, y > height - 1 - y ? -unit : unit, count, w, both + 1, reach);
    return gauss::CoveredWeight(w, both, reach);
}

void columnPass(const gauss::Passes& p)
{
    for (int x0 = 0; x0 < p.roi.width; x0 += gauss::kStripColumns) {
        const int count = std::min(gauss::kStripColumns, p.roi.width - x0);
        for (int y = 0; y < p.roi.height; ++y) {
            float* out = p.dst + y * p.dstStep + x0;
            const float weight =
                columnStrip(p.src + x0, p.srcStep, p.roi.height, y, count, out, p.w, p.columnRadius);
            if (p.border != 0.0f)
                for (int x = 0; x < count; ++x) out[x] -= p.border * weight;
        }
    }
}

void rowPass(const gauss::Passes& p)
{
    const int r = p.rowRadius, width = p.roi.width;
    float* padded = p.scratch;
    std::fill(padded, padded + r, 0.0f);
    std::fill(padded + r + width, padded + 2 * r + width, 0.0f);
    for (int y = 0; y < p.roi.height; ++y) {
        float* row = p.dst + y * p.dstStep;
        std::copy(row, row + width, padded + r);
        convolveRow(padded, row, width, p.w, r);
        if (p.border != 0.0f)
            for (int x = 0; x < width; ++x) row[x] += p.border;
    }
}

void plainPasses(const gauss::Passes& p)
{
    columnPass(p);
    rowPass(p);
}

KitStatus filter(void (*run)(const gauss::Passes&), const float* src, int srcStep, float* dst, int dstStep,
                 KitSize roi, int kernelSize, float sigma, int borderType, float borderValue, uint8_t* buffer)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!src || !dst || !buffer) return kitNullPtrErr;
    if (kernelSize < 3 || kernelSize % 2 == 0 || !(sigma > 0.0f) || !std::isfinite(sigma) ||
        borderType != kitBorderConst || srcStep % int(sizeof(float)) != 0 || dstStep % int(sizeof(float)) != 0 ||
        !run)
        return kitBadArgErr;
    const Layout layout = layoutFor(roi, kernelSize);
    float* weights = reinterpret_cast<float*>(buffer);
    makeWeights(weights, int(layout.weightFloats), kernelSize, sigma);
    const uintptr_t after = reinterpret_cast<uintptr_t>(weights + layout.weightFloats);
    float* scratch = reinterpret_cast<float*>((after + 63) & ~uintptr_t(63));
    run({src, srcStep / ptrdiff_t(sizeof(float)), dst, dstStep / ptrdiff_t(sizeof(float)), roi, weights,
         usefulRadius(kernelSize, roi.height), usefulRadius(kernelSize, roi.width), borderValue, scratch});
    return kitOk;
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
    static const auto best = gauss::PassesIn(BestBuild());
    return filter(best, src, srcStep, dst, dstStep, roi, kernelSize, sigma, borderType, borderValue, buffer);
}

KitStatus kitFilterGaussBorderPlain(const float* src, int srcStep, float* dst, int dstStep, KitSize roi,
                                    int kernelSize, float sigma, int borderType, float borderValue, uint8_t* buffer)
{
    return filter(plainPasses, src, srcStep, dst, dstStep, roi, kernelSize, sigma, borderType, borderValue, buffer);
}

KitStatus kitFilterGaussBorderIn(ProcessorBuild build, const float* src, int srcStep, float* dst, int dstStep,
                                 KitSize roi, int kernelSize, float sigma, int borderType, float borderValue,
                                 uint8_t* buffer)
{
    const auto& runnable = RunnableBuilds();
    const bool runs = std::find(runnable.begin(), runnable.end(), build) != runnable.end();
    return filter(runs ? gauss::PassesIn(build) : nullptr, src, srcStep, dst, dstStep, roi, kernelSize, sigma,
                  borderType, borderValue, buffer);
}

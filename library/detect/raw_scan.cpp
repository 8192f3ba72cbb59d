// The multi-scale raw scan: the picture is scaled down step by step (the cascade stays
// 20 x 20), every scale's windows pass through the stages with a byte mask, and the
// survivors become rectangles of the original picture.
#include <algorithm>
#include <memory>
#include <new>

#include "detect/TIppiFaceDetector.h"
#include "detect/rounding.h"
#include "kit/copy.h"
#include "kit/fill.h"
#include "kit/haar.h"
#include "kit/integral.h"

namespace {

constexpr float kScaleStep = 1.18f;
constexpr double kPaddingWidth = 50.0;          // scaled pictures up to this width are padded
constexpr float kIntegralStart = -16777216.0f;  // -2^24: the float integral's whole exact range

// Only memory can fail here: ScanFits has refused scans whose pictures or buffers would
// be too large, before any was made.
void require(bool ok)
{
    if (!ok) throw std::bad_alloc();
}

// The picture scanned at scale s: its size (-1 when the scaled picture is beyond the
// limit) and the padding around the scaled picture.
struct ScannedGeometry {
    int64_t width, height;
    int px, py;
};

// Small scaled pictures are padded by a third of their size on every side, so faces
// touching the border still fit a window.
ScannedGeometry scannedGeometry(int width, int height, float s)
{
    const int64_t w = ResizedLength(width, s), h = ResizedLength(height, s);
    if (!TIppiFaceDetector::IsPaddedScale(width, s)) return {w, h, 0, 0};
    const int px = RoundNearest(float(width) * s / 3.0f), py = RoundNearest(float(height) * s / 3.0f);
    if (w < 0 || h < 0) return {-1, -1, px, py};
    return {w + 2 * px, h + 2 * py, px, py};
}

// Values in a row of the three buffers for a scanned picture of this width: whole cache
// lines a row.
int64_t bufferRowValues(int64_t scannedWidth)
{
    return (scannedWidth + 1 + 15) / 16 * 16;
}

// The three buffers are one block of two doubles a value; like a picture, it stays within
// the library's limit. Divided rather than multiplied, so that no size overflows.
bool buffersFit(int64_t rowValues, int64_t rowCount)
{
    return rowValues == 0 || rowCount <= kMaxImageBytes / int64_t(sizeof(double)) / rowValues;
}

// Pixels as the scan reads them: the first stored row, the step between rows, the size.
struct Pixels {
    const uint8_t* data;
    int step;
    KitSize size;
};

// The picture scanned at scale s: the scaled picture, its edges repeated into the padding
// at small scales. Scaling by exactly 1 keeps every pixel (the weights beside each
// pixel's own are below 1e-16 and vanish in the rounding), and the size rounded down
// leaves out the last column and the top row; so scale 1 reads the picture where it lies,
// unless the plain scan, which scales it, is asked for.
Pixels scannedPicture(TIppiImage& image, float s, bool plain, ScanWorkspace& work, int& px, int& py)
{
    const ScannedGeometry g = scannedGeometry(image.Width, image.Height, s);
    px = g.px;
    py = g.py;
    const bool padded = TIppiFaceDetector::IsPaddedScale(image.Width, s);
    Pixels scaled;
    if (s == 1.0f && !plain && image.Data) {
        scaled = {image.Data, image.Step, {image.Width - 1, image.Height - 1}};
    } else {
        TIppiImage& target = padded ? work.Scaled : work.Scanned;
        require(image.Resize(target, s));
        scaled = {target.Data, target.Step, target.Size};
    }
    if (!padded) return scaled;
    TIppiImage& scanned = work.Scanned;
    scanned.FreeImage();
    scanned.Mode = timGray8u;
    require(scanned.AllocNew(scaled.size.width + 2 * px, scaled.size.height + 2 * py));
    if (scaled.size.width > 0 && scaled.size.height > 0)
        ippiCopyReplicateBorder_8u_C1R(scaled.data, scaled.step, scaled.size, scanned.Data, scanned.Step,
                                       scanned.Size, py, px);
    return {scanned.Data, scanned.Step, scanned.Size};
}

}  // namespace

void ScanWorkspace::Fit(int scannedWidth, int scannedHeight, KitSize region)
{
    const int64_t values = int64_t(scannedWidth) + 1, rows = int64_t(scannedHeight) + 1;
    if (values > values_ || rows > rows_) {
        const int64_t rowValues = std::max(values_, bufferRowValues(scannedWidth));
        const int64_t rowCount = std::max(rows_, rows);
        require(buffersFit(rowValues, rowCount));
        // One block for the three buffers: one allocation a scan instead of three. Every
        // value a scale reads is written for that scale first, so no zero fill is needed.
        const size_t count = size_t(rowValues * rowCount);
        block_.reset(new double[2 * count]);
        values_ = rowValues;
        rows_ = rowCount;
        squared_ = block_.get();
        integral_ = reinterpret_cast<float*>(block_.get() + count);
        norm_ = integral_ + count;
    }
    if (Mask.Width < region.width || Mask.Height < region.height)
        require(Mask.AllocNew(std::max(Mask.Width, region.width), std::max(Mask.Height, region.height)));
}

std::vector<float> TIppiFaceDetector::ScanScales(int width, int height, float startScale) const
{
    std::vector<float> scales;
    for (float s = startScale;
         double(float(width) * s) > 0.7 * WindowWidth && double(float(height) * s) > 0.7 * WindowHeight;
         s = s / kScaleStep)
        scales.push_back(s);
    return scales;
}

bool TIppiFaceDetector::ScanFits(int width, int height, float startScale) const
{
    // The same sizes as Scan and ScanWorkspace::Fit: every scale's scanned picture, and the
    // buffers and mask grown to the largest of them.
    int64_t rowValues = 0, rowCount = 0, maskWidth = 0, maskHeight = 0;
    for (const float s : ScanScales(width, height, startScale)) {
        const ScannedGeometry g = scannedGeometry(width, height, s);
        if (!ImageFits(timGray8u, g.width, g.height)) return false;
        const int64_t regionWidth = g.width - (ExtentWidth - 1), regionHeight = g.height - (ExtentHeight - 1);
        if (regionWidth <= 0 || regionHeight <= 0) continue;
        rowValues = std::max(rowValues, bufferRowValues(g.width));
        rowCount = std::max(rowCount, g.height + 1);
        maskWidth = std::max(maskWidth, regionWidth);
        maskHeight = std::max(maskHeight, regionHeight);
    }
    return buffersFit(rowValues, rowCount) && ImageFits(timGray8u, maskWidth, maskHeight);
}

bool TIppiFaceDetector::IsPaddedScale(int width, float scale)
{
    return !(double(float(width) * scale) > kPaddingWidth);
}

void TIppiFaceDetector::DetectFaceRaw(TIppiImage& image, std::vector<TRectangle>& hits, float startScale) const
{
    ScanWorkspace workspace;
    Scan(image, hits, startScale, workspace, false);
}

void TIppiFaceDetector::DetectFaceRaw(TIppiImage& image, std::vector<TRectangle>& hits, float startScale,
                                      ScanWorkspace& workspace) const
{
    Scan(image, hits, startScale, workspace, false);
}

void TIppiFaceDetector::DetectFaceRawReference(TIppiImage& image, std::vector<TRectangle>& hits,
                                               float startScale) const
{
    ScanWorkspace workspace;
    Scan(image, hits, startScale, workspace, true);
}

// Appends the windows still alive in the mask as rectangles of the picture (height H)
// scanned at scale s with padding (px, py).
void TIppiFaceDetector::AppendHits(const TIppiImage& mask, KitSize region, float s, int px, int py, int H,
                                   std::vector<TRectangle>& hits) const
{
    for (int x = 0; x < region.width; ++x)
        for (int y = 0; y < region.height; ++y) {
            if (!mask.Data[ptrdiff_t(y) * mask.Step + x]) continue;
            hits.push_back({RoundNearest(float(x - px) / s), H - RoundNearest(float(y - py + WindowHeight) / s),
                            RoundNearest(float(x - px + WindowWidth) / s), H - RoundNearest(float(y - py) / s)});
        }
}

void TIppiFaceDetector::Scan(TIppiImage& image, std::vector<TRectangle>& hits, float startScale, ScanWorkspace& work,
                             bool reference) const
{
    hits.clear();
    const int inset = RoundNearest(NormalisationInset);
    const KitRect normRect{inset, inset, WindowWidth - 2 * inset, WindowHeight - 2 * inset};
    for (const float s : ScanScales(image.Width, image.Height, startScale)) {
        int px = 0, py = 0;
        const Pixels scanned = scannedPicture(image, s, reference, work, px, py);
        const KitSize region{scanned.size.width - (ExtentWidth - 1), scanned.size.height - (ExtentHeight - 1)};
        if (kitEmpty(region)) continue;
        work.Fit(scanned.size.width, scanned.size.height, region);
        const int step = work.FloatStep();
        ippiSqrIntegral_8u32f64f_C1R(scanned.data, scanned.step, work.Integral(), step, work.SquaredIntegral(),
                                     work.DoubleStep(), scanned.size, kIntegralStart, 0.0);
        ippiRectStdDev_32f_C1R(work.Integral(), step, work.SquaredIntegral(), work.DoubleStep(), work.Norm(), step,
                               region, normRect);
        TIppiImage& mask = work.Mask;
        ippiSet_8u_C1R(255, mask.Data, mask.Step, region);
        int survivors = region.width * region.height;
        const auto apply = reference ? ApplyHaarClassifierReference : ippiApplyHaarClassifier_32f_C1R;
        for (int i = 0; i < StageCount && survivors > 0; ++i)
            apply(work.Integral(), step, work.Norm(), step, mask.Data, mask.Step, region, &survivors,
                  StageThreshold[i], StageClassifiers[i]);
        if (survivors > 0) AppendHits(mask, region, s, px, py, image.Height, hits);
    }
}

// The multi-scale raw scan: the picture is scaled down step by step (the cascade stays
// 20 x 20), every scale's windows pass through the stages with a byte mask, and the
// survivors become rectangles of the original picture.
#include <algorithm>
#include <memory>
#include <new>

#include "detect/TIppiFaceDetector.h"
#include "detect/rounding.h"
#include "kit/copy.h"
#include "kit/haar.h"
#include "kit/integral.h"

namespace {

constexpr int kMinRowBytes = 4096;
constexpr float kScaleStep = 1.18f;
constexpr float kIntegralStart = -16777216.0f;  // -2^24: the float integral's whole exact range

void Require(bool ok)
{
    if (!ok) throw std::bad_alloc();
}

// The integral, squared integral and normalisation buffers of one scan, reused by every
// scale; they grow when a scanned picture needs more rows or wider rows than they hold.
class ScanBuffers {
public:
    ScanBuffers(int width, int height)
    {
        Reserve(int(1.7 * width), std::max(88.0, 1.7 * height) + 2);
    }
    void Fit(int scannedWidth, int scannedHeight) { Reserve(scannedWidth, scannedHeight + 1); }
    float* Integral() { return integral_.get(); }
    double* SquaredIntegral() { return squared_.get(); }
    float* Norm() { return norm_.get(); }
    int RowBytes() const { return rowBytes_; }

private:
    // The squared integral needs (width + 1) doubles a row. A buffer beyond the library's
    // picture limit is refused like a picture would be.
    void Reserve(int width, double rows)
    {
        const int64_t rowBytes = std::max<int64_t>(kMinRowBytes, (int64_t(width) + 1) * int64_t(sizeof(double)));
        const double bytes = rows * double(rowBytes);
        if (rowBytes <= rowBytes_ && bytes <= double(bytes_)) return;
        rowBytes_ = int(std::max<int64_t>(rowBytes, rowBytes_));
        const double wanted = std::max(double(bytes_), rows * rowBytes_);
        Require(wanted <= double(kMaxImageBytes));
        bytes_ = size_t(wanted);
        // Every value a scale reads is written for that scale first: no zero fill needed.
        integral_.reset(new float[bytes_ / sizeof(float)]);
        squared_.reset(new double[bytes_ / sizeof(double)]);
        norm_.reset(new float[bytes_ / sizeof(float)]);
    }
    int rowBytes_ = 0;
    size_t bytes_ = 0;
    std::unique_ptr<float[]> integral_;
    std::unique_ptr<double[]> squared_;
    std::unique_ptr<float[]> norm_;
};

// The picture scanned at scale s: small ones are padded by a third of their size on every
// side, repeating their edges, so faces touching the border still fit a window.
void BuildScannedPicture(TIppiImage& image, float s, TIppiImage& scanned, int& px, int& py)
{
    px = py = 0;
    const float scaledWidth = float(image.Width) * s;
    if (double(scaledWidth) > 50.0) {
        Require(image.Resize(scanned, s));
        return;
    }
    px = RoundNearest(scaledWidth / 3.0f);
    py = RoundNearest(float(image.Height) * s / 3.0f);
    TIppiImage scaled(timGray8u);
    Require(image.Resize(scaled, s));
    scanned.FreeImage();
    scanned.Mode = timGray8u;
    Require(scanned.AllocNew(scaled.Width + 2 * px, scaled.Height + 2 * py));
    if (scaled.Width > 0 && scaled.Height > 0)
        ippiCopyReplicateBorder_8u_C1R(scaled.Data, scaled.Step, scaled.Size, scanned.Data, scanned.Step,
                                       scanned.Size, py, px);
}

}  // namespace

void TIppiFaceDetector::DetectFaceRaw(TIppiImage& image, std::vector<TRectangle>& hits, float startScale) const
{
    Scan(image, hits, startScale, false);
}

void TIppiFaceDetector::DetectFaceRawReference(TIppiImage& image, std::vector<TRectangle>& hits,
                                               float startScale) const
{
    Scan(image, hits, startScale, true);
}

void TIppiFaceDetector::Scan(TIppiImage& image, std::vector<TRectangle>& hits, float startScale,
                             bool reference) const
{
    hits.clear();
    const int W = image.Width, H = image.Height;
    const int inset = RoundNearest(NormalisationInset);
    const KitRect normRect{inset, inset, WindowWidth - 2 * inset, WindowHeight - 2 * inset};
    ScanBuffers buffers(W, H);
    TIppiImage mask(timGray8u);
    Require(mask.AllocNew(int(1.7 * W), int(1.7 * H)));
    TIppiImage scanned(timGray8u);

    for (float s = startScale; double(float(W) * s) > 0.7 * WindowWidth && double(float(H) * s) > 0.7 * WindowHeight;
         s = s / kScaleStep) {
        int px = 0, py = 0;
        BuildScannedPicture(image, s, scanned, px, py);
        const KitSize region{scanned.Width - (ExtentWidth - 1), scanned.Height - (ExtentHeight - 1)};
        if (kitEmpty(region)) continue;
        buffers.Fit(scanned.Width, scanned.Height);
        if (mask.Width < region.width || mask.Height < region.height)
            Require(mask.AllocNew(std::max(mask.Width, region.width), std::max(mask.Height, region.height)));
        const int step = buffers.RowBytes();
        ippiSqrIntegral_8u32f64f_C1R(scanned.Data, scanned.Step, buffers.Integral(), step, buffers.SquaredIntegral(),
                                     step, scanned.Size, kIntegralStart, 0.0);
        ippiRectStdDev_32f_C1R(buffers.Integral(), step, buffers.SquaredIntegral(), step, buffers.Norm(), step, region,
                               normRect);
        ippiSet_8u_C1R(255, mask.Data, mask.Step, region);
        int survivors = region.width * region.height;
        for (int i = 0; i < StageCount && survivors > 0; ++i) {
            if (reference)
                ApplyHaarClassifierReference(buffers.Integral(), step, buffers.Norm(), step, mask.Data, mask.Step,
                                             region, &survivors, StageThreshold[i], StageClassifiers[i]);
            else
                ippiApplyHaarClassifier_32f_C1R(buffers.Integral(), step, buffers.Norm(), step, mask.Data, mask.Step,
                                                region, &survivors, StageThreshold[i], StageClassifiers[i]);
        }
        if (survivors == 0) continue;
        for (int x = 0; x < region.width; ++x)
            for (int y = 0; y < region.height; ++y) {
                if (!mask.Data[ptrdiff_t(y) * mask.Step + x]) continue;
                hits.push_back({RoundNearest(float(x - px) / s), H - RoundNearest(float(y - py + WindowHeight) / s),
                                RoundNearest(float(x - px + WindowWidth) / s), H - RoundNearest(float(y - py) / s)});
            }
    }
}

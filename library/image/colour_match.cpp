// Local colour matching: each colour channel of an overlay is divided by the ratio of
// its Gaussian-blurred local mean to that of the region it will cover, at a large scale
// where the overlay is opaque and a small one where it is transparent.
#include "image/colour_match.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "kit/channels.h"
#include "kit/filter_gauss.h"

namespace {

// Means and ratios this close to 0 would blow the division up.
constexpr float kMagnitudeFloor = 0.00001f;
// Soft mask edges become nearly opaque: 76 and above end up fully opaque.
constexpr double kAlphaGain = 3.375;

float floored(float v)
{
    return std::fabs(v) < kMagnitudeFloor ? kMagnitudeFloor : v;
}

struct FreeBuffer {
    void operator()(uint8_t* p) const { std::free(p); }
};

bool allocPlanes(TIppiImage (&planes)[4], int width, int height)
{
    for (TIppiImage& plane : planes) {
        plane.Mode = timGray32f;
        if (!plane.AllocNew(width, height)) return false;
    }
    return true;
}

// Blurs the three colour planes; a kernel the filter refuses leaves them 0.
bool blurColourPlanes(TIppiImage (&in)[4], TIppiImage (&out)[4], float sigma)
{
    const int kernel = GaussianKernelSize(sigma);
    int bytes = 0;
    if (kernel == 0 || ippiFilterGaussGetBufferSize_32f_C1R(in[0].Size, kernel, &bytes) != kitOk) return true;
    std::unique_ptr<uint8_t, FreeBuffer> buffer(static_cast<uint8_t*>(std::malloc(size_t(bytes))));
    if (!buffer) return false;
    for (int c = 0; c < 3; ++c)
        ippiFilterGaussBorder_32f_C1R(in[c].FData, in[c].Step, out[c].FData, out[c].Step, in[c].Size, kernel, sigma,
                                      kitBorderConst, 0.0f, buffer.get());
    return true;
}

// ApplyGaussianBlurAC4R that reports running out of memory (dst is then empty).
bool blurColours(TIppiImage& src, TIppiImage& dst, float sigma)
{
    dst.FreeImage();
    dst.Mode = timRGBA32f;
    TIppiImage floats(timRGBA32f);
    if (!floats.CopyFrom(src)) return false;
    if (floats.Width == 0 || floats.Height == 0) return dst.AllocNew(floats.Width, floats.Height);
    TIppiImage in[4], out[4];
    if (!allocPlanes(in, floats.Width, floats.Height)) return false;
    float* inPlanes[4] = {in[0].FData, in[1].FData, in[2].FData, in[3].FData};
    ippiCopy_32f_C4P4R(floats.FData, floats.Step, inPlanes, in[0].Step, floats.Size);
    floats.FreeImage();
    if (!allocPlanes(out, in[0].Width, in[0].Height) || !blurColourPlanes(in, out, sigma)) return false;
    for (TIppiImage& plane : in) plane.FreeImage();
    if (!dst.AllocNew(out[0].Width, out[0].Height)) return false;
    const float* outPlanes[4] = {out[0].FData, out[1].FData, out[2].FData, out[3].FData};
    ippiCopy_32f_P4C4R(outPlanes, out[0].Step, dst.FData, dst.Step, dst.Size);
    return true;
}

bool usableMeans(const TIppiImage& means)
{
    return means.Mode == timRGBA32f && means.Data && means.Width > 0 && means.Height > 0;
}

// Channel c of the means at (x, y), clamped to the image as the blurs may be smaller.
float meanAt(const TIppiImage& means, int x, int y, int c)
{
    const int cx = std::min(x, means.Width - 1), cy = std::min(y, means.Height - 1);
    const float* row = reinterpret_cast<const float*>(means.Data + ptrdiff_t(cy) * means.Step);
    return floored(row[4 * cx + c]);
}

uint8_t clampToByte(long v)
{
    return uint8_t(std::clamp(v, 0L, 255L));
}

}  // namespace

int GaussianKernelSize(float sigma)
{
    const double n = std::nearbyint(1.5 * double(sigma));  // halves to even, as lrint
    if (!(n <= double(1 << 30))) return 0;
    if (n <= 3) return 3;
    const int k = int(n);
    return k % 2 == 0 ? k + 1 : k;
}

void ApplyGaussianBlurAC4R(TIppiImage& src, TIppiImage& dst, float sigma)
{
    blurColours(src, dst, sigma);
}

int TIppiImage::AdjustLevelsWithAlpha(TIppiImage& ref)
{
    if (Mode != timRGBA8u) return -1;
    const float small = float(Width * (1.0 / 12));
    const float large = float(Width / 5.0);
    TIppiImage refSmall, imgSmall, refLarge, imgLarge;
    if (!blurColours(ref, refSmall, small) || !blurColours(*this, imgSmall, small) ||
        !blurColours(ref, refLarge, large) || !blurColours(*this, imgLarge, large))
        return -1;
    for (int c = 0; c < 3; ++c)
        AdjustLevelsWithAlphaSingleChannel(ref, *this, c, -1.0f, refSmall, imgSmall, refLarge, imgLarge);
    for (int y = 0; y < Height; ++y) {
        uint8_t* row = Data + ptrdiff_t(y) * Step;
        for (int x = 0; x < Width; ++x) row[4 * x + 3] = uint8_t(std::min(255L, std::lrint(row[4 * x + 3] * kAlphaGain)));
    }
    return 0;
}

void TIppiImage::AdjustLevelsWithAlphaSingleChannel(TIppiImage& ref, TIppiImage& img, int channel, float,
                                                    TIppiImage& refSmall, TIppiImage& imgSmall,
                                                    TIppiImage& refLarge, TIppiImage& imgLarge)
{
    if (img.Mode != timRGBA8u || !img.Data || channel < 0 || channel > 3) return;
    if (!usableMeans(refSmall) || !usableMeans(imgSmall) || !usableMeans(refLarge) || !usableMeans(imgLarge))
        return;
    // Both pictures should have one size; never step past the smaller.
    const int rows = std::min(ref.Height, img.Height);
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = img.Data + ptrdiff_t(y) * img.Step;
        for (int x = 0; x < img.Width; ++x) {
            const float alpha = row[4 * x + 3] / 255.0f;
            const float aS = meanAt(refSmall, x, y, channel), bS = meanAt(imgSmall, x, y, channel);
            const float aL = meanAt(refLarge, x, y, channel), bL = meanAt(imgLarge, x, y, channel);
            const float ratio = floored((alpha * bL + (1 - alpha) * bS) / (alpha * aL + (1 - alpha) * aS));
            uint8_t& v = row[4 * x + channel];
            v = clampToByte(std::lrintf(v / ratio));
        }
    }
}

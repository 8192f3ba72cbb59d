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
#include "kit/processor_builds.h"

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

bool fitPlane(TIppiImage& plane, int width, int height)
{
    if (plane.Mode == timGray32f && plane.Data && plane.Width == width && plane.Height == height) return true;
    plane.Mode = timGray32f;
    return plane.AllocNew(width, height);
}

void zero(TIppiImage& plane)
{
    std::fill(plane.FData, plane.FData + plane.DataSize / 4, 0.0f);
}

// Blurs single channels as float planes. Wide overlays make the planes and the filter's
// work buffer large, so both are kept from one blur to the next.
class PlaneBlur {
public:
    // plane = channel c of src as floats; 0 unless src is timRGBA8u, as its float
    // conversion gives nothing else.
    bool Load(TIppiImage& src, int channel, TIppiImage& plane);
    // out = in blurred at sigma with a 0 border; 0 where the filter refuses sigma.
    bool Blur(TIppiImage& in, float sigma, TIppiImage& out);

private:
    std::unique_ptr<uint8_t, FreeBuffer> buffer_;
    int bufferBytes_ = 0;
};

// One channel of a row of four-byte pixels as floats.
KIT_BUILD_BODY void channelRowBody(const uint8_t* __restrict pixels, float* __restrict out, int width)
{
    for (int x = 0; x < width; ++x) out[x] = pixels[4 * x];
}
constexpr EachBuild<channelRowBody> channelRow{};

bool PlaneBlur::Load(TIppiImage& src, int channel, TIppiImage& plane)
{
    if (!fitPlane(plane, src.Width, src.Height)) return false;
    if (src.Mode != timRGBA8u || !src.Data || src.Width == 0 || src.Height == 0) {
        zero(plane);
        return true;
    }
    for (int y = 0; y < src.Height; ++y)
        channelRow(src.Data + ptrdiff_t(y) * src.Step + channel, plane.FData + ptrdiff_t(y) * plane.Step / 4,
                   src.Width);
    return true;
}

bool PlaneBlur::Blur(TIppiImage& in, float sigma, TIppiImage& out)
{
    if (!fitPlane(out, in.Width, in.Height)) return false;
    if (in.Width == 0 || in.Height == 0) return true;
    const int kernel = GaussianKernelSize(sigma);
    if (kernel == 0) {
        zero(out);
        return true;
    }
    int bytes = 0;
    if (ippiFilterGaussGetBufferSize_32f_C1R(in.Size, kernel, &bytes) != kitOk) return false;
    if (bytes > bufferBytes_) {
        buffer_.reset(static_cast<uint8_t*>(std::malloc(size_t(bytes))));
        bufferBytes_ = buffer_ ? bytes : 0;
        if (!buffer_) return false;
    }
    if (ippiFilterGaussBorder_32f_C1R(in.FData, in.Step, out.FData, out.Step, in.Size, kernel, sigma, kitBorderConst,
                                      0.0f, buffer_.get()) != kitOk)
        zero(out);
    return true;
}

// One channel of local means, in a plane or in an interleaved timRGBA32f picture: the
// value at (x, y) is float x * stride of stored row y, clamped to the picture.
struct MeanView {
    const uint8_t* data;
    int step, stride, width, height;

    bool usable() const { return data && width > 0 && height > 0; }
    const float* row(int y) const { return reinterpret_cast<const float*>(data + ptrdiff_t(y) * step); }
    float at(int x, int y) const
    {
        const float* row = reinterpret_cast<const float*>(data + ptrdiff_t(std::min(y, height - 1)) * step);
        return floored(row[ptrdiff_t(std::min(x, width - 1)) * stride]);
    }
};

MeanView planeView(const TIppiImage& plane)
{
    return {plane.Data, plane.Step, 1, plane.Width, plane.Height};
}

MeanView channelView(const TIppiImage& means, int channel)
{
    if (means.Mode != timRGBA32f || !means.Data) return {nullptr, 0, 0, 0, 0};
    return {means.Data + 4 * channel, means.Step, 4, means.Width, means.Height};
}

// Pixels of one row that matchRunBody handles at a time, unpacked into floats.
constexpr int kRun = 256;

// matchChannel's arithmetic over `count` pixels whose channel values and alphas are
// unpacked into floats, with the four means of each pixel at the same index. The byte
// lrintf(v / ratio) clamped to 0 .. 255 comes from clamping first and rounding half to
// even by adding and taking away 2^23: the same byte for every quotient but +infinity,
// which a byte divided by a ratio of at least 0.00001 never is; unlike lrintf, it
// vectorises (as two loops: in one the compiler gives up).
KIT_BUILD_BODY void matchRunBody(int count, const float* __restrict alphaByte, float* __restrict value,
                                 const float* __restrict aS, const float* __restrict bS, const float* __restrict aL,
                                 const float* __restrict bL)
{
    for (int x = 0; x < count; ++x) {
        const float alpha = alphaByte[x] / 255.0f;
        const float num = alpha * floored(bL[x]) + (1 - alpha) * floored(bS[x]);
        const float ratio = floored(num / (alpha * floored(aL[x]) + (1 - alpha) * floored(aS[x])));
        float q = value[x] / ratio;
        q = q > 0.0f ? q : 0.0f;  // a NaN becomes 0, as lrintf's result clamped does
        q = q < 255.0f ? q : 255.0f;
        value[x] = q;
    }
    for (int x = 0; x < count; ++x) value[x] = (value[x] + 8388608.0f) - 8388608.0f;
}

// matchChannel on a row whose four means lie in planes that cover it (the common case:
// the blurs of the overlay and of the region it covers have the overlay's size).
KIT_BUILD_BODY void matchRowBody(uint8_t* row, int width, int channel, const float* const (&mean)[4])
{
    float alpha[kRun];
    float value[kRun];
    for (int x0 = 0; x0 < width; x0 += kRun) {
        const int count = std::min(kRun, width - x0);
        for (int x = 0; x < count; ++x) {
            alpha[x] = row[4 * (x0 + x) + 3];
            value[x] = row[4 * (x0 + x) + channel];
        }
        matchRunBody(count, alpha, value, mean[0] + x0, mean[1] + x0, mean[2] + x0, mean[3] + x0);
        for (int x = 0; x < count; ++x) row[4 * (x0 + x) + channel] = uint8_t(value[x]);
    }
}
constexpr EachBuild<matchRowBody> matchRow{};

// Divides channel c of img's first `rows` stored rows by the ratio of the overlay's
// local mean (b) to the covered region's (a): the large scale where the overlay is
// opaque, the small one where it is transparent. Order: aS, bS, aL, bL.
void matchChannel(TIppiImage& img, int rows, int channel, const MeanView (&m)[4])
{
    bool planes = true;
    for (const MeanView& view : m) {
        if (!view.usable()) return;
        planes = planes && view.stride == 1 && view.width >= img.Width && view.height >= rows;
    }
    if (planes) {
        for (int y = 0; y < rows; ++y) {
            const float* const mean[4] = {m[0].row(y), m[1].row(y), m[2].row(y), m[3].row(y)};
            matchRow(img.Data + ptrdiff_t(y) * img.Step, img.Width, channel, mean);
        }
        return;
    }
    for (int y = 0; y < rows; ++y) {
        uint8_t* row = img.Data + ptrdiff_t(y) * img.Step;
        for (int x = 0; x < img.Width; ++x) {
            const float alpha = row[4 * x + 3] / 255.0f;
            const float aS = m[0].at(x, y), bS = m[1].at(x, y), aL = m[2].at(x, y), bL = m[3].at(x, y);
            const float ratio = floored((alpha * bL + (1 - alpha) * bS) / (alpha * aL + (1 - alpha) * aS));
            uint8_t& v = row[4 * x + channel];
            v = uint8_t(std::clamp(std::lrintf(v / ratio), 0L, 255L));
        }
    }
}

// The scales whose means the match reads. An alpha of 1 multiplies the small-scale
// means by 0 and one of 0 the large-scale means, so where every alpha is 255 (or 0)
// those means cannot change a result, whatever finite values they hold.
struct ScalesRead {
    bool small = false, large = false;
};

ScalesRead scalesRead(const TIppiImage& img, int rows)
{
    uint8_t lowest = 255, highest = 0;
    for (int y = 0; y < rows && (lowest == 255 || highest == 0); ++y) {
        const uint8_t* row = img.Data + ptrdiff_t(y) * img.Step;
        for (int x = 0; x < img.Width; ++x) {
            lowest = std::min(lowest, row[4 * x + 3]);
            highest = std::max(highest, row[4 * x + 3]);
        }
    }
    ScalesRead read;
    read.small = lowest != 255;
    read.large = highest != 0;
    return read;
}

// The four local means of one channel, of the covered region and of the overlay at
// both scales. Everything is allocated by the first channel, before any pixel changes.
class ChannelMeans {
public:
    bool Compute(TIppiImage& ref, TIppiImage& img, int channel, float small, float large, ScalesRead read)
    {
        return blur_.Load(ref, channel, in_) && blurRead(read.small, small, refSmall_) &&
               blurRead(read.large, large, refLarge_) && blur_.Load(img, channel, in_) &&
               blurRead(read.small, small, imgSmall_) && blurRead(read.large, large, imgLarge_);
    }
    void Match(TIppiImage& img, int rows, int channel) const
    {
        const MeanView views[4] = {planeView(refSmall_), planeView(imgSmall_), planeView(refLarge_),
                                   planeView(imgLarge_)};
        matchChannel(img, rows, channel, views);
    }

private:
    // Means that are not read stay as the plane was allocated: zero-filled.
    bool blurRead(bool read, float sigma, TIppiImage& out)
    {
        return read ? blur_.Blur(in_, sigma, out) : fitPlane(out, in_.Width, in_.Height);
    }

    PlaneBlur blur_;
    TIppiImage in_, refSmall_, imgSmall_, refLarge_, imgLarge_;
};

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
    dst.FreeImage();
    dst.Mode = timRGBA32f;
    PlaneBlur blur;
    TIppiImage in, out[4];  // out[3]: the alpha plane, which stays 0
    bool ok = fitPlane(out[3], src.Width, src.Height);
    for (int c = 0; c < 3 && ok; ++c) ok = blur.Load(src, c, in) && blur.Blur(in, sigma, out[c]);
    if (!ok || !dst.AllocNew(src.Width, src.Height)) {
        dst.Clear();
        return;
    }
    if (dst.Width == 0 || dst.Height == 0) return;
    const float* planes[4] = {out[0].FData, out[1].FData, out[2].FData, out[3].FData};
    ippiCopy_32f_P4C4R(planes, out[0].Step, dst.FData, dst.Step, dst.Size);
}

int TIppiImage::AdjustLevelsWithAlpha(TIppiImage& ref)
{
    if (Mode != timRGBA8u) return -1;
    const float small = float(Width * (1.0 / 12));
    const float large = float(Width / 5.0);
    // Channel by channel: the blurs of one channel do not see the others, so matching
    // channel 0 before blurring channel 1 gives what blurring everything first gives.
    ChannelMeans means;
    const int rows = std::min(ref.Height, Height);  // one size is expected; never step past the smaller
    const ScalesRead read = scalesRead(*this, rows);
    for (int c = 0; c < 3; ++c) {
        if (!means.Compute(ref, *this, c, small, large, read)) return -1;
        means.Match(*this, rows, c);
    }
    uint8_t gained[256];
    for (int a = 0; a < 256; ++a) gained[a] = uint8_t(std::min(255L, std::lrint(a * kAlphaGain)));
    for (int y = 0; y < Height; ++y) {
        uint8_t* row = Data + ptrdiff_t(y) * Step;
        for (int x = 0; x < Width; ++x) row[4 * x + 3] = gained[row[4 * x + 3]];
    }
    return 0;
}

void TIppiImage::AdjustLevelsWithAlphaSingleChannel(TIppiImage& ref, TIppiImage& img, int channel, float,
                                                    TIppiImage& refSmall, TIppiImage& imgSmall, TIppiImage& refLarge,
                                                    TIppiImage& imgLarge)
{
    if (img.Mode != timRGBA8u || !img.Data || channel < 0 || channel > 3) return;
    const MeanView views[4] = {channelView(refSmall, channel), channelView(imgSmall, channel),
                               channelView(refLarge, channel), channelView(imgLarge, channel)};
    matchChannel(img, std::min(ref.Height, img.Height), channel, views);
}

#include "kit/resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "kit/copy.h"
#include "kit/pi.h"
#include "kit/processor_builds.h"

namespace {

// For every destination index: the first source index and a fixed number of weights
// (zero-padded), so the inner loops have a constant trip count.
struct Taps {
    int count = 0;
    std::vector<int> first;
    std::vector<float> weight;  // dstLen * count
};

double lanczos3(double t)
{
    t = std::fabs(t);
    if (t < 1e-9) return 1.0;
    if (t >= 3.0) return 0.0;
    const double pt = kPi * t;
    return 3.0 * std::sin(pt) * std::sin(pt / 3.0) / (pt * pt);
}

// Area weights: destination pixel d covers [d / f, (d + 1) / f) of the source.
Taps areaTaps(int srcLen, int dstLen, double f)
{
    Taps t;
    const double scale = 1.0 / f;
    // Never more taps than the source has: a short side would be read past its end.
    t.count = std::min(int(std::ceil(scale)) + 1, srcLen);
    t.first.resize(dstLen);
    t.weight.assign(size_t(dstLen) * t.count, 0.f);
    for (int d = 0; d < dstLen; ++d) {
        const double lo = d * scale, hi = std::min((d + 1) * scale, double(srcLen));
        int s0 = std::min(int(std::floor(lo)), srcLen - 1);
        s0 = std::max(0, std::min(s0, srcLen - t.count));
        t.first[d] = s0;
        double sum = 0;
        for (int k = 0; k < t.count; ++k) {
            const double a = std::max(lo, double(s0 + k)), b = std::min(hi, double(s0 + k + 1));
            const double w = b > a ? b - a : 0.0;
            t.weight[size_t(d) * t.count + k] = float(w);
            sum += w;
        }
        for (int k = 0; k < t.count && sum > 0; ++k) t.weight[size_t(d) * t.count + k] /= float(sum);
    }
    return t;
}

// Lanczos weights around the source position (d + 0.5) / f - 0.5; taps beyond the
// picture fold onto its edge pixel.
Taps lanczosTaps(int srcLen, int dstLen, double f)
{
    Taps t;
    const double support = f < 1.0 ? 3.0 / f : 3.0;
    const double stretch = f < 1.0 ? f : 1.0;
    t.count = int(std::ceil(2 * support)) + 1;
    const bool fold = t.count > srcLen;  // tiny sources: fold every tap onto the edges
    if (fold) t.count = srcLen;
    t.first.resize(dstLen);
    t.weight.assign(size_t(dstLen) * t.count, 0.f);
    std::vector<double> w(t.count);
    for (int d = 0; d < dstLen; ++d) {
        const double centre = (d + 0.5) / f - 0.5;
        const int lo = int(std::floor(centre - support)) + 1;
        int s0 = fold ? 0 : std::clamp(lo, 0, srcLen - t.count);
        t.first[d] = s0;
        std::fill(w.begin(), w.end(), 0.0);
        double sum = 0;
        for (int i = lo; i <= lo + int(std::ceil(2 * support)); ++i) {
            const double wi = lanczos3((i - centre) * stretch);
            if (wi == 0.0) continue;
            const int s = std::clamp(i, 0, srcLen - 1);
            const int k = std::clamp(s - s0, 0, t.count - 1);
            w[k] += wi;
            sum += wi;
        }
        for (int k = 0; k < t.count; ++k) t.weight[size_t(d) * t.count + k] = float(sum != 0 ? w[k] / sum : 0);
    }
    return t;
}

Taps makeTaps(int srcLen, int dstLen, double f, int interpolation)
{
    if (interpolation == kitInterSuper && f < 1.0) return areaTaps(srcLen, dstLen, f);
    return lanczosTaps(srcLen, dstLen, f);
}

template <typename T>
inline T storeSample(float v);
template <>
inline uint8_t storeSample<uint8_t>(float v)
{
    v = v < 0.f ? 0.f : (v > 255.f ? 255.f : v);
    return uint8_t(int(v + 0.5f));
}
template <>
inline float storeSample<float>(float v)
{
    return v;
}

template <typename T, int C, int N>
void horizontalFixed(const T* src, float* out, const Taps& h, int dstW)
{
    for (int d = 0; d < dstW; ++d) {
        const T* s = src + size_t(h.first[d]) * C;
        const float* w = &h.weight[size_t(d) * N];
        float acc[C] = {};
        for (int k = 0; k < N; ++k)
            for (int c = 0; c < C; ++c) acc[c] += w[k] * float(s[k * C + c]);
        for (int c = 0; c < C; ++c) out[d * C + c] = acc[c];
    }
}

template <typename T, int C>
void horizontal(const T* src, float* out, const Taps& h, int dstW)
{
    switch (h.count) {  // the common tap counts get unrolled loops
    case 2: return horizontalFixed<T, C, 2>(src, out, h, dstW);
    case 3: return horizontalFixed<T, C, 3>(src, out, h, dstW);
    case 4: return horizontalFixed<T, C, 4>(src, out, h, dstW);
    case 7: return horizontalFixed<T, C, 7>(src, out, h, dstW);
    default: break;
    }
    for (int d = 0; d < dstW; ++d) {
        const T* s = src + size_t(h.first[d]) * C;
        const float* w = &h.weight[size_t(d) * h.count];
        float acc[C] = {};
        for (int k = 0; k < h.count; ++k)
            for (int c = 0; c < C; ++c) acc[c] += w[k] * float(s[k * C + c]);
        for (int c = 0; c < C; ++c) out[d * C + c] = acc[c];
    }
}

// 8-bit rows go through the horizontal pass kRowBatch at a time, side by side: the batch
// is widened into floats column by column (value x of row r at [x * kRowBatch + r]), so
// each tap is one contiguous load for all its rows instead of a gather. Every output
// still sums its taps in tap order from 0, as the one-pixel-at-a-time loop does.
constexpr int kRowBatch = 8;
typedef float BatchLanes __attribute__((vector_size(kRowBatch * sizeof(float))));
typedef int BatchInts __attribute__((vector_size(kRowBatch * sizeof(int))));

KIT_BUILD_BODY void widenBatchBody(const uint8_t* const* __restrict rows, int samples, float* __restrict columns)
{
    for (int x = 0; x < samples; ++x)
        for (int r = 0; r < kRowBatch; ++r) columns[size_t(x) * kRowBatch + r] = float(rows[r][x]);
}
constexpr EachBuild<widenBatchBody> widenBatch{};

// Sample index (d * C + c) of each batch row's output line, from taps of count weights.
KIT_BUILD_BODY void horizontalBatchBody(const float* __restrict columns, int channels, const int* __restrict first,
                                        const float* __restrict weight, int count, int dstW,
                                        float* const* __restrict out)
{
    for (int d = 0; d < dstW; ++d) {
        const float* w = weight + size_t(d) * count;
        for (int c = 0; c < channels; ++c) {
            const float* v = columns + (size_t(first[d]) * channels + c) * kRowBatch;
            BatchLanes acc = {};
            for (int k = 0; k < count; ++k) {
                BatchLanes sample;
                std::memcpy(&sample, v + size_t(k) * channels * kRowBatch, sizeof sample);
                acc += w[k] * sample;
            }
            float lanes[kRowBatch];
            std::memcpy(lanes, &acc, sizeof lanes);
            for (int r = 0; r < kRowBatch; ++r) out[r][size_t(d) * channels + c] = lanes[r];
        }
    }
}
constexpr EachBuild<horizontalBatchBody> horizontalBatch{};

// storeSample for a row; in vector form, since the vectoriser keeps the clamp's branches.
KIT_BUILD_BODY void storeBytesBody(const float* __restrict acc, uint8_t* __restrict out, size_t n)
{
    size_t i = 0;
    for (; i + kRowBatch <= n; i += kRowBatch) {
        BatchLanes v;
        std::memcpy(&v, acc + i, sizeof v);
        v = v < 0.f ? 0.f : v;
        v = v > 255.f ? 255.f : v;
        const BatchInts rounded = __builtin_convertvector(v + 0.5f, BatchInts);
        for (int j = 0; j < kRowBatch; ++j) out[i + size_t(j)] = uint8_t(rounded[j]);
    }
    for (; i < n; ++i) out[i] = storeSample<uint8_t>(acc[i]);
}
constexpr EachBuild<storeBytesBody> storeBytes{};

KIT_BUILD_BODY void accumulateRowBody(float* __restrict acc, const float* __restrict line, float w, size_t n)
{
    for (size_t i = 0; i < n; ++i) acc[i] += w * line[i];
}
constexpr EachBuild<accumulateRowBody> accumulateRow{};

// Horizontally scaled source rows, kept in a ring as the vertical taps advance. 8-bit
// rows are scaled a batch at a time, from the first row asked for; rows are asked for in
// rising order, so a batch never overwrites a row that is still needed. With SrcC 3 or 4
// (and C 1) each source row is first turned grey, as the grey picture's row would be.
template <typename T, int C, int SrcC = C>
class ScaledRows {
public:
    ScaledRows(const uint8_t* base, int srcStep, int srcW, int srcH, const Taps& h, int dstW, int verticalTaps)
        : base_(base), srcStep_(srcStep), srcW_(srcW), srcH_(srcH), h_(h), dstW_(dstW),
          ringSize_(verticalTaps + (bytes ? kRowBatch : 0)), rowLen_(size_t(dstW) * C),
          ring_(rowLen_ * size_t(ringSize_)), ringRow_(size_t(ringSize_), -1),
          columns_(bytes ? size_t(srcW) * C * kRowBatch : 0), grey_(toGrey ? size_t(srcW) * kRowBatch : 0)
    {
    }

    const float* Row(int sy)
    {
        float* line = slot(sy);
        if (ringRow_[size_t(sy % ringSize_)] == sy) return line;
        if constexpr (bytes) {
            const uint8_t* rows[kRowBatch];
            float* out[kRowBatch];
            for (int r = 0; r < kRowBatch; ++r) {
                // Rows past the picture repeat its last row; their results are dropped.
                const int y = std::min(sy + r, srcH_ - 1);
                rows[r] = base_ + ptrdiff_t(y) * srcStep_;
                out[r] = sy + r < srcH_ ? slot(sy + r) : spare();
                if constexpr (toGrey) {
                    uint8_t* grey = &grey_[size_t(r) * srcW_];
                    if constexpr (SrcC == 3)
                        ippiRGBToGray_8u_C3C1R(rows[r], 0, grey, 0, {srcW_, 1});
                    else
                        ippiRGBToGray_8u_AC4C1R(rows[r], 0, grey, 0, {srcW_, 1});
                    rows[r] = grey;
                }
            }
            widenBatch(rows, srcW_ * C, columns_.data());
            horizontalBatch(columns_.data(), C, h_.first.data(), h_.weight.data(), h_.count, dstW_, out);
            for (int r = 0; r < kRowBatch && sy + r < srcH_; ++r) ringRow_[size_t((sy + r) % ringSize_)] = sy + r;
        } else {
            horizontal<T, C>(reinterpret_cast<const T*>(base_ + ptrdiff_t(sy) * srcStep_), line, h_, dstW_);
            ringRow_[size_t(sy % ringSize_)] = sy;
        }
        return line;
    }

private:
    static constexpr bool bytes = std::is_same<T, uint8_t>::value;
    static constexpr bool toGrey = SrcC != C;
    static_assert(!toGrey || (bytes && C == 1 && (SrcC == 3 || SrcC == 4)),
                  "grey conversions: 8-bit colour to grey");
    float* slot(int sy) { return &ring_[size_t(sy % ringSize_) * rowLen_]; }
    float* spare()
    {
        spare_.resize(rowLen_);
        return spare_.data();
    }

    const uint8_t* base_;
    int srcStep_, srcW_, srcH_;
    const Taps& h_;
    int dstW_, ringSize_;
    size_t rowLen_;
    std::vector<float> ring_;
    std::vector<int> ringRow_;
    std::vector<float> columns_, spare_;
    std::vector<uint8_t> grey_;
};

template <typename T, int C, int SrcC = C>
KitStatus resize(const T* src, KitSize srcSize, int srcStep, KitRect srcRoi, T* dst, int dstStep, KitSize dstRoi,
                 double xf, double yf, int interpolation)
{
    if (kitEmpty(srcSize) || kitEmpty(dstRoi) || srcRoi.width <= 0 || srcRoi.height <= 0) return kitSizeErr;
    if (!src || !dst) return kitNullPtrErr;
    if (!(xf > 0) || !(yf > 0) || !std::isfinite(xf) || !std::isfinite(yf)) return kitBadArgErr;
    if (interpolation != kitInterSuper && interpolation != kitInterLanczos) return kitBadArgErr;
    // Clip the region of interest to the picture.
    const int x0 = std::clamp(srcRoi.x, 0, srcSize.width), y0 = std::clamp(srcRoi.y, 0, srcSize.height);
    const int sw = std::min(srcRoi.width, srcSize.width - x0), sh = std::min(srcRoi.height, srcSize.height - y0);
    if (sw <= 0 || sh <= 0) return kitSizeErr;
    const uint8_t* base =
        reinterpret_cast<const uint8_t*>(src) + ptrdiff_t(y0) * srcStep + size_t(x0) * SrcC * sizeof(T);

    const Taps h = makeTaps(sw, dstRoi.width, xf, interpolation);
    const Taps v = makeTaps(sh, dstRoi.height, yf, interpolation);
    const size_t rowLen = size_t(dstRoi.width) * C;
    ScaledRows<T, C, SrcC> rows(base, srcStep, sw, sh, h, dstRoi.width, v.count);
    std::vector<float> acc(rowLen);
    for (int d = 0; d < dstRoi.height; ++d) {
        std::fill(acc.begin(), acc.end(), 0.f);
        for (int k = 0; k < v.count; ++k) {
            const float w = v.weight[size_t(d) * v.count + k];
            const float* line = rows.Row(v.first[d] + k);
            if (w == 0.f) continue;
            accumulateRow(acc.data(), line, w, rowLen);
        }
        T* out = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(dst) + ptrdiff_t(d) * dstStep);
        if constexpr (std::is_same<T, uint8_t>::value)
            storeBytes(acc.data(), out, rowLen);
        else
            for (size_t i = 0; i < rowLen; ++i) out[i] = storeSample<T>(acc[i]);
    }
    return kitOk;
}

}  // namespace

#define PORTRIM_RESIZE(name, T, C)                                                                                  \
    KitStatus name(const T* src, KitSize srcSize, int srcStep, KitRect srcRoi, T* dst, int dstStep, KitSize dstRoi, \
                   double xFactor, double yFactor, int interpolation)                                               \
    {                                                                                                               \
        return resize<T, C>(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, xFactor, yFactor, interpolation);  \
    }
PORTRIM_RESIZE(ippiResize_8u_C1R, uint8_t, 1)
PORTRIM_RESIZE(ippiResize_8u_C3R, uint8_t, 3)
PORTRIM_RESIZE(ippiResize_8u_C4R, uint8_t, 4)
PORTRIM_RESIZE(ippiResize_32f_C1R, float, 1)
PORTRIM_RESIZE(ippiResize_32f_C3R, float, 3)
PORTRIM_RESIZE(ippiResize_32f_C4R, float, 4)
#undef PORTRIM_RESIZE

KitStatus ippiResizeToGray_8u_C3C1R(const uint8_t* src, KitSize srcSize, int srcStep, KitRect srcRoi, uint8_t* dst,
                                    int dstStep, KitSize dstRoi, double xFactor, double yFactor, int interpolation)
{
    return resize<uint8_t, 1, 3>(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, xFactor, yFactor,
                                 interpolation);
}

KitStatus ippiResizeToGray_8u_AC4C1R(const uint8_t* src, KitSize srcSize, int srcStep, KitRect srcRoi, uint8_t* dst,
                                     int dstStep, KitSize dstRoi, double xFactor, double yFactor, int interpolation)
{
    return resize<uint8_t, 1, 4>(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, xFactor, yFactor,
                                 interpolation);
}

#include "kit/resize.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "kit/copy.h"
#include "kit/pi.h"
#include "kit/processor_builds.h"
#include "kit/resize_rows.h"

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

KIT_BUILD_BODY void accumulateRowBody(float* __restrict acc, const float* __restrict line, float w, size_t n)
{
    for (size_t i = 0; i < n; ++i) acc[i] += w * line[i];
}
constexpr EachBuild<accumulateRowBody> accumulateRow{};

// The 8-bit kernels in the best build this processor runs.
const ResizeRows& byteRows()
{
    static const ResizeRows& rows = ResizeRowsIn(BestBuild());
    return rows;
}

// Horizontally scaled source rows, kept in a ring as the vertical taps advance. 8-bit
// rows are scaled a batch at a time, from the first row asked for; rows are asked for in
// rising order, so a batch never overwrites a row that is still needed. With SrcC 3 or 4
// (and C 1) each source row is first turned grey, as the grey picture's row would be.
template <typename T, int C, int SrcC = C>
class ScaledRows {
public:
    ScaledRows(const uint8_t* base, int srcStep, int srcW, int srcH, const Taps& h, int dstW, int verticalTaps)
        : base_(base), srcStep_(srcStep), srcW_(srcW), srcH_(srcH), h_(h), dstW_(dstW),
          ringSize_(verticalTaps + (bytes ? kResizeBatch : 0)), rowLen_(size_t(dstW) * C),
          ring_(rowLen_ * size_t(ringSize_)), ringRow_(size_t(ringSize_), -1),
          columns_(bytes ? size_t(srcW) * C * kResizeBatch : 0), grey_(toGrey ? size_t(srcW) * kResizeBatch : 0)
    {
    }

    const float* Row(int sy)
    {
        float* line = slot(sy);
        if (ringRow_[size_t(sy % ringSize_)] == sy) return line;
        if constexpr (bytes) {
            const uint8_t* rows[kResizeBatch];
            float* out[kResizeBatch];
            for (int r = 0; r < kResizeBatch; ++r) {
                // Rows past the picture repeat its last row; their results are dropped.
                const int y = std::min(sy + r, srcH_ - 1);
                rows[r] = base_ + ptrdiff_t(y) * srcStep_;
                out[r] = sy + r < srcH_ ? slot(sy + r) : spare();
            }
            if constexpr (toGrey) {
                turnGrey(rows);
                scaleBatch(grey_.data(), out);
            } else {
                scaleBatch(rows, out);
            }
            for (int r = 0; r < kResizeBatch && sy + r < srcH_; ++r) ringRow_[size_t((sy + r) % ringSize_)] = sy + r;
        } else {
            horizontal<T, C>(reinterpret_cast<const T*>(base_ + ptrdiff_t(sy) * srcStep_), line, h_, dstW_);
            ringRow_[size_t(sy % ringSize_)] = sy;
        }
        return line;
    }

private:
    static constexpr bool bytes = std::is_same<T, uint8_t>::value;
    static constexpr bool toGrey = SrcC != C;
    static constexpr int kStripSamples = 256;
    static_assert(!toGrey || (bytes && C == 1 && (SrcC == 3 || SrcC == 4)),
                  "grey conversions: 8-bit colour to grey");
    // The batch's rows turned grey, whole: converting them in short runs, eight rows
    // side by side, reads the picture more slowly.
    void turnGrey(const uint8_t* const* rows)
    {
        for (int r = 0; r < kResizeBatch; ++r) {
            uint8_t* line = &grey_[size_t(r) * srcW_];
            if constexpr (SrcC == 3)
                ippiRGBToGray_8u_C3C1R(rows[r], 0, line, 0, {srcW_, 1});
            else
                ippiRGBToGray_8u_AC4C1R(rows[r], 0, line, 0, {srcW_, 1});
        }
    }
    void scaleBatch(const uint8_t* grey, float* const* out)
    {
        const uint8_t* rows[kResizeBatch];
        for (int r = 0; r < kResizeBatch; ++r) rows[r] = grey + size_t(r) * srcW_;
        scaleBatch(rows, out);
    }

    // The batch turned on its side and scaled a strip at a time: each strip's columns are
    // read while they are still in the first-level cache.
    void scaleBatch(const uint8_t* const* rows, float* const* out)
    {
        const ResizeRows& kernels = byteRows();
        const int samples = srcW_ * C;
        int turned = 0;
        for (int d0 = 0; d0 < dstW_;) {
            int d1 = d0, reach = turned;
            while (d1 < dstW_ && reach - turned < kStripSamples) {
                reach = std::max(reach, (h_.first[size_t(d1)] + h_.count) * C);
                ++d1;
            }
            // Whole runs of 16 samples, which the kernels turn fastest.
            reach = std::min(samples, (reach + 15) / 16 * 16);
            if (reach > turned) {
                const uint8_t* from[kResizeBatch];
                for (int r = 0; r < kResizeBatch; ++r) from[r] = rows[r] + turned;
                kernels.turn(from, reach - turned, &columns_[size_t(turned) * kResizeBatch]);
                turned = reach;
            }
            float* to[kResizeBatch];
            for (int r = 0; r < kResizeBatch; ++r) to[r] = out[r] + size_t(d0) * C;
            kernels.scale(columns_.data(), C, &h_.first[size_t(d0)], &h_.weight[size_t(d0) * h_.count], h_.count,
                          d1 - d0, to);
            d0 = d1;
        }
    }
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
    std::vector<const float*> lines(size_t(v.count));
    std::vector<float> weights(size_t(v.count));
    std::vector<float> acc(std::is_same<T, uint8_t>::value ? 0 : rowLen);
    for (int d = 0; d < dstRoi.height; ++d) {
        // Taps of weight 0 add nothing; their rows are still asked for, in order.
        int taps = 0;
        for (int k = 0; k < v.count; ++k) {
            const float w = v.weight[size_t(d) * v.count + k];
            const float* line = rows.Row(v.first[d] + k);
            if (w == 0.f) continue;
            lines[size_t(taps)] = line;
            weights[size_t(taps++)] = w;
        }
        T* out = reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(dst) + ptrdiff_t(d) * dstStep);
        if constexpr (std::is_same<T, uint8_t>::value) {
            byteRows().blend(lines.data(), weights.data(), taps, rowLen, out);
        } else {
            std::fill(acc.begin(), acc.end(), 0.f);
            for (int k = 0; k < taps; ++k) accumulateRow(acc.data(), lines[size_t(k)], weights[size_t(k)], rowLen);
            std::copy(acc.begin(), acc.end(), out);
        }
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

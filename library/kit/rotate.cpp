#include "kit/rotate.h"

#include <algorithm>
#include <cmath>

#include "kit/pi.h"

namespace {

constexpr int kFracBits = 8;  // bilinear weights in fixed point
constexpr int kOne = 1 << kFracBits;
constexpr int kCoordBits = 16;  // source coordinates in the fast path

struct Source {
    const uint8_t* data;
    int step, width, height;
};

template <int C>
inline void blend(const uint8_t* p00, const uint8_t* p10, const uint8_t* p01, const uint8_t* p11, int fx, int fy,
                  uint8_t* out)
{
    for (int ch = 0; ch < C; ++ch) {
        const int top = p00[ch] * (kOne - fx) + p10[ch] * fx;
        const int bottom = p01[ch] * (kOne - fx) + p11[ch] * fx;
        out[ch] = uint8_t((top * (kOne - fy) + bottom * fy + (1 << (2 * kFracBits - 1))) >> (2 * kFracBits));
    }
}

// Any position: taps outside the picture take the destination's own value, which is
// what blends the edge smoothly into the background.
template <int C>
void samplePixel(const Source& s, double sx, double sy, bool smooth, uint8_t* d)
{
    const bool covered = smooth ? (sx > -1.0 && sx < s.width && sy > -1.0 && sy < s.height)
                                : (sx >= 0.0 && sx <= s.width - 1 && sy >= 0.0 && sy <= s.height - 1);
    if (!covered) return;
    const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
    const int fx = int((sx - ix) * kOne + 0.5), fy = int((sy - iy) * kOne + 0.5);
    const uint8_t* taps[4];
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const int tx = ix + i, ty = iy + j;
            const bool in = tx >= 0 && tx < s.width && ty >= 0 && ty < s.height;
            taps[j * 2 + i] = in ? s.data + ptrdiff_t(ty) * s.step + size_t(tx) * C : d;
        }
    uint8_t out[C];
    blend<C>(taps[0], taps[1], taps[2], taps[3], fx, fy, out);
    for (int ch = 0; ch < C; ++ch) d[ch] = out[ch];
}

// The destination columns [first, last] whose source position a + b * x stays within
// [lo, hi]; first > last when there are none.
void columnsWithin(double a, double b, double lo, double hi, double& first, double& last)
{
    if (std::fabs(b) < 1e-12) {
        if (a < lo || a > hi) first = 1, last = 0;
        return;
    }
    double x0 = (lo - a) / b, x1 = (hi - a) / b;
    if (x0 > x1) std::swap(x0, x1);
    first = std::max(first, x0);
    last = std::min(last, x1);
}

template <int C>
KitStatus rotate(const uint8_t* src, KitSize srcSize, int srcStep, KitRect srcRoi, uint8_t* dst, int dstStep,
                 KitRect dstRoi, double angle, double xc, double yc, int interpolation)
{
    if (kitEmpty(srcSize) || srcRoi.width <= 0 || srcRoi.height <= 0 || dstRoi.width <= 0 || dstRoi.height <= 0)
        return kitSizeErr;
    if (!src || !dst) return kitNullPtrErr;
    if (!std::isfinite(angle) || !std::isfinite(xc) || !std::isfinite(yc)) return kitBadArgErr;
    const bool smooth = (interpolation & kitSmoothEdge) != 0;

    const int x0 = std::clamp(srcRoi.x, 0, srcSize.width), y0 = std::clamp(srcRoi.y, 0, srcSize.height);
    const Source s{src + ptrdiff_t(y0) * srcStep + size_t(x0) * C, srcStep,
                   std::min(srcRoi.width, srcSize.width - x0), std::min(srcRoi.height, srcSize.height - y0)};
    if (s.width <= 0 || s.height <= 0) return kitSizeErr;

    // Counterclockwise on screen (row 0 on top): destination offset (u, v) from the
    // centre samples the source at (u cos - v sin, u sin + v cos) from the centre.
    // Whole turns taken off first, so huge angles keep finite radians.
    const double rad = std::fmod(angle, 360.0) * kPi / 180.0;
    const double c = std::cos(rad), sn = std::sin(rad);
    const double scale = double(1 << kCoordBits);
    const int64_t stepX = std::llround(c * scale), stepY = std::llround(sn * scale);

    for (int dy = dstRoi.y; dy < dstRoi.y + dstRoi.height; ++dy) {
        uint8_t* drow = dst + ptrdiff_t(dy) * dstStep;
        const double v = dy - yc;
        const double ax = xc - xc * c - v * sn - x0, ay = yc - xc * sn + v * c - y0;  // + dx * (c, sn)
        if (!std::isfinite(ax) || !std::isfinite(ay)) continue;  // centres too far out to cover anything
        // Columns whose four taps all lie inside, with a margin for the fixed-point drift.
        double first = dstRoi.x, last = dstRoi.x + dstRoi.width - 1;
        columnsWithin(ax, c, 0.01, s.width - 1.01, first, last);
        columnsWithin(ay, sn, 0.01, s.height - 1.01, first, last);
        // The fast path reads 2 x 2 neighbourhoods: pictures one pixel wide or high never take it.
        const bool fast = first <= last && s.width >= 2 && s.height >= 2;
        const int fastFirst = fast ? int(std::ceil(first)) : dstRoi.x + dstRoi.width;
        const int fastLast = fast ? int(std::floor(last)) : dstRoi.x + dstRoi.width - 1;

        for (int dx = dstRoi.x; dx < fastFirst; ++dx)
            samplePixel<C>(s, ax + dx * c, ay + dx * sn, smooth, drow + size_t(dx) * C);
        if (fastFirst <= fastLast) {
            const int64_t X0 = std::llround((ax + fastFirst * c) * scale);
            const int64_t Y0 = std::llround((ay + fastFirst * sn) * scale);
            for (int dx = fastFirst; dx <= fastLast; ++dx) {
                const int64_t X = X0 + (dx - fastFirst) * stepX, Y = Y0 + (dx - fastFirst) * stepY;
                const int ix = std::clamp(int(X >> kCoordBits), 0, s.width - 2);
                const int iy = std::clamp(int(Y >> kCoordBits), 0, s.height - 2);
                const int fx = int((X >> (kCoordBits - kFracBits)) & (kOne - 1));
                const int fy = int((Y >> (kCoordBits - kFracBits)) & (kOne - 1));
                const uint8_t* p = s.data + ptrdiff_t(iy) * s.step + size_t(ix) * C;
                blend<C>(p, p + C, p + s.step, p + s.step + C, fx, fy, drow + size_t(dx) * C);
            }
        }
        const int tail = fastFirst <= fastLast ? fastLast + 1 : dstRoi.x + dstRoi.width;
        for (int dx = tail; dx < dstRoi.x + dstRoi.width; ++dx)
            samplePixel<C>(s, ax + dx * c, ay + dx * sn, smooth, drow + size_t(dx) * C);
    }
    return kitOk;
}

}  // namespace

#define PORTRIM_ROTATE(name, C)                                                                                 \
    KitStatus name(const uint8_t* src, KitSize srcSize, int srcStep, KitRect srcRoi, uint8_t* dst, int dstStep, \
                   KitRect dstRoi, double angle, double xCenter, double yCenter, int interpolation)             \
    {                                                                                                           \
        return rotate<C>(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, angle, xCenter, yCenter,          \
                         interpolation);                                                                        \
    }
PORTRIM_ROTATE(ippiRotateCenter_8u_C1R, 1)
PORTRIM_ROTATE(ippiRotateCenter_8u_C3R, 3)
PORTRIM_ROTATE(ippiRotateCenter_8u_C4R, 4)
#undef PORTRIM_ROTATE

#include "kit/rotate.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFracBits = 11;  // bilinear weights in fixed point
constexpr int kOne = 1 << kFracBits;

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
    const int w = std::min(srcRoi.width, srcSize.width - x0), h = std::min(srcRoi.height, srcSize.height - y0);
    if (w <= 0 || h <= 0) return kitSizeErr;

    // Counterclockwise on screen (row 0 on top): destination offset (u, v) from the
    // centre samples the source at (u cos - v sin, u sin + v cos) from the centre.
    const double rad = angle * kPi / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);

    for (int dy = dstRoi.y; dy < dstRoi.y + dstRoi.height; ++dy) {
        uint8_t* drow = dst + ptrdiff_t(dy) * dstStep;
        const double v = dy - yc;
        const double sx0 = xc - xc * c - v * s - x0;
        const double sy0 = yc - xc * s + v * c - y0;
        for (int dx = dstRoi.x; dx < dstRoi.x + dstRoi.width; ++dx) {
            const double sx = sx0 + dx * c;
            const double sy = sy0 + dx * s;
            const bool covered = smooth ? (sx > -1.0 && sx < w && sy > -1.0 && sy < h)
                                        : (sx >= 0.0 && sx <= w - 1 && sy >= 0.0 && sy <= h - 1);
            if (!covered) continue;
            const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
            const int fx = int((sx - ix) * kOne + 0.5), fy = int((sy - iy) * kOne + 0.5);
            uint8_t* d = drow + size_t(dx) * C;
            // A tap outside the picture takes the destination's own value (the smooth edge).
            const uint8_t* taps[4];
            const int tx[2] = {ix, ix + 1}, ty[2] = {iy, iy + 1};
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const bool in = tx[i] >= 0 && tx[i] < w && ty[j] >= 0 && ty[j] < h;
                    taps[j * 2 + i] = in ? src + ptrdiff_t(y0 + ty[j]) * srcStep + size_t(x0 + tx[i]) * C : d;
                }
            const int w00 = (kOne - fx) * (kOne - fy), w10 = fx * (kOne - fy), w01 = (kOne - fx) * fy, w11 = fx * fy;
            uint8_t out[C];
            for (int ch = 0; ch < C; ++ch) {
                const int64_t acc = int64_t(w00) * taps[0][ch] + int64_t(w10) * taps[1][ch] +
                                    int64_t(w01) * taps[2][ch] + int64_t(w11) * taps[3][ch];
                out[ch] = uint8_t((acc + (int64_t(1) << (2 * kFracBits - 1))) >> (2 * kFracBits));
            }
            for (int ch = 0; ch < C; ++ch) d[ch] = out[ch];
        }
    }
    return kitOk;
}

}  // namespace

#define PORTRIM_ROTATE(name, C)                                                                                 \
    KitStatus name(const uint8_t* src, KitSize srcSize, int srcStep, KitRect srcRoi, uint8_t* dst, int dstStep, \
                   KitRect dstRoi, double angle, double xCenter, double yCenter, int interpolation)             \
    {                                                                                                           \
        return rotate<C>(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, angle, xCenter, yCenter,         \
                         interpolation);                                                                        \
    }
PORTRIM_ROTATE(ippiRotateCenter_8u_C1R, 1)
PORTRIM_ROTATE(ippiRotateCenter_8u_C3R, 3)
PORTRIM_ROTATE(ippiRotateCenter_8u_C4R, 4)
#undef PORTRIM_ROTATE

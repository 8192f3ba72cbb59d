// The imaging kit against straightforward reference computations.
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kit/copy.h"
#include "kit/resize.h"
#include "kit/rotate.h"

namespace {

struct Picture {
    int width, height, channels, step;
    std::vector<uint8_t> data;
    Picture(int w, int h, int c, unsigned seed = 1)
        : width(w), height(h), channels(c), step(w * c + 5), data(size_t(step) * h)
    {
        std::mt19937 rng(seed);
        for (auto& b : data) b = uint8_t(rng());
    }
    uint8_t at(int x, int y, int ch) const { return data[size_t(y) * step + size_t(x) * channels + ch]; }
    KitSize size() const { return {width, height}; }
};

// Bilinear sample with taps outside the picture taken from the background value.
double referenceSample(const Picture& p, double sx, double sy, int ch, double background)
{
    const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
    const double fx = sx - ix, fy = sy - iy;
    auto tap = [&](int x, int y) {
        return x >= 0 && x < p.width && y >= 0 && y < p.height ? double(p.at(x, y, ch)) : background;
    };
    return (1 - fy) * ((1 - fx) * tap(ix, iy) + fx * tap(ix + 1, iy)) +
           fy * ((1 - fx) * tap(ix, iy + 1) + fx * tap(ix + 1, iy + 1));
}

TEST(KitRotate, MatchesTheReferenceForEveryLayoutAndAngle)
{
    const double angles[] = {15.0, -15.0, 90.0, 33.3, -170.0};
    for (int channels : {1, 3, 4}) {
        const Picture src(37, 23, channels, unsigned(channels));
        for (double angle : angles) {
            Picture dst(37, 23, channels);
            std::fill(dst.data.begin(), dst.data.end(), 0);
            const KitRect roi{0, 0, 37, 23};
            const double xc = 18, yc = 11;
            auto fn = channels == 1   ? ippiRotateCenter_8u_C1R
                      : channels == 3 ? ippiRotateCenter_8u_C3R
                                      : ippiRotateCenter_8u_C4R;
            ASSERT_EQ(fn(src.data.data(), src.size(), src.step, roi, dst.data.data(), dst.step, roi, angle, xc, yc,
                         kitInterLinear | kitSmoothEdge),
                      kitOk);
            const double r = angle * M_PI / 180, c = std::cos(r), s = std::sin(r);
            int worst = 0;
            for (int y = 0; y < 23; ++y)
                for (int x = 0; x < 37; ++x) {
                    const double sx = xc + (x - xc) * c - (y - yc) * s, sy = yc + (x - xc) * s + (y - yc) * c;
                    const bool covered = sx > -1 && sx < 37 && sy > -1 && sy < 23;
                    for (int ch = 0; ch < channels; ++ch) {
                        const double expected = covered ? referenceSample(src, sx, sy, ch, 0.0) : 0.0;
                        worst = std::max(worst, int(std::fabs(expected - dst.at(x, y, ch)) + 0.5));
                    }
                }
            EXPECT_LE(worst, 2) << channels << " channels, " << angle << " degrees";
        }
    }
}

TEST(KitRotate, ThinPicturesAndExtremeArgumentsStayInBounds)
{
    // Exact-size buffers, so ASan sees any read past a row or the picture.
    struct Case {
        int w, h;
        double angle, xc, yc;
    } cases[] = {{1, 1, 0.0, 0, 0},      {1, 7, 90.0, 0, 3},          {9, 1, 0.0, 4, 0},
                 {9, 1, 1e-13, 4, 0},    {5, 5, 1e308, 2, 2},         {5, 5, -1e300, 2, 2},
                 {5, 5, 30.0, 1e308, 2}, {5, 5, 30.0, -1e308, 1e308}, {5, 5, 360.0, 2, 2}};
    for (const Case& c : cases) {
        std::vector<uint8_t> src(size_t(c.w) * c.h * 3, 77), dst(size_t(c.w) * c.h * 3, 0);
        const KitRect roi{0, 0, c.w, c.h};
        ippiRotateCenter_8u_C3R(src.data(), {c.w, c.h}, c.w * 3, roi, dst.data(), c.w * 3, roi, c.angle, c.xc, c.yc,
                                kitInterLinear | kitSmoothEdge);
        if (c.angle == 0.0 || c.angle == 360.0) {
            for (uint8_t v : dst) EXPECT_EQ(v, 77) << c.w << "x" << c.h;
        }
    }
}

TEST(KitResize, AreaAverageMatchesTheReference)
{
    const Picture src(50, 31, 3, 9);
    const double f = 0.37;
    const int dw = int(50 * f), dh = int(31 * f);
    Picture dst(dw, dh, 3);
    ASSERT_EQ(ippiResize_8u_C3R(src.data.data(), src.size(), src.step, {0, 0, 50, 31}, dst.data.data(), dst.step,
                                {dw, dh}, f, f, kitInterSuper),
              kitOk);
    int worst = 0;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                double sum = 0, area = 0;
                for (int sy = 0; sy < 31; ++sy)
                    for (int sx = 0; sx < 50; ++sx) {
                        const double ox =
                            std::max(0.0, std::min(sx + 1.0, (x + 1) / f) - std::max(double(sx), x / f));
                        const double oy =
                            std::max(0.0, std::min(sy + 1.0, (y + 1) / f) - std::max(double(sy), y / f));
                        sum += ox * oy * src.at(sx, sy, ch);
                        area += ox * oy;
                    }
                worst = std::max(worst, int(std::fabs(sum / area - dst.at(x, y, ch)) + 0.5));
            }
    EXPECT_LE(worst, 1);
}

TEST(KitResize, ShortSidesAreNeverReadPastTheirEnd)
{
    // Exact-size buffers (ASan): factors whose area covers more pixels than a side has.
    const struct {
        int w, h;
        double f;
    } cases[] = {{1, 1, 0.3}, {1, 9, 0.1}, {9, 1, 0.2}, {2, 3, 0.05}, {3, 2, 0.7}};
    for (const auto& c : cases) {
        std::vector<uint8_t> src(size_t(c.w) * c.h * 4, 200);
        const int dw = std::max(1, int(c.w * c.f)), dh = std::max(1, int(c.h * c.f));
        std::vector<uint8_t> dst(size_t(dw) * dh * 4, 0);
        ASSERT_EQ(ippiResize_8u_C4R(src.data(), {c.w, c.h}, c.w * 4, {0, 0, c.w, c.h}, dst.data(), dw * 4, {dw, dh},
                                    c.f, c.f, kitInterSuper),
                  kitOk);
        for (uint8_t v : dst) EXPECT_EQ(v, 200) << c.w << "x" << c.h << " by " << c.f;
    }
}

TEST(KitCopy, ConstantBorderFillsEveryChannelAroundThePlacedRegion)
{
    const Picture src(3, 2, 4);
    Picture dst(6, 5, 4);
    const uint8_t value[4] = {7, 8, 9, 10};
    ASSERT_EQ(ippiCopyConstBorder_8u_C4R(src.data.data(), src.step, src.size(), dst.data.data(), dst.step, {6, 5}, 2,
                                         1, value),
              kitOk);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                const bool inside = x >= 1 && x < 4 && y >= 2 && y < 4;
                EXPECT_EQ(dst.at(x, y, ch), inside ? src.at(x - 1, y - 2, ch) : value[ch]) << x << "," << y;
            }
}

TEST(KitCopy, EmptyOrNegativeRegionsWriteNothing)
{
    const Picture src(4, 4, 4);
    Picture dst(4, 4, 4, 3);
    const std::vector<uint8_t> before = dst.data;
    const uint8_t v[4] = {0, 0, 0, 0};
    const KitSize bad[] = {{0, 4}, {4, 0}, {-1, 4}, {4, -3}};
    for (KitSize b : bad) {
        EXPECT_EQ(ippiCopy_8u_C4R(src.data.data(), src.step, dst.data.data(), dst.step, b), kitSizeErr);
        EXPECT_EQ(
            ippiCopyConstBorder_8u_C4R(src.data.data(), src.step, b, dst.data.data(), dst.step, {4, 4}, 0, 0, v),
            kitSizeErr);
        EXPECT_EQ(
            ippiCopyReplicateBorder_8u_C4R(src.data.data(), src.step, {4, 4}, dst.data.data(), dst.step, b, 0, 0),
            kitSizeErr);
        EXPECT_EQ(ippiSet_8u_C4CR(1, dst.data.data(), dst.step, b, 3), kitSizeErr);
        EXPECT_EQ(ippiRGBToGray_8u_AC4C1R(src.data.data(), src.step, dst.data.data(), dst.step, b), kitSizeErr);
        EXPECT_EQ(ippiResize_8u_C4R(src.data.data(), {4, 4}, src.step, {0, 0, 4, 4}, dst.data.data(), dst.step, b,
                                    1.0, 1.0, kitInterLanczos),
                  kitSizeErr);
        EXPECT_EQ(ippiRotateCenter_8u_C4R(src.data.data(), {4, 4}, src.step, {0, 0, 4, 4}, dst.data.data(), dst.step,
                                          {0, 0, b.width, b.height}, 10.0, 2, 2, kitInterLinear),
                  kitSizeErr);
    }
    EXPECT_EQ(dst.data, before);
}

}  // namespace

// The imaging kit against straightforward reference computations.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/copy.h"
#include "kit/grey_row.h"
#include "kit/resize.h"
#include "kit/resize_rows.h"
#include "kit/rotate.h"

namespace {

// Runs the kit's rotation, resize, border, copy and grey calls on small seeded pictures and
// compares the results with plain loops that recompute the expected bytes. A test builds a
// noise-filled source, passes its data and step to the kit, then walks the destination and either
// counts mismatches or keeps the worst error. Rows carry five bytes of padding, so code that
// confuses step with row width reads the wrong pixels. Where reads past the end matter, tests use
// tightly sized vectors instead. The resize and grey row kernels are also called directly, once
// per processor build that the machine can run.
struct Picture {
    // Members are initialised in declaration order and data is sized from step, so step must stay
    // declared before data.
    int width, height, channels, step;
    std::vector<uint8_t> data;
    // A 37-pixel row of three channels holds 111 sample bytes and has a step of 116. Destinations
    // use this constructor too and therefore start as noise, not as zeros.
    Picture(int w, int h, int c, unsigned seed = 1)
        : width(w), height(h), channels(c), step(w * c + 5), data(size_t(step) * h)
    {
        // The same seed and dimensions give the same bytes on each run, so a failure can be
        // repeated.
        std::mt19937 rng(seed);
        for (auto& b : data) b = uint8_t(rng());
    }
    uint8_t at(int x, int y, int ch) const { return data[size_t(y) * step + size_t(x) * channels + ch]; }
    KitSize size() const { return {width, height}; }
};

// Bilinear sample with taps outside the picture taken from the background value.
double referenceSample(const Picture& p, double sx, double sy, int ch, double background)
{
    // Floor, not truncation, keeps the fractions in 0 to 1 left of and above the picture: sx =
    // -0.25 gives ix = -1 and fx = 0.75, so the background weighs 0.25 and column 0 weighs 0.75.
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
            // The constructor left noise here. Pixels the rotated source does not reach are
            // expected to be 0, so the destination is cleared before the call.
            std::fill(dst.data.begin(), dst.data.end(), 0);
            const KitRect roi{0, 0, 37, 23};
            const double xc = 18, yc = 11;
            auto fn = channels == 1   ? ippiRotateCenter_8u_C1R
                      : channels == 3 ? ippiRotateCenter_8u_C3R
                                      : ippiRotateCenter_8u_C4R;
            ASSERT_EQ(fn(src.data.data(), src.size(), src.step, roi, dst.data.data(), dst.step, roi, angle, xc, yc,
                         kitInterLinear | kitSmoothEdge),
                      kitOk);
            // The loop below goes backwards, from a destination pixel to the source point it
            // shows. With the centre at (18, 11) and 90 degrees, destination (18, 12) is one row
            // below the centre and maps to source (17, 11).
            const double r = angle * M_PI / 180, c = std::cos(r), s = std::sin(r);
            int worst = 0;
            for (int y = 0; y < 23; ++y)
                for (int x = 0; x < 37; ++x) {
                    const double sx = xc + (x - xc) * c - (y - yc) * s, sy = yc + (x - xc) * s + (y - yc) * c;
                    // The limits reach one pixel beyond the picture on each side because a sample
                    // there still has a tap inside: at sx = -0.5 column 0 contributes half its
                    // value, while at sx = -1 its weight is zero.
                    const bool covered = sx > -1 && sx < 37 && sy > -1 && sy < 23;
                    for (int ch = 0; ch < channels; ++ch) {
                        const double expected = covered ? referenceSample(src, sx, sy, ch, 0.0) : 0.0;
                        // The difference is rounded to the nearest integer, so the limit of 2
                        // below accepts an error of up to just under 2.5 grey levels.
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
        // Single-pixel sides leave no second tap for interpolation, and the huge angles and
        // centres give source coordinates far outside the range of an int.
        int w, h;
        double angle, xc, yc;
    } cases[] = {{1, 1, 0.0, 0, 0},      {1, 7, 90.0, 0, 3},          {9, 1, 0.0, 4, 0},
                 {9, 1, 1e-13, 4, 0},    {5, 5, 1e308, 2, 2},         {5, 5, -1e300, 2, 2},
                 {5, 5, 30.0, 1e308, 2}, {5, 5, 30.0, -1e308, 1e308}, {5, 5, 360.0, 2, 2}};
    for (const Case& c : cases) {
        // The step is exactly three bytes per pixel with no padding, and the source is a uniform
        // 77, so the expected result of an identity rotation is known without a reference.
        std::vector<uint8_t> src(size_t(c.w) * c.h * 3, 77), dst(size_t(c.w) * c.h * 3, 0);
        const KitRect roi{0, 0, c.w, c.h};
        ippiRotateCenter_8u_C3R(src.data(), {c.w, c.h}, c.w * 3, roi, dst.data(), c.w * 3, roi, c.angle, c.xc, c.yc,
                                kitInterLinear | kitSmoothEdge);
        // Only whole turns have an expected picture here; the other cases just have to run within
        // their buffers. The last row and column must also stay 77, so a tap beyond the edge may
        // not darken them. At 360 degrees the computed sine is not exactly zero, so sample points
        // can land a hair off the grid.
        if (c.angle == 0.0 || c.angle == 360.0) {
            for (uint8_t v : dst) EXPECT_EQ(v, 77) << c.w << "x" << c.h;
        }
    }
}

TEST(KitResize, AreaAverageMatchesTheReference)
{
    const Picture src(50, 31, 3, 9);
    const double f = 0.37;
    // The size is cut down, not rounded: 50 * 0.37 = 18.5 gives 18 columns and 31 * 0.37 = 11.47
    // gives 11 rows, so each destination pixel's area lies wholly inside the source.
    const int dw = int(50 * f), dh = int(31 * f);
    Picture dst(dw, dh, 3);
    ASSERT_EQ(ippiResize_8u_C3R(src.data.data(), src.size(), src.step, {0, 0, 50, 31}, dst.data.data(), dst.step,
                                {dw, dh}, f, f, kitInterSuper),
              kitOk);
    int worst = 0;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                // Destination pixel x covers the source from x / f to (x + 1) / f. For x = 0 that
                // is 0 to about 2.703, so columns 0 and 1 count fully and column 2 counts about
                // 0.703.
                double sum = 0, area = 0;
                for (int sy = 0; sy < 31; ++sy)
                    for (int sx = 0; sx < 50; ++sx) {
                        // The overlap of two intervals is the smaller end minus the larger start;
                        // the outer max turns the negative result for source pixels outside the
                        // area into a weight of 0.
                        const double ox =
                            std::max(0.0, std::min(sx + 1.0, (x + 1) / f) - std::max(double(sx), x / f));
                        const double oy =
                            std::max(0.0, std::min(sy + 1.0, (y + 1) / f) - std::max(double(sy), y / f));
                        sum += ox * oy * src.at(sx, sy, ch);
                        area += ox * oy;
                    }
                // Dividing by the summed overlap makes this a true average. Rounding the
                // difference means the limit of 1 accepts errors just under 1.5.
                worst = std::max(worst, int(std::fabs(sum / area - dst.at(x, y, ch)) + 0.5));
            }
    EXPECT_LE(worst, 1);
}

// The 8-bit resize computes eight destination pixels side by side; the float resize
// still goes one pixel at a time. Both sum the same taps in the same order, so every
// 8-bit result is the float result rounded, bit for bit.
TEST(KitResize, BytePicturesRoundTheFloatSumsExactly)
{
    // Destination sizes are listed, not computed, because a side must have at least one pixel: 9
    // rows by 0.11 come to 0.99, yet that case asks for one row.
    const struct {
        int w, h, dw, dh;
        double f;
        int interpolation;
    } cases[] = {
        {50, 31, 18, 11, 0.37, kitInterSuper},        {640, 480, 34, 25, 0.054, kitInterSuper},
        {97, 13, 61, 8, 0.63, kitInterSuper},         {23, 29, 57, 72, 2.5, kitInterLanczos},
        {7, 5, 21, 15, 3.0, kitInterLanczos},         {3, 4, 9, 12, 3.1, kitInterLanczos},
        {300, 211, 301, 212, 1.004, kitInterLanczos}, {1, 9, 1, 1, 0.11, kitInterSuper},
        {333, 50, 133, 20, 0.4, kitInterSuper},       {1001, 19, 57, 1, 0.057, kitInterSuper},
    };
    for (const auto& c : cases)
        for (int channels : {1, 3, 4}) {
            const Picture src(c.w, c.h, channels, unsigned(c.w * 7 + channels));
            // The float copy is packed without padding, so the loop below reads rows by src.step
            // but writes them by width times channels.
            std::vector<float> wide(size_t(c.w) * channels * c.h);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w * channels; ++x)
                    wide[size_t(y) * c.w * channels + x] = src.data[size_t(y) * src.step + x];
            Picture dst(c.dw, c.dh, channels);
            std::vector<float> exact(size_t(c.dw) * channels * c.dh);
            const KitRect roi{0, 0, c.w, c.h};
            // Steps are in bytes for float pictures as well, hence the factor sizeof(float).
            const int floatStep = c.w * channels * int(sizeof(float));
            const int exactStep = c.dw * channels * int(sizeof(float));
            KitStatus bytes = kitBadArgErr, floats = kitBadArgErr;
            if (channels == 1) {
                bytes = ippiResize_8u_C1R(src.data.data(), src.size(), src.step, roi, dst.data.data(), dst.step,
                                          {c.dw, c.dh}, c.f, c.f, c.interpolation);
                floats = ippiResize_32f_C1R(wide.data(), src.size(), floatStep, roi, exact.data(), exactStep,
                                            {c.dw, c.dh}, c.f, c.f, c.interpolation);
            } else if (channels == 3) {
                bytes = ippiResize_8u_C3R(src.data.data(), src.size(), src.step, roi, dst.data.data(), dst.step,
                                          {c.dw, c.dh}, c.f, c.f, c.interpolation);
                floats = ippiResize_32f_C3R(wide.data(), src.size(), floatStep, roi, exact.data(), exactStep,
                                            {c.dw, c.dh}, c.f, c.f, c.interpolation);
            } else {
                bytes = ippiResize_8u_C4R(src.data.data(), src.size(), src.step, roi, dst.data.data(), dst.step,
                                          {c.dw, c.dh}, c.f, c.f, c.interpolation);
                floats = ippiResize_32f_C4R(wide.data(), src.size(), floatStep, roi, exact.data(), exactStep,
                                            {c.dw, c.dh}, c.f, c.f, c.interpolation);
            }
            ASSERT_EQ(bytes, kitOk);
            ASSERT_EQ(floats, kitOk);
            int mismatches = 0;
            for (int y = 0; y < c.dh; ++y)
                for (int x = 0; x < c.dw * channels; ++x) {
                    float v = exact[size_t(y) * c.dw * channels + x];
                    // Lanczos has negative weights, so float sums can fall below 0 or rise above
                    // 255. They must be clamped before the conversion to a byte, which would
                    // otherwise wrap.
                    v = v < 0.f ? 0.f : (v > 255.f ? 255.f : v);
                    // Adding 0.5 and cutting off rounds halves up: 127.5 becomes 128. A clamped
                    // 255 gives 255.5 and stays 255.
                    mismatches += dst.data[size_t(y) * dst.step + x] != uint8_t(int(v + 0.5f));
                }
            EXPECT_EQ(mismatches, 0) << c.w << "x" << c.h << " to " << c.dw << "x" << c.dh << ", " << channels
                                     << " channels";
        }
}

// Colour rows turned grey on the way into the resize give exactly the grey picture's
// resize: down by area, up by Lanczos, heights that leave a part batch of rows, tiny
// sources and a region that starts inside the picture.
TEST(KitResize, ColourToGreyEqualsGreyCopyResized)
{
    // The size follows the region, not the picture: the 80 by 60 region at (30, 11) scaled by 0.5
    // gives 40 by 30. The 300 by 211 case at factor 1.0 asks for one column and one row fewer than
    // the region would fill.
    const struct {
        int w, h, dw, dh;
        double f;
        int interpolation;
        KitRect roi;
    } cases[] = {
        {640, 479, 34, 25, 0.054, kitInterSuper, {0, 0, 640, 479}},
        {97, 13, 61, 8, 0.63, kitInterSuper, {0, 0, 97, 13}},
        {300, 211, 299, 210, 1.0, kitInterLanczos, {0, 0, 300, 211}},
        {23, 29, 57, 72, 2.5, kitInterLanczos, {0, 0, 23, 29}},
        {3, 4, 9, 12, 3.1, kitInterLanczos, {0, 0, 3, 4}},
        {1, 9, 1, 1, 0.11, kitInterSuper, {0, 0, 1, 9}},
        {120, 90, 40, 30, 0.5, kitInterSuper, {30, 11, 80, 60}},
        {1001, 347, 57, 19, 0.057, kitInterSuper, {0, 0, 1001, 347}},
        {77, 42, 29, 16, 0.4, kitInterSuper, {3, 0, 74, 42}},
    };
    for (const auto& c : cases)
        for (int channels : {3, 4}) {
            const Picture src(c.w, c.h, channels, unsigned(c.w * 13 + c.h + channels));
            // The two routes get separate destinations: expected comes from converting to grey
            // first and resizing afterwards, fused from the single call that does both.
            Picture grey(c.w, c.h, 1), expected(c.dw, c.dh, 1), fused(c.dw, c.dh, 1);
            const auto toGrey = channels == 3 ? ippiRGBToGray_8u_C3C1R : ippiRGBToGray_8u_AC4C1R;
            // The whole picture is converted, not just the region, so the same region rectangle
            // can be passed to both resizes.
            ASSERT_EQ(toGrey(src.data.data(), src.step, grey.data.data(), grey.step, src.size()), kitOk);
            ASSERT_EQ(ippiResize_8u_C1R(grey.data.data(), grey.size(), grey.step, c.roi, expected.data.data(),
                                        expected.step, {c.dw, c.dh}, c.f, c.f, c.interpolation),
                      kitOk);
            const auto resizeToGrey = channels == 3 ? ippiResizeToGray_8u_C3C1R : ippiResizeToGray_8u_AC4C1R;
            // This call takes the colour source directly. Equality holds only if it rounds each
            // pixel to a grey byte before weighting; averaging the colours first could end one
            // level away.
            ASSERT_EQ(resizeToGrey(src.data.data(), src.size(), src.step, c.roi, fused.data.data(), fused.step,
                                   {c.dw, c.dh}, c.f, c.f, c.interpolation),
                      kitOk);
            for (int y = 0; y < c.dh; ++y)
                for (int x = 0; x < c.dw; ++x)
                    ASSERT_EQ(fused.at(x, y, 0), expected.at(x, y, 0))
                        << c.w << "x" << c.h << " to " << c.dw << "x" << c.dh << ", " << channels << " channels, at "
                        << x << "," << y;
        }
}

TEST(KitResize, ShortSidesAreNeverReadPastTheirEnd)
{
    // Exact-size buffers (ASan): factors whose area covers more pixels than a side has.
    const struct {
        // At 0.05 one destination pixel spans 20 source pixels, while the 2 by 3 picture has only
        // two columns and three rows to offer.
        int w, h;
        double f;
    } cases[] = {{1, 1, 0.3}, {1, 9, 0.1}, {9, 1, 0.2}, {2, 3, 0.05}, {3, 2, 0.7}};
    for (const auto& c : cases) {
        std::vector<uint8_t> src(size_t(c.w) * c.h * 4, 200);
        // The product can be cut to zero, as 1 * 0.3 is, and an empty destination is refused with
        // a size error, so each side is raised to at least one.
        const int dw = std::max(1, int(c.w * c.f)), dh = std::max(1, int(c.h * c.f));
        std::vector<uint8_t> dst(size_t(dw) * dh * 4, 0);
        ASSERT_EQ(ippiResize_8u_C4R(src.data(), {c.w, c.h}, c.w * 4, {0, 0, c.w, c.h}, dst.data(), dw * 4, {dw, dh},
                                    c.f, c.f, kitInterSuper),
                  kitOk);
        // Weights must be normalised over the pixels that exist. If the missing area counted as
        // black, the 1 by 1 picture at 0.3 would give 200 * 0.3 * 0.3 = 18 instead of 200.
        for (uint8_t v : dst) EXPECT_EQ(v, 200) << c.w << "x" << c.h << " by " << c.f;
    }
}

// Each processor build of the 8-bit resize's row kernels against plain loops, bit for bit:
// widths around their 16-sample, 8-lane and 32-sample steps, every channel count, tap
// counts the resize makes, and sums beyond both ends of the byte range. Rows are exactly
// as long as the kernel may read (the address sanitizer sees a read past them).
TEST(KitResize, EveryRowKernelBuildMatchesThePlainLoops)
{
    std::mt19937 rng(5);
    // Counts finished comparisons so that the total at the end reveals a loop that was skipped or
    // shortened.
    int compared = 0;
    for (ProcessorBuild build : RunnableBuilds()) {
        SCOPED_TRACE("build " + std::to_string(int(build)));
        const ResizeRows& kernels = ResizeRowsIn(build);
        for (int samples : {1, 15, 16, 17, 31, 33, 100}) {
            // Each row is its own allocation of exactly the given length, so a vector load that
            // runs past a row leaves its buffer instead of landing in the next row.
            std::vector<std::vector<uint8_t>> rows(kResizeBatch, std::vector<uint8_t>(size_t(samples)));
            const uint8_t* from[kResizeBatch];
            for (int r = 0; r < kResizeBatch; ++r) {
                for (auto& b : rows[size_t(r)]) b = uint8_t(rng());
                from[r] = rows[size_t(r)].data();
            }
            // Three extra floats at the end act as guards. Their -1 cannot come from a converted
            // byte, so an overrun that stores converted samples shows.
            std::vector<float> columns(size_t(samples) * kResizeBatch + 3, -1.f);
            // Turns the batch on its side: sample x of row r lands at x * kResizeBatch + r, which
            // puts the same sample of neighbouring rows side by side for the scaling kernel.
            kernels.turn(from, samples, columns.data());
            for (int x = 0; x < samples; ++x)
                for (int r = 0; r < kResizeBatch; ++r)
                    ASSERT_EQ(columns[size_t(x) * kResizeBatch + r], float(rows[size_t(r)][size_t(x)]))
                        << samples << " samples, x " << x << ", row " << r;
            for (size_t i = size_t(samples) * kResizeBatch; i < columns.size(); ++i) ASSERT_EQ(columns[i], -1.f);
            ++compared;
        }
        for (int channels : {1, 3, 4})
            for (int count : {1, 2, 4, 7, 19})
                for (int dstW : {1, 2, 5, 13}) {
                    // The width leaves room for varied windows: 4 taps and 5 destination pixels
                    // give 14 source pixels.
                    const int width = count + 2 * dstW;
                    std::vector<float> columns(size_t(width) * channels * kResizeBatch),
                        weight(size_t(dstW) * count);
                    for (float& v : columns) v = float(rng() % 256);
                    // Weights run from -0.6 to 1.4. The cast to int must come before the
                    // subtraction, because the generator returns an unsigned type and 100 - 600
                    // would wrap instead of giving -500.
                    for (float& w : weight) w = float(int(rng() % 2001) - 600) / 1000.f;
                    std::vector<int> first(static_cast<size_t>(dstW));
                    // The largest start is width - count, so a window may end exactly on the last
                    // source pixel but not beyond it. With width 14 and 4 taps, starts run from 0
                    // to 10 and the last tap is at most 13.
                    for (int& f : first) f = int(rng() % unsigned(width - count + 1));
                    std::vector<std::vector<float>> lines(kResizeBatch, std::vector<float>(size_t(dstW) * channels));
                    float* out[kResizeBatch];
                    for (int r = 0; r < kResizeBatch; ++r) out[r] = lines[size_t(r)].data();
                    kernels.scale(columns.data(), channels, first.data(), weight.data(), count, dstW, out);
                    for (int r = 0; r < kResizeBatch; ++r)
                        for (int d = 0; d < dstW; ++d)
                            for (int c = 0; c < channels; ++c) {
                                // Float addition depends on order, so this loop adds the taps from
                                // first to last, starting at zero, and the kernel has to give the
                                // same sum to pass the exact comparison.
                                float sum = 0.f;
                                for (int k = 0; k < count; ++k)
                                    sum += weight[size_t(d) * count + k] *
                                           columns[(size_t(first[size_t(d)] + k) * channels + c) * kResizeBatch + r];
                                ASSERT_EQ(lines[size_t(r)][size_t(d) * channels + c], sum)
                                    << channels << " channels, " << count << " taps, width " << dstW << ", row " << r
                                    << ", pixel " << d;
                            }
                    ++compared;
                }
        // With zero taps there are no source lines and the pointer arrays are empty, so the kernel
        // must write zeros without reading either. The lengths fall below, on and above its 8 and
        // 32 sample steps.
        for (int taps : {0, 1, 3, 5})
            for (int n : {1, 7, 8, 9, 31, 32, 45, 77}) {
                std::vector<std::vector<float>> source(static_cast<size_t>(taps),
                                                       std::vector<float>(static_cast<size_t>(n)));
                std::vector<const float*> lines;
                std::vector<float> weight;
                for (auto& line : source) {
                    // Samples run from -150 to 450, so the weighted sums reach past both ends of
                    // the byte range.
                    for (float& v : line) v = float(int(rng() % 6001) - 1500) / 10.f;
                    // The stored pointers stay valid because neither source nor its inner vectors
                    // are resized after this.
                    lines.push_back(line.data());
                    weight.push_back(float(int(rng() % 1001) + 100) / 1000.f);
                }
                std::vector<uint8_t> out(static_cast<size_t>(n));
                kernels.blend(lines.data(), weight.data(), taps, size_t(n), out.data());
                for (int i = 0; i < n; ++i) {
                    float sum = 0.f;
                    for (int k = 0; k < taps; ++k) sum += weight[size_t(k)] * source[size_t(k)][size_t(i)];
                    // Clamping comes before the byte conversion, since a sum of 300 would
                    // otherwise wrap to 44.
                    sum = sum < 0.f ? 0.f : (sum > 255.f ? 255.f : sum);
                    ASSERT_EQ(out[size_t(i)], uint8_t(int(sum + 0.5f)))
                        << taps << " taps, " << n << " samples, " << i;
                }
                ++compared;
            }
    }
    // Per build there are 7 turn lengths, 3 * 5 * 4 = 60 scale combinations and 4 * 8 = 32 blend
    // combinations, 99 in total. Changing a list above means changing its factor here.
    EXPECT_EQ(compared, (7 + 3 * 5 * 4 + 4 * 8) * int(RunnableBuilds().size()));
}

// The grey rows are vectorised; every pixel must still be the integer formula's.
TEST(KitCopy, GreyConversionIsTheIntegerFormulaAtEveryWidth)
{
    for (int channels : {3, 4})
        for (int width : {1, 7, 31, 32, 33, 100, 257}) {
            // The seed depends on width and channels, so the cases do not repeat the same noise.
            const Picture src(width, 3, channels, unsigned(width + channels));
            Picture dst(width, 3, 1);
            const KitStatus status =
                channels == 3
                    ? ippiRGBToGray_8u_C3C1R(src.data.data(), src.step, dst.data.data(), dst.step, {width, 3})
                    : ippiRGBToGray_8u_AC4C1R(src.data.data(), src.step, dst.data.data(), dst.step, {width, 3});
            ASSERT_EQ(status, kitOk);
            int mismatches = 0;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x)
                    mismatches += dst.at(x, y, 0) != kitGrey(src.at(x, y, 0), src.at(x, y, 1), src.at(x, y, 2));
            EXPECT_EQ(mismatches, 0) << channels << " channels, width " << width;
        }
    // White stays white, black stays black.
    const uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    // Starting at 1 makes a call that writes nothing fail the white check, and the 255 left by
    // that check does the same job for black.
    uint8_t grey = 1;
    ippiRGBToGray_8u_C3C1R(white, 3, &grey, 1, {1, 1});
    EXPECT_EQ(grey, 255);
    ippiRGBToGray_8u_C3C1R(black, 3, &grey, 1, {1, 1});
    EXPECT_EQ(grey, 0);
}

// Each processor build of the colour-to-grey row gives the integer formula's byte for
// every one of the 2^24 colours, and at every width around its 32-pixel steps reads and
// writes nothing outside the row (the source is exactly the row: the address sanitizer
// sees a read past it).
TEST(KitCopy, EveryGreyRowBuildIsTheFormulaForEveryColour)
{
    constexpr int kColours = 1 << 24;
    std::vector<uint8_t> colours(size_t(3) * kColours), grey(kColours);
    // The index itself is the colour, high byte first: 0x123456 becomes 0x12, 0x34, 0x56. Counting
    // to 2^24 therefore visits each colour once.
    for (size_t v = 0; v < size_t(kColours); ++v)
        for (size_t c = 0; c < 3; ++c) colours[3 * v + c] = uint8_t(v >> (16 - 8 * c));
    for (ProcessorBuild build : RunnableBuilds()) {
        SCOPED_TRACE("build " + std::to_string(int(build)));
        const GreyRowFunction row = GreyRow3In(build);
        row(colours.data(), grey.data(), kColours);
        // Mismatches are counted and checked once, which avoids more than 16 million separate
        // assertions per build.
        size_t mismatches = 0;
        for (size_t v = 0; v < size_t(kColours); ++v)
            mismatches += grey[v] != kitGrey(colours[3 * v], colours[3 * v + 1], colours[3 * v + 2]);
        EXPECT_EQ(mismatches, 0u);
        for (int width = 0; width <= 100; ++width) {
            const Picture src(width, 1, 3, unsigned(width));
            // Copies only the pixels and drops the five padding bytes of Picture, which would hide
            // a read past the row.
            const std::vector<uint8_t> pixels(src.data.begin(), src.data.begin() + 3 * width);
            // The 40 guard bytes exceed the 32 that one full vector step writes, so a step too
            // many is caught here. At width 0 the whole buffer is guard.
            std::vector<uint8_t> out(size_t(width) + 40, 0xEE);
            row(pixels.data(), out.data(), width);
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(out[size_t(x)], kitGrey(src.at(x, 0, 0), src.at(x, 0, 1), src.at(x, 0, 2)))
                    << "width " << width << ", x " << x;
            for (size_t x = size_t(width); x < out.size(); ++x) ASSERT_EQ(out[x], 0xEE) << "width " << width;
        }
    }
}

TEST(KitCopy, ConstantBorderFillsEveryChannelAroundThePlacedRegion)
{
    const Picture src(3, 2, 4);
    Picture dst(6, 5, 4);
    const uint8_t value[4] = {7, 8, 9, 10};
    // The offsets are passed as top then left: 2 rows and 1 column. The 3 by 2 source then covers
    // columns 1 to 3 and rows 2 to 3, leaving a border on all four sides.
    ASSERT_EQ(ippiCopyConstBorder_8u_C4R(src.data.data(), src.step, src.size(), dst.data.data(), dst.step, {6, 5}, 2,
                                         1, value),
              kitOk);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                const bool inside = x >= 1 && x < 4 && y >= 2 && y < 4;
                // The conditional reads the source only for inside pixels; elsewhere x - 1 or y -
                // 2 could fall outside it.
                EXPECT_EQ(dst.at(x, y, ch), inside ? src.at(x - 1, y - 2, ch) : value[ch]) << x << "," << y;
            }
}

TEST(KitCopy, EmptyOrNegativeRegionsWriteNothing)
{
    const Picture src(4, 4, 4);
    // A different seed from the source's makes a wrongly copied pixel differ from what was there
    // before.
    Picture dst(4, 4, 4, 3);
    // The snapshot includes the row padding, so stray writes between rows are caught too.
    const std::vector<uint8_t> before = dst.data;
    const uint8_t v[4] = {0, 0, 0, 0};
    // Each entry spoils one side only, so a check that looks at just the width or just the height
    // fails.
    const KitSize bad[] = {{0, 4}, {4, 0}, {-1, 4}, {4, -3}};
    for (KitSize b : bad) {
        EXPECT_EQ(ippiCopy_8u_C4R(src.data.data(), src.step, dst.data.data(), dst.step, b), kitSizeErr);
        // Here the source size is the bad one and the destination is valid; the replicate call
        // below reverses the roles.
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

// Imaging-kit pieces of the colour-matched overlay: Gaussian filter, channel planes,
// alpha composition.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "kit/alpha_comp.h"
#include "kit/channels.h"
#include "kit/filter_gauss.h"

namespace {

// Direct 2-D convolution with the same kernel: the filter's reference.
std::vector<float> referenceGauss(const std::vector<float>& src, int w, int h, int k, float sigma, float border)
{
    // The kernel size is odd, so r cells on each side of the centre make k weights: 7 gives r = 3
    // and offsets -3 to 3.
    const int r = k / 2;
    std::vector<double> g(static_cast<size_t>(k));
    double sum = 0;
    // Each weight is stored and summed in one step. The weights stay unnormalised here; the
    // division by sum * sum below makes up for both directions.
    for (int i = -r; i <= r; ++i) sum += g[size_t(i + r)] = std::exp(-double(i) * i / (2.0 * sigma * sigma));
    std::vector<float> out(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double acc = 0;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    // A position outside the picture contributes the constant border value with
                    // its full weight, so the weights are not rescaled near an edge. With border 0
                    // a flat picture therefore darkens there.
                    const double v = sx >= 0 && sx < w && sy >= 0 && sy < h ? src[size_t(sy * w + sx)] : border;
                    acc += g[size_t(dx + r)] * g[size_t(dy + r)] * v;
                }
            out[size_t(y * w + x)] = float(acc / (sum * sum));
        }
    return out;
}

TEST(GaussFilter, MatchesDirectConvolution)
{
    struct Case {
        int w, h, k;
        float sigma, border;
    };
    // Kernels narrower and wider than the picture, one row or column, a non-zero border.
    const Case cases[] = {{17, 11, 3, 2.0f, 0},  {17, 11, 7, 4.0f, 0},  {9, 13, 31, 20.0f, 0},
                          {1, 12, 5, 3.0f, 0},   {12, 1, 5, 3.0f, 0},   {10, 8, 5, 3.0f, 7.5f},
                          {40, 30, 15, 6.0f, 0}, {300, 7, 61, 30.0f, 0}};  // wider than one column strip
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(0, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " k" << c.k);
        // Steps are in bytes: a width of 17 gives 20 floats, or 80 bytes, per row. The code below
        // divides by 4 to index floats.
        const int step = (c.w + 3) * 4;  // rows with spare floats, as pictures have
        // The spare floats hold values that would show: -1000 in the source would pull a result
        // far off if it were read, and -1 in the destination reveals a write.
        std::vector<float> plain(size_t(c.w * c.h)), src(size_t(step / 4 * c.h), -1000.0f), dst(src.size(), -1.0f);
        // Each value goes into the padded source and the tightly packed copy at once, so the
        // filter and the reference see the same picture.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) src[size_t(y * step / 4 + x)] = plain[size_t(y * c.w + x)] = value(rng);
        int bytes = 0;
        ASSERT_EQ(ippiFilterGaussGetBufferSize_32f_C1R({c.w, c.h}, c.k, &bytes), kitOk);
        // The buffer has exactly the size the query returned, so that size has to be enough for
        // each of these shapes.
        std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
        ASSERT_EQ(ippiFilterGaussBorder_32f_C1R(src.data(), step, dst.data(), step, {c.w, c.h}, c.k, c.sigma,
                                                kitBorderConst, c.border, buffer.data()),
                  kitOk);
        const std::vector<float> want = referenceGauss(plain, c.w, c.h, c.k, c.sigma, c.border);
        // The reference sums in double and in another order, so the results agree closely but not
        // bit for bit.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_NEAR(dst[size_t(y * step / 4 + x)], want[size_t(y * c.w + x)], 1e-3) << x << "," << y;
        EXPECT_EQ(dst[size_t(c.w)], -1.0f);  // spare floats are not written
    }
}

TEST(GaussFilter, RefusesBadArguments)
{
    std::vector<float> plane(16, 1.0f), out(16, 5.0f);
    std::vector<uint8_t> buffer(4096);
    const KitSize roi{4, 4};
    int bytes = 0;
    // An even kernel has no centre cell and is refused already when the buffer size is asked for.
    EXPECT_EQ(ippiFilterGaussGetBufferSize_32f_C1R(roi, 4, &bytes), kitBadArgErr);
    EXPECT_EQ(ippiFilterGaussGetBufferSize_32f_C1R({0, 4}, 3, &bytes), kitSizeErr);
    // NaN compares false with everything, so a check such as sigma <= 0 alone would let it
    // through; it and infinity have to be caught explicitly.
    for (float sigma : {0.0f, -1.0f, NAN, INFINITY})
        EXPECT_EQ(ippiFilterGaussBorder_32f_C1R(plane.data(), 16, out.data(), 16, roi, 3, sigma, kitBorderConst, 0,
                                                buffer.data()),
                  kitBadArgErr);
    EXPECT_EQ(ippiFilterGaussBorder_32f_C1R(plane.data(), 16, out.data(), 16, roi, 3, 1.0f, 1, 0, buffer.data()),
              kitBadArgErr);
    // A row of three floats takes 12 bytes, so a step of 15 is long enough and can only be refused
    // for not being a multiple of 4. The next call does the same for the destination with 18.
    EXPECT_EQ(ippiFilterGaussBorder_32f_C1R(plane.data(), 15, out.data(), 16, {3, 4}, 3, 1.0f, kitBorderConst, 0,
                                            buffer.data()),
              kitBadArgErr);  // rows must start on a float
    EXPECT_EQ(ippiFilterGaussBorder_32f_C1R(plane.data(), 16, out.data(), 18, {3, 4}, 3, 1.0f, kitBorderConst, 0,
                                            buffer.data()),
              kitBadArgErr);
    // A refused call must not have begun to write.
    EXPECT_EQ(out[0], 5.0f);
}

// The vector builds must give the plain build's bits: every output adds the same terms
// in the same order. The cases cover rows and columns short of a vector, strips and
// row blocks cut short, outputs near both edges and kernels wider than the picture.
TEST(GaussFilter, EveryBuildGivesThePlainBuildsBits)
{
    struct Case {
        int w, h, k;
        float sigma, border;
        bool negativeZeros;  // every sum is -0, which adding a 0 border would turn into +0
    };
    const Case cases[] = {
        {1, 1, 3, 1.0f, 0, false},       {17, 11, 3, 2.0f, 0, false},       {40, 37, 15, 6.0f, 0, false},
        {300, 70, 61, 30.0f, 0, false},  {129, 200, 41, 9.0f, 7.5f, false}, {5, 260, 301, 200.0f, 0, false},
        {256, 96, 125, 83.3f, 0, false}, {33, 3, 9, 2.5f, -3.0f, false},    {23, 21, 5, 2.0f, 0, true}};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(-20, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " k" << c.k);
        // Source and destination rows differ in length, so using one step in place of the other
        // would misplace every row but the first.
        const int srcStep = (c.w + 5) * 4, dstStep = (c.w + 2) * 4;  // rows with spare floats
        std::vector<float> src(size_t(srcStep / 4 * c.h));
        // A case with negativeZeros is filled with -0 throughout; in the others about one sample
        // in seven is -0, among values that may be negative.
        for (float& v : src) v = c.negativeZeros || rng() % 7 == 0 ? -0.0f : value(rng);
        int bytes = 0;
        ASSERT_EQ(ippiFilterGaussGetBufferSize_32f_C1R({c.w, c.h}, c.k, &bytes), kitOk);
        std::vector<uint8_t> buffer(size_t(bytes) + 4);  // a buffer that starts off a vector boundary
        std::vector<float> plain(size_t(dstStep / 4 * c.h), -1.0f);
        // The plain build runs once per case, and its output is what the loop below holds each
        // processor build against.
        ASSERT_EQ(kitFilterGaussBorderPlain(src.data(), srcStep, plain.data(), dstStep, {c.w, c.h}, c.k, c.sigma,
                                            kitBorderConst, c.border, buffer.data() + 4),
                  kitOk);
        // Only builds that this machine can run are tried, so what the test covers depends on the
        // processor.
        for (ProcessorBuild build : RunnableBuilds()) {
            SCOPED_TRACE(testing::Message() << "build " << int(build));
            std::vector<float> dst(plain.size(), -1.0f);
            ASSERT_EQ(kitFilterGaussBorderIn(build, src.data(), srcStep, dst.data(), dstStep, {c.w, c.h}, c.k,
                                             c.sigma, kitBorderConst, c.border, buffer.data() + 4),
                      kitOk);
            // The bytes are compared because == treats -0 and +0 as equal. The loop includes the
            // spare floats, which both buffers start at -1, so a stray vector write past the row's
            // end is found too.
            for (size_t i = 0; i < dst.size(); ++i)
                ASSERT_EQ(std::memcmp(&dst[i], &plain[i], sizeof(float)), 0)
                    << "x " << i % size_t(dstStep / 4) << " y " << i / size_t(dstStep / 4) << ": " << dst[i]
                    << " against " << plain[i];
        }
    }
}

TEST(ChannelPlanes, SplitAndMergeRoundTrip)
{
    // Pixel rows are packed, 48 bytes each, while plane rows carry one spare float, 16 bytes for
    // three values, so the two steps cannot be confused unnoticed.
    const int w = 3, h = 2, pixelStep = 4 * 4 * w, planeStep = 4 * (w + 1);
    std::vector<float> pixels(size_t(4 * w * h)), back(pixels.size(), -1.0f);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = float(i);
    std::vector<float> planes[4];
    float* split[4];
    // The pointers are taken after each vector is in its final place and stay valid because no
    // plane is resized later.
    for (int c = 0; c < 4; ++c) split[c] = (planes[c] = std::vector<float>(size_t((w + 1) * h))).data();
    ASSERT_EQ(ippiCopy_32f_C4P4R(pixels.data(), pixelStep, split, planeStep, {w, h}), kitOk);
    // Checks one value directly, since a round trip alone would also succeed if split and merge
    // swapped channels in the same way. Plane index 5 must equal pixel float 4 * 4 + 2 = 18.
    EXPECT_EQ(planes[2][size_t(w + 1 + 1)], pixels[size_t(4 * (w + 1) + 2)]);  // row 1, pixel 1, channel 2
    // An array of float* does not convert to an array of const float*, so the pointers are copied.
    const float* merged[4] = {split[0], split[1], split[2], split[3]};
    ASSERT_EQ(ippiCopy_32f_P4C4R(merged, planeStep, back.data(), pixelStep, {w, h}), kitOk);
    EXPECT_EQ(back, pixels);
}

TEST(ChannelPlanes, OneChannelIntoFourKeepsTheOthers)
{
    const uint8_t grey[] = {10, 20, 99, 30, 40, 99};  // 2 x 2, step 3
    uint8_t rgba[16];
    for (int i = 0; i < 16; ++i) rgba[i] = uint8_t(i);
    // Starting at rgba + 3 aims the single channel at each pixel's fourth byte. The 99s are row
    // padding in the source and must not turn up in the result.
    ASSERT_EQ(ippiCopy_8u_C1C4R(grey, 3, rgba + 3, 8, {2, 2}), kitOk);
    const uint8_t want[] = {0, 1, 2, 10, 4, 5, 6, 20, 8, 9, 10, 30, 12, 13, 14, 40};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rgba[i], want[i]) << i;
}

TEST(AlphaComposition, OverUsesBothAlphas)
{
    struct Case {
        uint8_t fore[4], back[4], want[4];
    };
    // Result colours come out multiplied by alpha and are not divided back. In the fourth case red
    // is 255 * 128 / 255 = 128, blue is 128 * 127 / 255 = 63.75, rounded to 64, and alpha is 128 +
    // 63.75, rounded to 192.
    const Case cases[] = {
        {{10, 20, 30, 255}, {200, 100, 50, 255}, {10, 20, 30, 255}},   // opaque foreground
        {{10, 20, 30, 0}, {200, 100, 50, 255}, {200, 100, 50, 255}},   // transparent foreground
        {{0, 0, 0, 128}, {255, 255, 255, 255}, {127, 127, 127, 255}},  // half over opaque white
        {{255, 0, 0, 128}, {0, 0, 255, 128}, {128, 0, 64, 192}},       // both half transparent
        {{10, 20, 30, 0}, {200, 100, 50, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint8_t out[4];
        ASSERT_EQ(ippiAlphaComp_8u_AC4R(c.fore, 4, c.back, 4, out, 4, {1, 1}, kitAlphaOver), kitOk);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], c.want[i]) << int(c.fore[3]) << "/" << int(c.back[3]) << " " << i;
    }
    uint8_t out[4];
    // Any operation the function does not support must be refused instead of being treated as
    // over.
    EXPECT_EQ(ippiAlphaComp_8u_AC4R(cases[0].fore, 4, cases[0].back, 4, out, 4, {1, 1}, 1), kitBadArgErr);
}

}  // namespace

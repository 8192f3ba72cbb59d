// Integral images, window statistics and stage evaluation of the imaging kit, against
// direct computations and the plain reference evaluation.
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "detect/TIppiFaceDetector.h"
#include "kit/haar.h"
#include "kit/integral.h"

namespace {

// Rows are three bytes longer than the picture is wide, so code that takes the width for the step
// reads wrong pixels. The members are initialised in the order they are declared: step has to stay
// ahead of data, whose size depends on it.
struct Grey {
    int width, height, step;
    std::vector<uint8_t> data;
    Grey(int w, int h, unsigned seed) : width(w), height(h), step(w + 3), data(size_t(step) * h)
    {
        // The C++ standard fixes the output of mt19937, so a seed gives the same pixels on every
        // platform.
        std::mt19937 rng(seed);
        for (auto& b : data) b = uint8_t(rng());
    }
    int at(int x, int y) const { return data[size_t(y) * step + x]; }
};

// Holds the two tables of a picture, each with one row and one column more than the picture. Each
// row also has five spare values, which keeps the row step different from the width. sum must be
// declared before sq, which takes its size.
struct Integrals {
    int values;  // per row
    std::vector<float> sum;
    std::vector<double> sq;
    // The default start is minus 2 to the 24th. A float holds whole numbers exactly up to 2 to the
    // 24th either side of zero, so starting at the lower end doubles the range of exact sums.
    explicit Integrals(const Grey& g, float start = -16777216.0f, double sqStart = 0.0)
        : values(g.width + 1 + 5), sum(size_t(values) * (g.height + 1)), sq(sum.size())
    {
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a constructor. The
        // steps are in bytes: four for each float, eight for each double.
        EXPECT_EQ(ippiSqrIntegral_8u32f64f_C1R(g.data.data(), g.step, sum.data(), values * 4, sq.data(), values * 8,
                                               {g.width, g.height}, start, sqStart),
                  kitOk);
    }
};

TEST(KitIntegral, SumsStartAtTheGivenValuesAndAreExact)
{
    const Grey g(37, 23, 3);
    const Integrals in(g, -16777216.0f, 5.0);
    for (int y = 0; y <= g.height; ++y)
        for (int x = 0; x <= g.width; ++x) {
            // An entry sums the pixels strictly above and to the left of it, so row 0 and column 0
            // hold just the start values.
            long long s = 0, q = 0;
            for (int j = 0; j < y; ++j)
                for (int i = 0; i < x; ++i) {
                    s += g.at(i, j);
                    q += g.at(i, j) * g.at(i, j);
                }
            ASSERT_EQ(in.sum[size_t(y) * in.values + x], float(-16777216.0 + double(s))) << x << "," << y;
            ASSERT_EQ(in.sq[size_t(y) * in.values + x], 5.0 + double(q)) << x << "," << y;
        }
}

TEST(KitIntegral, RectStdDevIsTheInnerRectanglesDeviation)
{
    const Grey g(45, 30, 9);
    const Integrals in(g);
    // The inner rectangle reaches 18 pixels right and down from the window's corner. Here 26 x 11
    // windows fit, and the last of them still reads inside the picture.
    const KitSize roi{g.width - 19, g.height - 19};
    std::vector<float> norm(size_t(roi.width) * roi.height);
    ASSERT_EQ(ippiRectStdDev_32f_C1R(in.sum.data(), in.values * 4, in.sq.data(), in.values * 8, norm.data(),
                                     roi.width * 4, roi, {1, 1, 18, 18}),
              kitOk);
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x) {
            double s = 0, q = 0;
            for (int j = y + 1; j < y + 19; ++j)
                for (int i = x + 1; i < x + 19; ++i) {
                    s += g.at(i, j);
                    q += double(g.at(i, j)) * g.at(i, j);
                }
            // 324 is the 18 x 18 pixels of the rectangle. The variance is the mean square less the
            // squared mean; the max keeps a rounding error below zero out of the square root.
            const double expected = std::sqrt(std::max(0.0, q / 324 - (s / 324) * (s / 324)));
            // The small absolute part of the tolerance is for deviations near zero, where a
            // relative one would allow nothing.
            ASSERT_NEAR(norm[size_t(y) * roi.width + x], expected, 1e-4 * expected + 1e-6);
        }
}

TEST(KitIntegral, FlatWindowsHaveZeroDeviation)
{
    Grey g(25, 25, 1);
    // For the value 200 the mean square is 40000 and so is the squared mean, so exactly 0 is
    // expected, not just something near it.
    std::fill(g.data.begin(), g.data.end(), 200);
    const Integrals in(g);
    std::vector<float> norm(36);
    ippiRectStdDev_32f_C1R(in.sum.data(), in.values * 4, in.sq.data(), in.values * 8, norm.data(), 24, {6, 6},
                           {1, 1, 18, 18});
    for (float v : norm) EXPECT_EQ(v, 0.0f);
}

// One stump over a single pixel rectangle: its feature is the pixel value.
struct OneStump {
    // This object owns the state and frees it once, so it must not be copied.
    IppiHaarClassifier_32f* state = nullptr;
    OneStump(float threshold, float left, float right)
    {
        const KitRect rect{0, 0, 1, 1};
        const float weight = 1.0f;
        const int rects = 1;
        ippiHaarClassifierInitAlloc_32f(&state, &rect, &weight, &threshold, &left, &right, &rects, 1);
    }
    ~OneStump() { ippiHaarClassifierFree_32f(state); }
};

TEST(KitHaar, TieTakesTheRightValueAndDeadWindowsStayDead)
{
    Grey g(12, 3, 1);
    for (int x = 0; x < 12; ++x) g.data[size_t(x)] = uint8_t(10 * x);  // row 0: 0, 10, ..., 110
    const Integrals in(g);
    // A norm of 1 leaves the threshold unscaled, so the stump compares the pixel with 50 itself.
    const std::vector<float> norm(12 * 1, 1.0f);
    const OneStump stump(50.0f, 0.0f, 1.0f);  // 1 when the pixel is 50 or more
    KitSize size{0, 0};
    ippiGetHaarClassifierSize_32f(stump.state, &size);
    EXPECT_EQ(size.width, 1);
    // The fast and the reference function take the same arguments, so both face the same case.
    for (auto apply : {ippiApplyHaarClassifier_32f_C1R, ApplyHaarClassifierReference}) {
        std::vector<uint8_t> mask(12, 255);
        mask[8] = 0;  // would pass, but is dead already
        int survivors = 12;
        apply(in.sum.data(), in.values * 4, norm.data(), 48, mask.data(), 12, {12, 1}, &survivors, 1.0f,
              stump.state);
        // Window 5 has the pixel 50, equal to the threshold; it gets the right value 1, which
        // meets the stage threshold of 1. Windows 0 to 4 get 0 and die.
        const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 255, 255, 255, 0, 255, 255, 255};
        EXPECT_EQ(mask, expected);
        // Windows 5 to 11 pass, seven in all, less the dead window 8.
        EXPECT_EQ(survivors, 6);
    }
}

// The fast evaluation against the reference over the real cascade's stages, for region
// widths with and without a partial group at the row's end, from dense, sparse and
// scattered masks whose live bytes are not all 255.
TEST(KitHaar, FastStagesMatchTheReferenceExactly)
{
    const TIppiFaceDetector detector;
    int lastStageSurvivors = 0;
    for (const int width : {5, 20, 27, 28, 100, 131}) {
        const Grey g(width + 19, 40, unsigned(width));
        const Integrals in(g);
        // 21 rows of windows fit because the picture is 40 high and a window needs 19 more rows.
        const KitSize roi{width, 21};
        std::vector<float> norm(size_t(roi.width) * roi.height);
        ippiRectStdDev_32f_C1R(in.sum.data(), in.values * 4, in.sq.data(), in.values * 8, norm.data(), roi.width * 4,
                               roi, {1, 1, 18, 18});
        for (const int liveEvery : {1, 3, 17, 0}) {
            std::vector<uint8_t> fast(size_t(roi.width) * roi.height), plain;
            for (size_t i = 0; i < fast.size(); ++i)
                if (liveEvery > 0)
                    fast[i] = i % size_t(liveEvery) == 0 ? 255 : 0;
                else  // scattered live windows, marked 1, 101 or 201
                    fast[i] = (i * 7919 % 23 < 9) ? uint8_t(1 + i % 3 * 100) : 0;
            // Both masks start equal and are carried from stage to stage, so a difference shows at
            // the stage that first makes it.
            plain = fast;
            for (int s = 0; s < detector.StageCount; ++s) {
                int a = 0, b = 0;
                // Loosened thresholds keep windows alive through every stage.
                const float threshold = detector.StageThreshold[s] * 0.6f;
                ippiApplyHaarClassifier_32f_C1R(in.sum.data(), in.values * 4, norm.data(), roi.width * 4,
                                                fast.data(), roi.width, roi, &a, threshold,
                                                detector.StageClassifiers[s]);
                ApplyHaarClassifierReference(in.sum.data(), in.values * 4, norm.data(), roi.width * 4, plain.data(),
                                             roi.width, roi, &b, threshold, detector.StageClassifiers[s]);
                // The masks are compared byte for byte, so a survivor marked 101 must bear the
                // same mark in both.
                ASSERT_EQ(fast, plain) << "width " << width << " stage " << s;
                ASSERT_EQ(a, b);
                // Counts the windows alive after the last stage, so the test cannot pass on masks
                // that died out early.
                if (s == detector.StageCount - 1) lastStageSurvivors += a;
            }
        }
    }
    EXPECT_GT(lastStageSurvivors, 0) << "windows should reach the last stage";
}

}  // namespace

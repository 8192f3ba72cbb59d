// The eye detector's building blocks: the packed real FFT, illumination normalisation,
// the HMAX layers and uniform LBP labels.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "features/eye_hmax.h"
#include "features/eye_lbp.h"
#include "features/illumination.h"
#include "kit/fft.h"
#include "kit/filter_max.h"

namespace {

// Has to stay 32, because the FFT specs are made with order 5 in each direction. Steps count
// bytes, so a row of floats is kSide * 4 = 128.
constexpr int kSide = 32;

std::vector<float> randomPlane(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.f, 1.f);
    std::vector<float> plane(kSide * kSide);
    for (float& v : plane) v = value(random);
    return plane;
}

TEST(PackedFFT, ProductAndInverseGiveTheCircularConvolution)
{
    KitFFTSpec* spec = nullptr;
    ASSERT_EQ(ippiFFTInitAlloc_R_32f(&spec, 5, 5, 2, 1), kitOk);
    const std::vector<float> a = randomPlane(1), b = randomPlane(2);
    std::vector<float> fa = a, fb = b;
    ippiFFTFwd_RToPack_32f_C1IR(fa.data(), kSide * 4, spec, nullptr);
    ippiFFTFwd_RToPack_32f_C1IR(fb.data(), kSide * 4, spec, nullptr);
    // The product lands in the second operand, so fb is the plane to invert and fa keeps its
    // spectrum.
    ippiMulPack_32f_C1IR(fa.data(), kSide * 4, fb.data(), kSide * 4, {kSide, kSide});
    ippiFFTInv_PackToR_32f_C1IR(fb.data(), kSide * 4, spec, nullptr);
    double worst = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Adding kSide before the remainder keeps the wrapped index from going negative: for y
            // = 0 and v = 31 the row is (0 - 31 + 32) % 32 = 1.
            double direct = 0;
            for (int v = 0; v < kSide; ++v)
                for (int u = 0; u < kSide; ++u)
                    direct += a[v * kSide + u] * b[((y - v + kSide) % kSide) * kSide + (x - u + kSide) % kSide];
            worst = std::max(worst, std::fabs(direct - fb[y * kSide + x]));
        }
    EXPECT_LT(worst, 1e-4);
    // Forward then inverse is the identity.
    std::vector<float> round = a;
    ippiFFTFwd_RToPack_32f_C1IR(round.data(), kSide * 4, spec, nullptr);
    ippiFFTInv_PackToR_32f_C1IR(round.data(), kSide * 4, spec, nullptr);
    for (int i = 0; i < kSide * kSide; ++i) EXPECT_NEAR(round[i], a[i], 1e-5);
    ippiFFTFree_R_32f(spec);
}

TEST(MaxFilter, PoolsOverTheEightByEightNeighbourhoodWithZeroOutside)
{
    std::vector<float> plane(kSide * kSide, 0.f), bordered(40 * 40, 0.f), pooled(kSide * kSide);
    plane[10 * kSide + 20] = 5.f;
    plane[0] = -1.f;
    // The floats are copied as 32-bit patterns, and integer 0 has the bits of 0.f. Only 36 x 36
    // cells are written, but the filter reads up to index 4 + 31 + 3 = 38, so the remaining margin
    // relies on bordered starting as zeros.
    ippiCopyConstBorder_32s_C1R(reinterpret_cast<int32_t*>(plane.data()), kSide * 4, {kSide, kSide},
                                reinterpret_cast<int32_t*>(bordered.data()), 160, {36, 36}, 4, 4, 0);
    ippiFilterMax_32f_C1R(&bordered[4 * 40 + 4], 160, pooled.data(), kSide * 4, {kSide, kSide}, {8, 8}, 4, 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Anchor 4 in a mask of 8 reaches from 4 before the pixel to 3 after it, so the peak
            // at (20, 10) shows for x = 17 to 24 and y = 7 to 14.
            const bool covers = x - 4 <= 20 && 20 <= x + 3 && y - 4 <= 10 && 10 <= y + 3;
            EXPECT_EQ(pooled[y * kSide + x], covers ? 5.f : 0.f) << x << "," << y;
        }
}

std::vector<unsigned char> flat(int value)
{
    return std::vector<unsigned char>(kSide * kSide, (unsigned char)value);
}

// In an even picture the smoothed estimate equals the pixel, so the ratio is one and is stored as
// 100. Black has no such ratio and is tested apart.
TEST(Illumination, FlatPicturesBecomeOneHundredAndZeroStaysZero)
{
    for (int level : {1, 37, 200, 255}) {
        std::vector<unsigned char> picture = flat(level);
        IlluminationReflactanceDecomposition(picture.data(), kSide, kSide);
        for (unsigned char v : picture) ASSERT_EQ(v, 100) << level;
    }
    std::vector<unsigned char> black = flat(0);
    IlluminationReflactanceDecomposition(black.data(), kSide, kSide);
    for (unsigned char v : black) ASSERT_EQ(v, 0);
}

TEST(Illumination, CornersKeepTheirValueAndBrightSpotsSaturate)
{
    std::vector<unsigned char> picture = flat(20);
    picture[0] = 90;                 // corner: its estimate is itself
    picture[16 * kSide + 16] = 250;  // far brighter than its smoothed surroundings
    std::vector<unsigned char> copy = picture;
    std::vector<float> estimate(kSide * kSide);
    diffur(copy.data(), estimate.data(), kSide, kSide);
    EXPECT_EQ(copy, picture);  // diffur only reads the picture
    EXPECT_FLOAT_EQ(estimate[0], 90.f);
    IlluminationReflactanceDecomposition(picture.data(), kSide, kSide);
    EXPECT_EQ(picture[0], 100);
    // With 100 standing for a ratio of one, a byte runs out at 2.55, so larger ratios must stop at
    // 255 and not wrap.
    EXPECT_EQ(picture[16 * kSide + 16], 255);
}

// The pictures differ only in pixel (1, 1), so equal top rows and left columns show that it feeds
// no edge estimate.
TEST(Illumination, EdgePixelsMixOnlyAlongTheirEdge)
{
    std::vector<unsigned char> a = flat(20), b = flat(20);
    a[0] = 90;
    b[0] = 90;
    b[1 * kSide + 1] = 240;  // inside: invisible to the edges
    IlluminationReflactanceDecomposition(a.data(), kSide, kSide);
    IlluminationReflactanceDecomposition(b.data(), kSide, kSide);
    for (int x = 0; x < kSide; ++x) EXPECT_EQ(a[x], b[x]) << x;
    for (int y = 0; y < kSide; ++y) EXPECT_EQ(a[y * kSide], b[y * kSide]) << y;
    EXPECT_LT(a[5], 100);  // the bright corner raises its edge neighbours' estimate
}

TEST(Illumination, EstimateDoesNotDependOnVisitingOrder)
{
    // A transposed picture gives the transposed estimate: each sweep reads only the
    // previous sweep, so the column-first visiting order does not leak into the result.
    std::mt19937 random(7);
    std::vector<unsigned char> picture(kSide * kSide), transposed(kSide * kSide);
    for (auto& v : picture) v = (unsigned char)(random() % 256);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) transposed[x * kSide + y] = picture[y * kSide + x];
    std::vector<float> a(kSide * kSide), b(kSide * kSide);
    diffur(picture.data(), a.data(), kSide, kSide);
    diffur(transposed.data(), b.data(), kSide, kSide);
    // A small tolerance is allowed because transposing can change the order in which neighbours
    // are added, and float sums depend on that order.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) ASSERT_NEAR(a[y * kSide + x], b[x * kSide + y], 1e-3f);
}

TEST(Illumination, FastSweepMatchesTheGeneralUpdateExactly)
{
    // Mode 3 runs a specialised sweep; any other mode takes the general per-pixel update,
    // which for an undefined mode uses the same constant weight.
    std::mt19937 random(11);
    for (auto [w, h] : {std::pair{32, 32}, std::pair{7, 3}, std::pair{1, 5}, std::pair{2, 2}}) {
        std::vector<unsigned char> picture(size_t(w) * h);
        for (auto& v : picture) v = (unsigned char)(random() % 256);
        std::vector<float> fast(picture.size()), general(picture.size());
        diffur(picture.data(), fast.data(), w, h);
        const int saved = ro;
        // ro is global, so the old mode has to come back before the next size, whose first call
        // needs the specialised sweep again.
        ro = 4;
        diffur(picture.data(), general.data(), w, h);
        ro = saved;
        EXPECT_EQ(fast, general) << w << "x" << h;
    }
}

// Builds one filter bank for the suite. Tests that load a picture or write responses work on a
// copy, so the shared prototype keeps the state CreateS1Filters left.
class HMax : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prototype = new TEyeHMaxFeatures();
        prototype->CreateS1Filters();
    }
    static void TearDownTestSuite() { delete prototype; }
    static TEyeHMaxFeatures* prototype;
};
TEyeHMaxFeatures* HMax::prototype = nullptr;

// The bank is stored as packed spectra, 1024 floats per plane, so each plane is transformed back
// first. A kernel must vanish wherever the disc of its scale does.
TEST_F(HMax, DiscsAndKernelsShareTheirSupport)
{
    const int expected[4] = {37, 69, 97, 145};
    KitFFTSpec* spec = nullptr;
    ippiFFTInitAlloc_R_32f(&spec, 5, 5, 2, 1);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(prototype->DiscCounts[s], expected[s]);
        std::vector<float> disc(prototype->Discs.begin() + s * 1024, prototype->Discs.begin() + (s + 1) * 1024);
        ippiFFTInv_PackToR_32f_C1IR(disc.data(), 128, spec, nullptr);
        for (int o = 0; o < 8; ++o) {
            std::vector<float> kernel(prototype->Filter(o, s), prototype->Filter(o, s) + 1024);
            ippiFFTInv_PackToR_32f_C1IR(kernel.data(), 128, spec, nullptr);
            for (int i = 0; i < 1024; ++i) {
                if (disc[i] < 0.5f) {
                    ASSERT_NEAR(kernel[i], 0.f, 1e-5f) << s << " " << o << " " << i;
                }
            }
            if (o == 0 && s == 0) {
                // Orientation 0 varies along columns only: rows -1, 0, +1 of the centre agree.
                EXPECT_NEAR(kernel[1 * 32 + 2], kernel[0 * 32 + 2], 1e-5f);
                // The centre lies at index 0 and the plane wraps, so row -1 is stored as row 31.
                EXPECT_NEAR(kernel[31 * 32 + 2], kernel[0 * 32 + 2], 1e-5f);
                EXPECT_GT(std::fabs(kernel[0 * 32 + 2] - kernel[0 * 32 + 0]), 1e-3f);
            }
        }
    }
    ippiFFTFree_R_32f(spec);
}

TEST_F(HMax, CopyCarriesTheSameBank)
{
    TEyeHMaxFeatures copy(*prototype);
    EXPECT_EQ(copy.S1Filters, prototype->S1Filters);
    EXPECT_EQ(copy.Discs, prototype->Discs);
    EXPECT_EQ(0, std::memcmp(copy.DiscCounts, prototype->DiscCounts, sizeof copy.DiscCounts));
    EXPECT_NE(copy.FFTSpec, nullptr);
    EXPECT_NE(copy.FFTSpec, prototype->FFTSpec);
}

// With no response at all the normalisation would divide zero by zero; the value expected for that
// case is 1, in S1 and C1 alike.
TEST_F(HMax, BlackPictureNormalisesToOneEverywhere)
{
    TEyeHMaxFeatures f(*prototype);
    std::vector<unsigned char> black(1024, 0);
    f.SetPic(black.data(), 32, 32);
    f.ApplyS1Filters();
    f.ComputeC1Features();
    for (int b = 0; b < 2; ++b)
        for (int o = 0; o < 8; ++o)
            for (int x = 0; x < 32; ++x)
                for (int y = 0; y < 32; ++y) {
                    // S1 planes are stored by rows of 32, C1 planes by columns with a stride of
                    // 128, so the same pixel has two different indices.
                    ASSERT_EQ(f.Response(o, 2 * b)[y * 32 + x], 1.f);
                    ASSERT_EQ(f.C1Band(o, b)[x * 128 + y], 1.f);
                }
    f.ComputeC1Features();  // again: the earlier planes are released, not leaked
    f.FreeC1Features();
    f.FreeC1Features();
}

TEST_F(HMax, NormalisedValuesStayWithinOneAndResponsesWrapAround)
{
    TEyeHMaxFeatures f(*prototype);
    std::vector<unsigned char> picture(1024, 0);
    for (int y = 0; y < 32; ++y) picture[y * 32] = 255;  // bright column 0
    f.SetPic(picture.data(), 32, 32);
    f.ApplyS1Filters();
    // Circular filtering: the last columns see column 0 at the shortest wavelength.
    EXPECT_GT(f.Response(0, 0)[16 * 32 + 31], 0.f);
    EXPECT_GT(f.Response(0, 0)[16 * 32 + 30], 0.f);
    EXPECT_NEAR(f.Response(0, 0)[16 * 32 + 15], 0.f, 1e-6f);
    // Replaces the raw S1 responses with normalised ones in place, so the wrap-around checks have
    // to come first.
    f.ComputeC1Features();
    for (int b = 0; b < 2; ++b)
        for (int o = 0; o < 8; ++o)
            for (int i = 0; i < 1024; ++i) {
                const float s1 = f.Response(o, 2 * b)[i];
                ASSERT_GE(s1, 0.f);
                ASSERT_LE(s1, 1.f);
                // i counts along rows, so it splits into x = i % 32 and y = i / 32 for the
                // column-first plane: i = 100 gives x = 4, y = 3 and index 515.
                ASSERT_LE(f.C1Band(o, b)[(i % 32) * 128 + i / 32], 1.f);
            }
    TEyeC1Vector v = f.GetC1Features(3, 4);
    EXPECT_EQ(v.Count, 64);
    EXPECT_EQ(v.Values[1 * 8 + 1], f.C1Band(1, 1)[3 * 128 + 4]);
    // Each orientation has 8 places in the vector but only two bands are used here, so place 5 of
    // orientation 1 stays zero.
    EXPECT_EQ(v.Values[1 * 8 + 5], 0.f);
    // The caller owns the array returned in the vector.
    delete[] v.Values;
}

TEST_F(HMax, NormalisationTruncatesS1ButNotC1)
{
    // One orientation's response set by hand: 3.7 enters as 3, 0.6 as 0.
    TEyeHMaxFeatures f(*prototype);
    for (int o = 0; o < 8; ++o)
        for (int s = 0; s < 4; ++s) std::fill(f.Response(o, s), f.Response(o, s) + 1024, 0.f);
    f.Response(0, 0)[0] = 3.7f;
    f.Response(1, 0)[0] = 0.6f;
    f.ComputeC1Features();
    const float sum = 3.7f + 0.6f;  // C1 pools the raw responses
    // Only the numerator is cut: 3 / 4.3 = 0.698, which the power turns into about 0.898. The
    // exponent is the float 0.3 widened to double.
    EXPECT_FLOAT_EQ(f.Response(0, 0)[0], float(std::pow(double(3.f / sum), 0.30000001192092896)));
    EXPECT_EQ(f.Response(1, 0)[0], 0.f);
    // C1 keeps the fraction, so 0.6 / 4.3 = 0.140 gives about 0.554 where S1 gave 0.
    EXPECT_FLOAT_EQ(f.C1Band(1, 0)[0], float(std::pow(double(0.6f / sum), 0.30000001192092896)));
}

TEST_F(HMax, SmallSourceIsZeroFilled)
{
    TEyeHMaxFeatures f(*prototype);
    std::vector<unsigned char> small(10 * 5, 9);
    f.SetPic(small.data(), 10, 5);
    // Pic is indexed column first, so [9][4] is the last pixel of a picture 10 wide and 5 high;
    // the next column and row are filler.
    EXPECT_EQ(f.Pic[9][4], 9);
    EXPECT_EQ(f.Pic[10][4], 0);
    EXPECT_EQ(f.Pic[9][5], 0);
    EXPECT_EQ(f.PicSquares[9][4], 81.f);
    EXPECT_EQ(f.PicSquares[31][31], 0.f);
}

TEST(UniformLbp, LabelsOfTheWorkedPatterns)
{
    std::vector<unsigned char> black(64, 0);
    std::vector<int> labels(64, -1);
    Calc_LBP(black.data(), labels.data(), 8, 8, 8, 2);
    // No sample is brighter than its equal centre, so no bit is set. Starting from -1 shows that
    // border pixels are labelled too.
    for (int l : labels) EXPECT_EQ(l, 1);

    // Centre (3, 3) of a 7 x 7 picture; samples at radius 2 land on whole pixels for
    // p = 0, 2, 4, 6 ((5,3), (3,5), (1,3), (3,1)).
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> bright;  // pixels set to 200
        int label;
    };
    // The cases fix the labelling: 1 for no bit, 2 for all eight, 0 for two separate runs, and 2 +
    // 1 + 7 * p for a lone bit at sample p.
    const Case cases[] = {
        {"darker centre", {}, 2},  // everything else bright
        {"sample 0 only", {{5, 3}}, 3},
        {"two runs", {{5, 3}, {1, 3}}, 0},
        {"sample 6 only", {{3, 1}}, 2 + 1 + 6 * 7},
    };
    for (const Case& c : cases) {
        // An empty list means a background of 200 with the centre lowered to 10 below. Otherwise
        // centre and background are both 50, and samples equal to the centre set no bit.
        std::vector<unsigned char> picture(49, c.bright.empty() ? 200 : 50);
        picture[3 * 7 + 3] = 50;
        for (auto [x, y] : c.bright) picture[y * 7 + x] = 200;
        if (c.bright.empty()) picture[3 * 7 + 3] = 10;
        std::vector<int> out(49);
        Calc_LBP(picture.data(), out.data(), 7, 7, 8, 2);
        EXPECT_EQ(out[3 * 7 + 3], c.label) << c.name;
    }
    // One set bit at sample 7, near (4.41, 1.59): only its lower right pixel is bright,
    // which no other sample's four pixels include.
    std::vector<unsigned char> diag(49, 50);
    diag[2 * 7 + 5] = 250;
    std::vector<int> out(49);
    Calc_LBP(diag.data(), out.data(), 7, 7, 8, 2);
    // Only bit 7 is set: 2 + 1 + 7 * 7 = 52.
    EXPECT_EQ(out[3 * 7 + 3], 52);
}

}  // namespace

// Colour-matched overlay: blur, level matching, alpha strengthening, compositing, and
// the exported call on handles filled in place.
#include <array>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "api/image_table.h"
#include "image/TIppiImage.h"
#include "image/colour_match.h"
#include "initialised_library.h"
#include "portrim.h"

namespace {

using Pixel = std::array<int, 4>;

// Pixel (x, y) counted from the top row.
uint8_t* at(TIppiImage& image, int x, int y)
{
    return image.RowFromTop(y) + x * BytesPerPixel(image.Mode);
}

Pixel pixel(TIppiImage& image, int x, int y)
{
    // Four bytes are read whatever the mode, so this is for RGBA pictures only; tests on grey or
    // RGB pictures use at() instead.
    const uint8_t* p = at(image, x, y);
    return {p[0], p[1], p[2], p[3]};
}

void fill(TIppiImage& image, int w, int h, Pixel colour)
{
    // AllocNew is given only a width and height, so the mode has to be set first for the buffer to
    // suit four bytes a pixel.
    image.Mode = timRGBA8u;
    ASSERT_TRUE(image.AllocNew(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) at(image, x, y)[c] = uint8_t(colour[c]);
}

// The standard fixes the sequence of mt19937, so a seed always names the same picture. Colours run
// from 40 to 219, which keeps them clear of black and of white.
void noise(TIppiImage& image, int w, int h, int alpha, unsigned seed)
{
    fill(image, w, h, {0, 0, 0, alpha});
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) at(image, x, y)[c] = uint8_t(40 + rng() % 180);
}

// Goes pixel by pixel through four channels, so both pictures must be RGBA; row padding is never
// compared.
bool samePixels(TIppiImage& a, TIppiImage& b)
{
    if (a.Mode != b.Mode || a.Width != b.Width || a.Height != b.Height) return false;
    for (int y = 0; y < a.Height; ++y)
        for (int x = 0; x < a.Width; ++x)
            if (pixel(a, x, y) != pixel(b, x, y)) return false;
    return true;
}

// The expected sizes are 1.5 times sigma, rounded, then raised to an odd number of at least 3:
// sigma 4 gives 6 and then 7, sigma 20 gives 30 and then 31, and sigma 0.5 ends at the minimum.
TEST(GaussianBlur, KernelGrowsWithSigma)
{
    struct Case {
        float sigma;
        int kernel;
    };
    // 4.5 rounds to even, so sigma 3 gives 4 and then 5.
    const Case cases[] = {{0.5f, 3}, {2, 3}, {3, 5}, {4, 7}, {10, 15}, {20, 31}};
    for (const Case& c : cases) {
        EXPECT_EQ(GaussianKernelSize(c.sigma), c.kernel) << c.sigma;
        // An impulse spreads over exactly the kernel's width.
        TIppiImage impulse, blurred;
        fill(impulse, 41, 5, {0, 0, 0, 255});
        // The impulse sits in the middle column, so even the 31-wide kernel, reaching from column
        // 5 to 35, is not cut off at the sides.
        at(impulse, 20, 2)[0] = 255;
        ApplyGaussianBlurAC4R(impulse, blurred, c.sigma);
        ASSERT_EQ(blurred.Mode, timRGBA32f);
        ASSERT_EQ(blurred.Width, 41);
        // The blurred picture holds four floats a pixel, so the row is read as float and a pixel's
        // channels start at 4 * x.
        const float* row = reinterpret_cast<const float*>(at(blurred, 0, 2));
        int spread = 0;
        // Each column within the kernel's reach gets a positive share of the impulse and the
        // others stay exactly 0, so counting positives measures the width.
        for (int x = 0; x < 41; ++x) spread += row[4 * x] > 0;
        EXPECT_EQ(spread, c.kernel) << c.sigma;
        EXPECT_EQ(row[4 * 20 + 3], 0.0f);  // alpha is not blurred
        EXPECT_EQ(row[4 * 20 + 1], 0.0f);
    }
}

TEST(GaussianBlur, EdgesArePulledTowardZero)
{
    TIppiImage flat, blurred;
    fill(flat, 30, 30, {100, 100, 100, 255});
    // Sigma 6 means a kernel of 9, which reaches 4 pixels. The middle sees only picture and keeps
    // 100, while a corner takes zeros from outside on two sides and falls to about 31.
    ApplyGaussianBlurAC4R(flat, blurred, 6.0f);
    const float* middle = reinterpret_cast<const float*>(at(blurred, 15, 15));
    const float* corner = reinterpret_cast<const float*>(at(blurred, 0, 0));
    EXPECT_NEAR(middle[0], 100.0f, 1e-3);
    EXPECT_LT(corner[0], 50.0f);
}

TEST(AdjustLevelsWithAlpha, StrengthensAlpha)
{
    struct Case {
        int alpha, strengthened;
    };
    // The inputs 75 and 76 straddle the point where the strengthened value reaches the top, 253
    // against a clipped 255. Fully transparent has to stay 0, or hidden parts of an overlay would
    // appear.
    const Case cases[] = {{0, 0}, {1, 3}, {75, 253}, {76, 255}, {255, 255}};
    for (const Case& c : cases) {
        TIppiImage overlay, ref;
        noise(overlay, 8, 6, c.alpha, 1);
        noise(ref, 8, 6, 255, 2);
        ASSERT_EQ(overlay.AdjustLevelsWithAlpha(ref), 0);
        // The overlay's alpha is uniform, so one pixel speaks for all.
        EXPECT_EQ(pixel(overlay, 3, 2)[3], c.strengthened) << c.alpha;
    }
    TIppiImage rgb(timRGB8u), ref;
    ASSERT_TRUE(rgb.AllocNew(4, 4));
    fill(ref, 4, 4, {1, 2, 3, 255});
    // A picture without an alpha channel cannot be adjusted this way and gets -1.
    EXPECT_EQ(rgb.AdjustLevelsWithAlpha(ref), -1);
}

TEST(AdjustLevelsWithAlpha, MatchesTheCoveredRegionsBrightness)
{
    // Uniform pictures: both blurs fall off alike at the edges, so the ratio holds
    // everywhere and each channel lands on the reference's value.
    TIppiImage overlay, ref;
    fill(overlay, 40, 30, {50, 200, 120, 255});
    fill(ref, 40, 30, {100, 100, 120, 255});
    // Each channel is scaled by its own ratio of reference to overlay: 50 * 100 / 50, 200 * 100 /
    // 200 and 120 * 120 / 120.
    ASSERT_EQ(overlay.AdjustLevelsWithAlpha(ref), 0);
    for (int y : {0, 15, 29})
        for (int x : {0, 20, 39}) {
            const Pixel p = pixel(overlay, x, y);
            EXPECT_NEAR(p[0], 100, 1) << x << "," << y;  // darker: raised
            EXPECT_NEAR(p[1], 100, 1) << x << "," << y;  // brighter: lowered
            EXPECT_NEAR(p[2], 120, 1) << x << "," << y;
        }

    // A bright speck in a dark overlay is raised past 255 and clipped.
    fill(overlay, 40, 30, {100, 100, 100, 255});
    // The picture is refilled first because the earlier call changed it in place. The ratio here
    // is about 2, so the speck would become nearly 400 and has to stop at 255 instead of wrapping.
    at(overlay, 20, 15)[0] = 200;
    fill(ref, 40, 30, {200, 200, 200, 255});
    ASSERT_EQ(overlay.AdjustLevelsWithAlpha(ref), 0);
    EXPECT_EQ(pixel(overlay, 20, 15)[0], 255);
    EXPECT_NEAR(pixel(overlay, 5, 5)[0], 199, 2);
}

// Opaque and transparent overlays read the means of one scale only; the other scale's
// blurs may be left out without changing a value.
TEST(AdjustLevelsWithAlpha, AgreesWithTheSingleChannelStepsOnBlurredPictures)
{
    struct Case {
        const char* name;
        int (*alpha)(int x, int y);
    };
    // The lambdas capture nothing and so convert to plain function pointers. In the first case
    // alpha climbs from 0 to 59 * 4 = 236; the last two cases catch a shortcut that treats a
    // picture as uniform when one pixel differs.
    const Case cases[] = {
        {"transparent to opaque", [](int x, int) { return x * 4; }},
        {"opaque", [](int, int) { return 255; }},
        {"transparent", [](int, int) { return 0; }},
        {"opaque but one pixel", [](int x, int y) { return x == 30 && y == 20 ? 0 : 255; }},
        {"transparent but one pixel", [](int x, int y) { return x == 30 && y == 20 ? 255 : 0; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TIppiImage overlay, ref, byChannel, original;
        noise(overlay, 60, 45, 0, 21);
        for (int y = 0; y < 45; ++y)
            for (int x = 0; x < 60; ++x) at(overlay, x, y)[3] = uint8_t(test.alpha(x, y));
        noise(ref, 60, 45, 255, 22);
        // Both copies are taken before anything is adjusted: one goes through the steps by hand,
        // the other shows later whether anything changed.
        ASSERT_TRUE(byChannel.Assign(overlay));
        ASSERT_TRUE(original.Assign(overlay));
        // The two blur scales follow from the width of 60: a twelfth is 5 and a fifth is 12.
        // Results are compared exactly, so these sigmas have to match those used by the whole
        // call.
        const float small = float(60 * (1.0 / 12)), large = float(60 / 5.0);
        TIppiImage refSmall, imgSmall, refLarge, imgLarge;
        // All four blurs are made before the channel loop, because that loop rewrites byChannel in
        // place and a later blur would measure colours already adjusted.
        ApplyGaussianBlurAC4R(ref, refSmall, small);
        ApplyGaussianBlurAC4R(byChannel, imgSmall, small);
        ApplyGaussianBlurAC4R(ref, refLarge, large);
        ApplyGaussianBlurAC4R(byChannel, imgLarge, large);
        for (int c = 0; c < 3; ++c)
            TIppiImage::AdjustLevelsWithAlphaSingleChannel(ref, byChannel, c, -1.0f, refSmall, imgSmall, refLarge,
                                                           imgLarge);
        ASSERT_EQ(overlay.AdjustLevelsWithAlpha(ref), 0);
        int changed = 0;
        for (int y = 0; y < 45; ++y)
            for (int x = 0; x < 60; ++x) {
                const Pixel a = pixel(overlay, x, y), b = pixel(byChannel, x, y);
                // Alpha is left out, since only the colour steps are being compared.
                for (int c = 0; c < 3; ++c) ASSERT_EQ(a[c], b[c]) << x << "," << y << " channel " << c;
                changed += a[0] != pixel(original, x, y)[0];
            }
        // Without this the test would also pass if neither path did anything.
        EXPECT_GT(changed, 0);
    }
}

TEST(AdjustLevelsWithAlpha, MismatchedReferenceStaysInBounds)
{
    TIppiImage overlay, ref;
    noise(overlay, 20, 20, 200, 3);
    // With a reference of 5 x 4 under an overlay of 20 x 20, most overlay pixels have no
    // counterpart, yet the call still succeeds.
    noise(ref, 5, 4, 255, 4);
    EXPECT_EQ(overlay.AdjustLevelsWithAlpha(ref), 0);
    noise(ref, 30, 40, 255, 4);  // more rows than the overlay
    EXPECT_EQ(overlay.AdjustLevelsWithAlpha(ref), 0);
    TIppiImage empty(timRGBA8u);
    EXPECT_EQ(overlay.AdjustLevelsWithAlpha(empty), 0);
}

TEST(PutOver, CompositesTheClippedRectangleOnly)
{
    struct Case {
        int x, y;
        int x1, y1, x2, y2;  // expected changed rectangle, inclusive; x2 < x1 for none
    };
    // Clipped ends follow from position plus size minus 1: at -30, -50 the overlay of 100 x 80
    // ends at column 69 and row 29. At x = 300 it starts one past the last column, and at y = -80
    // its last row is -1.
    const Case cases[] = {
        {10, 20, 10, 20, 109, 99},                               // inside, last column and row included
        {-30, -50, 0, 0, 69, 29},                                // over the top-left corner
        {250, 150, 250, 150, 299, 199}, {300, 0, 0, 0, -1, -1},  // just right of the picture
        {0, -80, 0, 0, -1, -1},                                  // just above
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y);
        TIppiImage overlay, under, dst;
        fill(overlay, 100, 80, {1, 2, 3, 255});
        fill(under, 300, 200, {200, 150, 100, 255});
        // The destination starts as a copy of the lower picture, so pixels outside the rectangle
        // can be checked for having been left as they were.
        ASSERT_TRUE(dst.Assign(under));
        overlay.PutOver(under, dst, c.x, c.y);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) {
                // For a case without overlap x2 is -1, which makes this false everywhere.
                const bool inside = x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2;
                ASSERT_EQ(pixel(dst, x, y), (inside ? Pixel{1, 2, 3, 255} : Pixel{200, 150, 100, 255}))
                    << x << "," << y;
            }
    }
}

TEST(PutOver, KeepsTheOverlaysOrientation)
{
    TIppiImage overlay, under, dst;
    fill(overlay, 2, 3, {0, 0, 0, 255});
    at(overlay, 1, 0)[0] = 77;  // top-right pixel
    fill(under, 6, 6, {9, 9, 9, 255});
    ASSERT_TRUE(dst.Assign(under));
    // The marked pixel at 1, 0 must land on 3, 1. The other two checks look where it would land if
    // the overlay were mirrored sideways or turned upside down.
    overlay.PutOver(under, dst, 2, 1);
    EXPECT_EQ(pixel(dst, 3, 1)[0], 77);
    EXPECT_EQ(pixel(dst, 2, 1)[0], 0);
    EXPECT_EQ(pixel(dst, 3, 3)[0], 0);
}

TEST(AddAlpha, CopiesAMaskOfSufficientSizeOnly)
{
    TIppiImage picture, mask(timGray8u);
    fill(picture, 4, 3, {10, 20, 30, 255});
    // The mask is one column wider than the picture; that is allowed, and the extra column is
    // ignored.
    ASSERT_TRUE(mask.AllocNew(5, 3));
    at(mask, 2, 1)[0] = 7;
    picture.AddAlpha(mask);
    EXPECT_EQ(pixel(picture, 2, 1), (Pixel{10, 20, 30, 7}));
    // Only one mask byte was written, so a 0 here also depends on AllocNew handing out zeroed
    // pixels.
    EXPECT_EQ(pixel(picture, 0, 0), (Pixel{10, 20, 30, 0}));

    TIppiImage small(timGray8u), rgb(timRGB8u);
    // One row short of the picture, so copying it would read past its end; the alpha must stay at
    // 255.
    ASSERT_TRUE(small.AllocNew(4, 2));
    ASSERT_TRUE(rgb.AllocNew(4, 3));
    fill(picture, 4, 3, {10, 20, 30, 255});
    picture.AddAlpha(small);  // too few rows
    picture.AddAlpha(rgb);    // not a grey mask
    EXPECT_EQ(pixel(picture, 3, 2), (Pixel{10, 20, 30, 255}));
}

TEST(AdjustLevelsSingleChannel, ScalesByTheCentralMeans)
{
    TIppiImage ref, img;
    fill(ref, 9, 9, {100, 50, 0, 255});
    fill(img, 9, 9, {50, 50, 0, 255});
    at(img, 0, 0)[0] = 40;  // outside the sampled centre: scaled, not sampled
    img.AdjustLevelsWith(ref);
    // Red is doubled by 100 / 50 and green keeps its ratio of 1. Blue has a mean of 0 in both
    // pictures and must stay 0, so the scaling has to cope with a zero divisor.
    EXPECT_EQ(pixel(img, 4, 4), (Pixel{100, 50, 0, 255}));
    EXPECT_EQ(pixel(img, 0, 0)[0], 80);
}

TEST(AdjustLevelsSingleChannel, TinyAndMismatchedPicturesStayInBounds)
{
    struct Case {
        int refW, refH, imgW, imgH;
    };
    // Heights of 2 or less, and an image smaller than its reference.
    const Case cases[] = {{5, 1, 5, 1}, {5, 2, 5, 2}, {1, 1, 1, 1}, {8, 8, 3, 2}, {3, 2, 8, 8}};
    // The reference is RGB and the image grey, so the same channel index is used with two pixel
    // sizes.
    for (const Case& c : cases) {
        TIppiImage ref(timRGB8u), img(timGray8u);
        ASSERT_TRUE(ref.AllocNew(c.refW, c.refH));
        ASSERT_TRUE(img.AllocNew(c.imgW, c.imgH));
        for (int y = 0; y < c.refH; ++y)
            for (int x = 0; x < c.refW; ++x) at(ref, x, y)[0] = 100;
        for (int y = 0; y < c.imgH; ++y)
            for (int x = 0; x < c.imgW; ++x) at(img, x, y)[0] = 50;
        TIppiImage::AdjustLevelsSingleChannel(ref, img, 0);
        // Checking the last row shows that scaling covers the whole image, even when a height of 1
        // or 2 leaves hardly any centre to sample or the reference is smaller. The value is 50 *
        // 100 / 50.
        EXPECT_EQ(at(img, 0, c.imgH - 1)[0], 100) << c.refW << "x" << c.refH << " " << c.imgW << "x" << c.imgH;
        TIppiImage::AdjustLevelsSingleChannel(ref, img, 1);  // grey has no channel 1
    }
}

#if !defined(_WIN32)  // the overlay export exists in the Linux build only
// Each test starts with the library initialised and three empty images created through the
// exported call. Tests fill those images in place, run the overlay call by handle and then read
// the result directly.
class Overlay : public InitialisedLibrary {
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base SetUp only returns from that function, so it is checked here
        // before handles are requested.
        ASSERT_NO_FATAL_FAILURE(InitialisedLibrary::SetUp());
        // The loop variable is a reference, so the new handles land in the array that the named
        // members refer to.
        for (unsigned int& h : handles) ASSERT_EQ(VZRK_CreateEmptyImage(&h), 0);
    }

    TIppiImage& image(unsigned int handle)
    {
        ImageLookup lookup;
        // The result is dereferenced without a check, so pass only handles that exist. The
        // reference is to the stored image itself, not a copy, which is what lets tests fill a
        // handle's picture.
        return *lookup.Image(handle);
    }

    unsigned int handles[3] = {};
    unsigned int& overlay = handles[0];
    unsigned int& picture = handles[1];
    unsigned int& result = handles[2];
};

TEST_F(Overlay, RefusesMissingHandlesAndPicturesWithoutAlpha)
{
    noise(image(overlay), 10, 10, 255, 1);
    noise(image(picture), 30, 30, 255, 2);
    fill(image(result), 3, 3, {1, 2, 3, 4});
    // Handle 99 was never created; it is tried as the result and then as the overlay.
    EXPECT_EQ(VZRK_PutImageAdjustColors(overlay, 0, 0, picture, 99), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_PutImageAdjustColors(99, 0, 0, picture, result), PORTRIM_ERR_INVALID_ARGUMENT);

    TIppiImage& rgb = image(picture);
    // The reference reaches the stored picture, so the handle now holds RGB without alpha. The two
    // calls below show it refused both as the picture and as the overlay.
    rgb.Mode = timRGB8u;
    ASSERT_TRUE(rgb.AllocNew(30, 30));
    EXPECT_EQ(VZRK_PutImageAdjustColors(overlay, 0, 0, picture, result), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_PutImageAdjustColors(picture, 0, 0, overlay, result), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(pixel(image(result), 1, 1), (Pixel{1, 2, 3, 4}));  // untouched

    // This comes last because the handles cannot be used through image() afterwards. The picture
    // is still RGB, so the changed error code shows that initialisation is checked before the
    // pictures are.
    VZRK_Finalize();
    EXPECT_EQ(VZRK_PutImageAdjustColors(overlay, 0, 0, picture, result), PORTRIM_ERR_NOT_INITIALISED);
}

TEST_F(Overlay, ChangesExactlyTheCoveredRectangle)
{
    // Black stays black whatever the matching, so the pasted area shows exactly.
    fill(image(overlay), 100, 80, {0, 0, 0, 255});
    noise(image(picture), 300, 200, 255, 5);
    ASSERT_EQ(VZRK_PutImageAdjustColors(overlay, 10, 20, picture, result), 0);
    TIppiImage& out = image(result);
    TIppiImage& in = image(picture);
    ASSERT_EQ(out.Mode, timRGBA8u);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            // An overlay of 100 x 80 at 10, 20 ends at column 10 + 99 = 109 and row 20 + 79 = 99.
            const bool covered = x >= 10 && x <= 109 && y >= 20 && y <= 99;
            const Pixel want = covered ? Pixel{0, 0, 0, 255} : pixel(in, x, y);
            ASSERT_EQ(pixel(out, x, y), want) << x << "," << y;
        }
}

TEST_F(Overlay, TransparentOrDistantOverlaysLeaveThePicture)
{
    // Strengthening maps alpha 0 to 0, so an invisible overlay stays invisible although its
    // colours are noise.
    noise(image(overlay), 40, 30, 0, 6);
    noise(image(picture), 100, 90, 255, 7);
    ASSERT_EQ(VZRK_PutImageAdjustColors(overlay, 20, 20, picture, result), 0);
    EXPECT_TRUE(samePixels(image(result), image(picture)));

    image(overlay).Mode = timRGBA8u;
    noise(image(overlay), 40, 30, 255, 6);
    // The first three positions lie just past the right, left and bottom edges. The last two would
    // overflow an int if the overlay's width were added or the position negated. The minimum is
    // written as a subtraction because 2147483648 does not fit an int.
    for (auto xy : {std::array<int, 2>{100, 0}, {-40, 0}, {0, 90}, {2147483647, 5}, {-2147483647 - 1, 5}}) {
        // Resetting the result to a small picture each time keeps a call that does nothing from
        // passing on the previous round's pixels.
        fill(image(result), 2, 2, {0, 0, 0, 0});
        ASSERT_EQ(VZRK_PutImageAdjustColors(overlay, xy[0], xy[1], picture, result), 0);
        EXPECT_TRUE(samePixels(image(result), image(picture))) << xy[0] << "," << xy[1];
    }
}

TEST_F(Overlay, OpaqueOverlayShowsItsMatchedColours)
{
    // Alpha 76 is strengthened to 255, so the pasted area shows the matched colours with nothing
    // of the picture mixed in.
    noise(image(overlay), 40, 30, 76, 8);
    noise(image(picture), 100, 90, 255, 9);
    TIppiImage covered, matched;
    // The corners are inclusive: columns 30 to 69 and rows 25 to 54 make the 40 x 30 pixels under
    // the overlay.
    image(picture).CopyTo(covered, 30, 25, 69, 54);
    ASSERT_TRUE(matched.Assign(image(overlay)));
    // Repeats by hand the matching that the exported call should do against the covered area, to
    // give the expected colours.
    ASSERT_EQ(matched.AdjustLevelsWithAlpha(covered), 0);
    ASSERT_EQ(VZRK_PutImageAdjustColors(overlay, 30, 25, picture, result), 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(pixel(image(result), 30 + x, 25 + y), pixel(matched, x, y));
    EXPECT_EQ(pixel(image(overlay), 0, 0)[3], 76);  // the overlay handle is not changed
}

TEST_F(Overlay, ResultMayBeReusedOrBeTheOverlayOrThePicture)
{
    noise(image(overlay), 40, 30, 150, 10);
    noise(image(picture), 100, 90, 255, 11);
    // Placed at -5, 70, the overlay is cut on the left and at the bottom and covers columns 0 to
    // 34 and rows 70 to 89.
    ASSERT_EQ(VZRK_PutImageAdjustColors(overlay, -5, 70, picture, result), 0);
    TIppiImage expected;
    ASSERT_TRUE(expected.Assign(image(result)));

    // A result that already has the picture's size is rewritten wholly.
    ASSERT_EQ(VZRK_PutImageAdjustColors(overlay, 0, 0, picture, result), 0);
    // The call in between pasted the overlay elsewhere; traces of it would remain if only the
    // newly covered rectangle were written.
    ASSERT_EQ(VZRK_PutImageAdjustColors(overlay, -5, 70, picture, result), 0);
    EXPECT_TRUE(samePixels(image(result), expected));

    unsigned int copy = 0;
    ASSERT_EQ(VZRK_CreateEmptyImage(&copy), 0);
    ASSERT_TRUE(image(copy).Assign(image(picture)));
    // Picture and result are one image here, so the call may not overwrite pixels that it still
    // has to read.
    ASSERT_EQ(VZRK_PutImageAdjustColors(overlay, -5, 70, copy, copy), 0);
    EXPECT_TRUE(samePixels(image(copy), expected));

    ASSERT_TRUE(image(copy).Assign(image(overlay)));
    // Now the overlay is also the result. It is smaller than the picture, so the handle must end
    // up with the picture's size although the overlay's pixels are needed until then.
    ASSERT_EQ(VZRK_PutImageAdjustColors(copy, -5, 70, picture, copy), 0);
    EXPECT_TRUE(samePixels(image(copy), expected));
}

TEST_F(Overlay, DiscardsTheResultsGreyCopy)
{
    noise(image(overlay), 10, 10, 255, 12);
    noise(image(picture), 30, 30, 255, 13);
    ippiImgStruct* entry;
    {
        ImageLookup lookup;
        // The entry pointer is kept after the lookup ends, so that the same entry can be examined
        // once the call has run.
        entry = lookup.Entry(result);
    }
    // Makes sure that a grey copy exists beforehand; otherwise the null check at the end would
    // prove nothing.
    ASSERT_NE(AcquireGrayImage(entry), nullptr);
    ASSERT_EQ(VZRK_PutImageAdjustColors(overlay, 0, 0, picture, result), 0);
    // A grey copy made from the old pixels would no longer match the new result, so it has to be
    // gone.
    EXPECT_EQ(entry->GrayImage, nullptr);
}

#endif

}  // namespace

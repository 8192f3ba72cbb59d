// The picture object: allocation, copies with borders, grey conversion, resize and rotation.
#include <cmath>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "image/TIppiImage.h"

namespace {

// Picture pixel (x from the left, y from the top), channel c.
uint8_t& at(TIppiImage& img, int x, int y, int c = 0)
{
    return img.RowFromTop(y)[x * BytesPerPixel(img.Mode) + c];
}

// A grey picture whose pixel (x, y) is 10 * y + x + 1.
TIppiImage numbered(int w, int h, TIppiImageMode mode = timGray8u)
{
    TIppiImage img(mode);
    img.AllocNew(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < std::min(ChannelCount(mode), 3); ++c) at(img, x, y, c) = uint8_t(10 * y + x + 1);
    return img;
}

TEST(ImageAlloc, RowsCarrySpareSlotsInMultiplesOfFour)
{
    struct Case {
        TIppiImageMode mode;
        int width, step;
    } cases[] = {{timGray8u, 1, 32},  {timGray8u, 5, 36},   {timGray8u, 100, 128}, {timRGB8u, 5, 108},
                 {timRGBA8u, 1, 128}, {timGray32f, 5, 144}, {timRGBA32f, 1, 512}};
    for (const Case& c : cases) {
        TIppiImage img(c.mode);
        ASSERT_TRUE(img.AllocNew(c.width, 3));
        EXPECT_EQ(img.Step, c.step) << "mode " << c.mode << " width " << c.width;
        EXPECT_EQ(img.DataSize, 3 * c.step);
        EXPECT_EQ(img.Size.width, c.width);
        EXPECT_EQ(img.Size.height, 3);
        EXPECT_EQ(static_cast<void*>(img.FData), static_cast<void*>(img.Data));
    }
}

TEST(ImageAlloc, NewRgbaPictureIsBlackAndOpaqueWithZeroSpareBytes)
{
    TIppiImage img(timRGBA8u);
    ASSERT_TRUE(img.AllocNew(3, 2));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(at(img, x, y, 0), 0);
            EXPECT_EQ(at(img, x, y, 3), 255);
        }
        EXPECT_EQ(img.RowFromTop(y)[3 * 4 + 3], 0);  // spare slot
    }
}

TEST(ImageAlloc, OversizedOrNegativeRequestsLeaveAnEmptyPicture)
{
    const int sizes[][2] = {{-1, 10}, {10, -1}, {70000, 70000}, {0x7fffffff, 1}, {1, 0x7fffffff}};
    for (const auto& s : sizes) {
        TIppiImage img(timRGBA8u);
        img.AllocNew(4, 4);
        EXPECT_FALSE(img.AllocNew(s[0], s[1])) << s[0] << " x " << s[1];
        EXPECT_EQ(img.Data, nullptr);
        EXPECT_EQ(img.Width, 0);
        EXPECT_EQ(img.Height, 0);
        EXPECT_EQ(img.DataSize, 0);
    }
    TIppiImage img;
    img.FreeImage();
    img.FreeImage();  // harmless twice, and on an image that never had a buffer
}

TEST(ImageCopy, RectangleReachingAboveAndLeftIsZeroFilled)
{
    TIppiImage src = numbered(4, 4), dst;
    ASSERT_TRUE(src.CopyTo(dst, -2, -2, 1, 1));
    ASSERT_EQ(dst.Width, 4);
    ASSERT_EQ(dst.Height, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const int expected = (x < 2 || y < 2) ? 0 : 10 * (y - 2) + (x - 2) + 1;
            EXPECT_EQ(at(dst, x, y), expected) << x << "," << y;
        }
}

TEST(ImageCopy, RectangleReachingBelowAndRightKeepsUprightOrder)
{
    TIppiImage src = numbered(4, 4), dst;
    ASSERT_TRUE(src.CopyTo(dst, 2, 1, 5, 6));
    ASSERT_EQ(dst.Width, 4);
    ASSERT_EQ(dst.Height, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x) {
            const int sx = 2 + x, sy = 1 + y;
            const int expected = (sx < 4 && sy < 4) ? 10 * sy + sx + 1 : 0;
            EXPECT_EQ(at(dst, x, y), expected) << x << "," << y;
        }
}

TEST(ImageCopy, BorderOfRgbaPictureIsZeroInAlphaToo)
{
    TIppiImage src(timRGBA8u), dst;
    src.AllocNew(2, 2);
    ASSERT_TRUE(src.CopyTo(dst, -1, 0, 1, 1));
    EXPECT_EQ(dst.Mode, timRGBA8u);
    EXPECT_EQ(at(dst, 0, 0, 3), 0);    // outside the picture
    EXPECT_EQ(at(dst, 1, 0, 3), 255);  // copied
}

TEST(ImageCopy, RectanglesWhollyOutsideGiveZeroOfTheRightSize)
{
    const int rects[][4] = {{10, 0, 12, 2},
                            {-5, 0, -3, 2},
                            {0, 10, 2, 12},
                            {0, -6, 2, -4},
                            {-2147483647, -2147483647, -2147483640, -2147483640}};
    for (const auto& r : rects) {
        TIppiImage src = numbered(4, 4), dst;
        ASSERT_TRUE(src.CopyTo(dst, r[0], r[1], r[2], r[3]));
        ASSERT_EQ(dst.Width, r[2] - r[0] + 1);
        for (int y = 0; y < dst.Height; ++y)
            for (int x = 0; x < dst.Width; ++x) EXPECT_EQ(at(dst, x, y), 0);
    }
}

TEST(ImageCopy, ReplicatingCopyRepeatsTheEdge)
{
    TIppiImage src = numbered(3, 3), dst;
    ASSERT_TRUE(src.CopyToReplicateBorder(dst, -1, -1, 3, 3, false));
    EXPECT_EQ(at(dst, 0, 0), at(src, 0, 0));
    EXPECT_EQ(at(dst, 4, 4), at(src, 2, 2));
    EXPECT_EQ(at(dst, 2, 0), at(src, 1, 0));
    // The two-corner form is the zero-filling copy.
    ASSERT_TRUE(src.CopyToReplicateBorder(dst, -1, -1, 3, 3));
    EXPECT_EQ(at(dst, 0, 0), 0);
}

TEST(ImageCopy, SourceAsItsOwnDestinationIsServedFromACopy)
{
    TIppiImage img = numbered(4, 4);
    ASSERT_TRUE(img.CopyTo(img, 1, 1, 2, 2));
    ASSERT_EQ(img.Width, 2);
    EXPECT_EQ(at(img, 0, 0), 12);
    EXPECT_EQ(at(img, 1, 1), 23);
    img.Assign(img);
    EXPECT_EQ(at(img, 1, 1), 23);
    ASSERT_TRUE(img.Resize(img, 2.004));
    EXPECT_EQ(img.Width, 4);
    ASSERT_TRUE(img.Rotate(img, 0.0));
    EXPECT_EQ(img.Width, 4);
}

TEST(ImageConvert, GreyFromRgbAndRgbaAgree)
{
    TIppiImage rgb(timRGB8u), rgba(timRGBA8u);
    rgb.AllocNew(4, 1);
    rgba.AllocNew(4, 1);
    const uint8_t colours[4][3] = {{255, 255, 255}, {255, 0, 0}, {0, 0, 255}, {12, 200, 77}};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c) at(rgb, x, 0, c) = at(rgba, x, 0, c) = colours[x][c];
    at(rgba, 3, 0, 3) = 9;  // alpha is ignored
    TIppiImage g1(timGray8u), g2(timGray8u);
    ASSERT_TRUE(g1.CopyFrom(rgb));
    ASSERT_TRUE(g2.CopyFrom(rgba));
    const int expected[4] = {255, 76, 29, int(std::lround(0.299 * 12 + 0.587 * 200 + 0.114 * 77))};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(at(g1, x, 0), expected[x]);
        EXPECT_EQ(at(g2, x, 0), expected[x]);
    }
    TIppiImage f(timRGB32f);
    ASSERT_TRUE(f.CopyFrom(rgb));
    EXPECT_EQ(f.FData[0], 255.f);
}

TEST(ImageResize, DestinationSizeRoundsDownBelowWholeProducts)
{
    struct Case {
        int w, h;
        double factor;
        int outW, outH;
    } cases[] = {{100, 100, 1.0, 99, 99},  {100, 100, 1.004, 100, 100}, {640, 480, 0.5, 319, 239},
                 {100, 50, 0.999, 99, 49}, {10, 10, 2.3, 23, 23},       {10, 10, 0.5, 4, 4},
                 {7, 3, 0.01, 0, 0}};
    for (const Case& c : cases) {
        TIppiImage src = numbered(c.w, c.h, timRGB8u), dst(timGray8u);
        ASSERT_TRUE(src.Resize(dst, c.factor));
        EXPECT_EQ(dst.Width, c.outW) << c.factor;
        EXPECT_EQ(dst.Height, c.outH) << c.factor;
        EXPECT_EQ(dst.Mode, timRGB8u);
    }
}

TEST(ImageResize, RefusesFactorsWhoseSizeCannotExist)
{
    const double factors[] = {NAN, -1.0, 0.0 - 1e-300, INFINITY, 1e12};
    for (double f : factors) {
        TIppiImage src = numbered(10, 10), dst;
        EXPECT_FALSE(src.Resize(dst, f)) << f;
        EXPECT_EQ(dst.Data, nullptr);
    }
}

TEST(ImageResize, SupersamplingIsTheExactAreaAverage)
{
    // Halving a 4 x 4 picture averages 2 x 2 blocks; the factor is nudged so the
    // destination is 2 x 2.
    TIppiImage src = numbered(4, 4), dst;
    ASSERT_TRUE(src.Resize(dst, 0.5001, 0, kitInterSuper));
    ASSERT_EQ(dst.Width, 2);
    // The mapping starts at the first stored row, the picture's bottom: the lower
    // destination row averages picture rows 2 and 3.
    EXPECT_NEAR(at(dst, 0, 1), (31 + 32 + 21 + 22) / 4.0, 0.6);
    EXPECT_NEAR(at(dst, 1, 1), (33 + 34 + 23 + 24) / 4.0, 0.6);
}

TEST(ImageResize, LanczosKeepsFlatPicturesFlatAndRampsMonotone)
{
    TIppiImage flat(timRGB8u), up;
    flat.AllocNew(9, 7);
    std::memset(flat.Data, 200, size_t(flat.DataSize));
    ASSERT_TRUE(flat.Resize(up, 2.3));
    for (int y = 0; y < up.Height; ++y)
        for (int x = 0; x < up.Width; ++x) ASSERT_EQ(at(up, x, y, 1), 200);

    TIppiImage ramp(timGray8u), big;
    ramp.AllocNew(16, 1);
    for (int x = 0; x < 16; ++x) at(ramp, x, 0) = uint8_t(16 * x);
    ASSERT_TRUE(ramp.Resize(big, 3.0));
    for (int x = 1; x < big.Width; ++x) EXPECT_GE(at(big, x, 0) + 1, at(big, x - 1, 0));
}

// Scaling a grey picture by exactly 1 gives back its pixels, less the last column and the
// top row that the rounded-down size leaves out: the face scan reads the picture itself at
// that scale. Sizes below and above the seven Lanczos taps, every byte value at every
// place, and the extremes side by side.
TEST(ImageResize, ByOneKeepsEveryPixel)
{
    uint32_t seed = 11;
    for (const auto& size : {std::pair<int, int>{2, 2}, {3, 7}, {6, 5}, {7, 8}, {20, 21}, {257, 3}, {227, 170}}) {
        for (int pattern = 0; pattern < 3; ++pattern) {
            TIppiImage src(timGray8u), dst;
            ASSERT_TRUE(src.AllocNew(size.first, size.second));
            for (int i = 0; i < src.DataSize; ++i)
                src.Data[i] = pattern == 0   ? uint8_t((seed = seed * 1664525u + 1013904223u) >> 24)
                              : pattern == 1 ? uint8_t(i % 256)
                                             : uint8_t(i % 2 ? 255 : 0);
            ASSERT_TRUE(src.Resize(dst, 1.0));
            ASSERT_EQ(dst.Width, src.Width - 1);
            ASSERT_EQ(dst.Height, src.Height - 1);
            for (int y = 0; y < dst.Height; ++y)  // stored rows: the top row is the one left out
                ASSERT_EQ(std::memcmp(dst.Data + ptrdiff_t(y) * dst.Step, src.Data + ptrdiff_t(y) * src.Step,
                                      size_t(dst.Width)),
                          0)
                    << size.first << " x " << size.second << ", pattern " << pattern << ", stored row " << y;
        }
    }
}

// Resizing a rectangle where it lies gives the bytes of resizing its copy, as it is and
// turned grey, in every 8-bit layout, down and up, for rectangles at each edge;
// rectangles not inside, and float pictures, are refused.
TEST(ImageResize, RegionInPlaceEqualsItsCopyResized)
{
    struct Rect {
        int x1, y1, x2, y2;
    };
    const Rect inside[] = {{0, 0, 36, 28}, {5, 3, 20, 27}, {10, 0, 36, 13}, {36, 28, 36, 28}, {1, 1, 2, 28}};
    for (TIppiImageMode mode : {timGray8u, timRGB8u, timRGBA8u}) {
        TIppiImage src(mode);
        ASSERT_TRUE(src.AllocNew(37, 29));
        uint32_t seed = 7;
        for (int i = 0; i < src.DataSize; ++i) src.Data[i] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        for (const Rect& r : inside)
            for (double factor : {0.37, 0.5001, 1.0, 1.7, 3.2}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << r.x1 << "," << r.y1 << " - " << r.x2
                                                << "," << r.y2 << " by " << factor);
                for (const bool grey : {false, true}) {
                    TIppiImage copy, want, got;
                    ASSERT_TRUE(src.CopyTo(copy, r.x1, r.y1, r.x2, r.y2));
                    ASSERT_TRUE(grey ? copy.ResizeToGrey(want, factor) : copy.Resize(want, factor));
                    ASSERT_TRUE(grey ? src.ResizeRegionToGrey(got, factor, r.x1, r.y1, r.x2, r.y2)
                                     : src.ResizeRegion(got, factor, r.x1, r.y1, r.x2, r.y2));
                    ASSERT_EQ(got.Mode, want.Mode);
                    ASSERT_EQ(got.Width, want.Width);
                    ASSERT_EQ(got.Height, want.Height);
                    const size_t rowBytes = size_t(want.Width) * size_t(BytesPerPixel(want.Mode));
                    for (int y = 0; y < want.Height; ++y)
                        ASSERT_EQ(std::memcmp(got.RowFromTop(y), want.RowFromTop(y), rowBytes), 0)
                            << "row " << y << (grey ? ", grey" : "");
                }
            }
        TIppiImage dst;
        for (const Rect& r :
             {Rect{-1, 0, 5, 5}, Rect{0, -1, 5, 5}, Rect{0, 0, 37, 5}, Rect{0, 0, 5, 29}, Rect{6, 0, 5, 5}}) {
            EXPECT_FALSE(src.ResizeRegion(dst, 0.5, r.x1, r.y1, r.x2, r.y2)) << r.x1 << "," << r.y1;
            EXPECT_FALSE(src.ResizeRegionToGrey(dst, 0.5, r.x1, r.y1, r.x2, r.y2)) << r.x1 << "," << r.y1;
        }
        EXPECT_FALSE(src.ResizeRegion(src, 0.5, 0, 0, 5, 5));
        EXPECT_FALSE(src.ResizeRegionToGrey(src, 0.5, 0, 0, 5, 5));
    }
    TIppiImage floats(timGray32f), dst;
    ASSERT_TRUE(floats.AllocNew(8, 8));
    EXPECT_FALSE(floats.ResizeRegion(dst, 0.5, 0, 0, 7, 7));
    EXPECT_FALSE(floats.ResizeRegionToGrey(dst, 0.5, 0, 0, 7, 7));
}

TEST(ImageRotate, PositiveAngleTurnsClockwiseAboutTheCentre)
{
    // A 4 x 4 picture turns about column 2, picture row 1.
    TIppiImage img(timGray8u), out;
    img.AllocNew(4, 4);
    at(img, 3, 1) = 255;  // one step right of the centre
    ASSERT_TRUE(img.Rotate(out, 90.0));
    EXPECT_EQ(out.Width, 4);
    EXPECT_EQ(at(out, 2, 2), 255);  // clockwise: right of the centre goes below it
    EXPECT_EQ(at(out, 2, 0), 0);
    EXPECT_EQ(at(out, 2, 1), 0);  // the centre itself was dark
}

TEST(ImageRotate, RotateCenterUsesTopBasedCentreAndSourceMode)
{
    TIppiImage img(timRGBA8u), out(timGray8u);
    img.AllocNew(9, 9);
    at(img, 6, 1, 0) = 255;  // three right of the centre (3, 1)
    ASSERT_TRUE(img.RotateCenter(out, -90.0, 3.0, 1.0));
    EXPECT_EQ(out.Mode, timRGBA8u);
    EXPECT_EQ(at(out, 3, 4, 0), 0);
    // Counterclockwise: right of the centre goes above it, outside the picture; the
    // pixel below the centre comes from the left of it.
    EXPECT_EQ(at(out, 6, 1, 0), 0);
    EXPECT_EQ(at(out, 0, 0, 3), 255);  // uncovered pixels keep alpha 255
}

TEST(ImageRotate, UncoveredPixelsStayZeroAndInteriorIsUntouchedByZeroAngle)
{
    TIppiImage img = numbered(8, 6, timRGB8u), out;
    ASSERT_TRUE(img.Rotate(out, 0.0));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(at(out, x, y), at(img, x, y));
    TIppiImage square = numbered(9, 9, timRGB8u);
    ASSERT_TRUE(square.Rotate(out, 45.0));
    // Corners map more than a pixel outside the picture; the centre stays put.
    EXPECT_EQ(at(out, 0, 0), 0);
    EXPECT_EQ(at(out, 8, 8), 0);
    EXPECT_EQ(at(out, 8, 0), 0);
    EXPECT_EQ(at(out, 4, 4), at(square, 4, 4));
}

}  // namespace

// Copies, crops, rotations and scaling between handles.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "codec_samples.h"
#include "initialised_library.h"
#include "portrim.h"

namespace {

using samples::Bytes;

// Gives each test a 12 x 9 RGBA gradient in source and an empty image in dest. They are made in
// that order, and RotationKeepsSizeAndCopyIsExact counts on dest being the newest handle.
class Geometry : public InitialisedLibrary {
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp returns only from that function. The macro makes
        // this one return too, so no image call runs on a library that did not start.
        ASSERT_NO_FATAL_FAILURE(InitialisedLibrary::SetUp());
        source = make(samples::gradient(12, 9, 4));
        ASSERT_EQ(VZRK_CreateEmptyImage(&dest), 0);
    }

    static unsigned int make(const samples::Pixels& p)
    {
        unsigned int h = 0;
        // The step is width times channels, so the rows lie back to back without padding. EXPECT
        // is used because ASSERT cannot return from a function that gives a value.
        EXPECT_EQ(VZRK_LoadImageFromBuffer(&h, const_cast<uint8_t*>(p.data.data()), p.width, p.height,
                                           p.width * p.channels,
                                           p.channels == 4 ? VZRK_IMAGEMODE_RGBA : VZRK_IMAGEMODE_RGB),
                  0);
        return h;
    }
    static Bytes pixels(unsigned int h, int* width = nullptr, int* height = nullptr)
    {
        int size = 0, w = 0, ht = 0;
        VZRK_GetImageWidth(h, &w);
        VZRK_GetImageHeight(h, &ht);
        if (width) *width = w;
        if (height) *height = ht;
        // Width and height are already handed out here, so a test that needs only the size gets it
        // even when this call fails. The failure itself shows as an empty vector.
        if (VZRK_GetImageBufferSize(h, &size, VZRK_IMAGEMODE_RGBA) != 0) return {};
        // The extra byte gives data() a real address when the image is empty and size is 0; it is
        // dropped again before the return.
        Bytes out(size_t(size) + 1);
        VZRK_SaveImageToBuffer(h, out.data(), VZRK_IMAGEMODE_RGBA);
        out.pop_back();
        return out;
    }
    unsigned int source = 0, dest = 0;
};

TEST_F(Geometry, CopyRectBordersAndSizes)
{
    // Both corners are inclusive: x from -10 to 3 makes 14 columns and y from 0 to 2 makes 3 rows.
    ASSERT_EQ(VZRK_CopyRect(source, -10, 0, 3, 2, dest), 0);
    int width = 0, height = 0;
    const Bytes copy = pixels(dest, &width, &height);
    ASSERT_EQ(width, 14);
    ASSERT_EQ(height, 3);
    const Bytes src = pixels(source);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 14; ++x)
            for (int c = 0; c < 4; ++c) {
                // Columns 0 to 9 lie left of the source and must be zero in all four channels,
                // alpha included. Column 10 is source column 0, and column 13 is source column 3.
                const uint8_t expected = x < 10 ? 0 : src[size_t((y * 12 + x - 10) * 4 + c)];
                ASSERT_EQ(copy[size_t((y * 14 + x) * 4 + c)], expected) << x << "," << y;
            }
    EXPECT_EQ(VZRK_CopyRect(source, 4, 1, 4, 6, dest), 0);
    pixels(dest, &width, &height);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 6);
    // The right edge 3 lies left of the left edge 4, which leaves no columns.
    EXPECT_EQ(VZRK_CopyRect(source, 4, 1, 3, 6, dest), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_CopyRect(source, 0, 0, 2000000000, 2000000000, dest), PORTRIM_ERR_INVALID_ARGUMENT);
    // The width would be 2147483647 + 2147483648 + 1 = 4294967296, which is 0 once cut to 32 bits,
    // so the check has to work in a wider type.
    EXPECT_EQ(VZRK_CopyRect(source, -2147483647 - 1, 0, 2147483647, 0, dest), PORTRIM_ERR_INVALID_ARGUMENT);
    pixels(dest, &width, &height);
    EXPECT_EQ(width, 1);  // a refused copy keeps the destination
}

TEST_F(Geometry, ResizeRatios)
{
    const unsigned int square = make(samples::gradient(100, 100, 3));
    int width = 0, height = 0;
    // A ratio of 1.0 does not keep the size: 100 becomes 99, while 1.004 gives 100.
    ASSERT_EQ(VZRK_ResizeImage(square, 1.0, dest), 0);
    pixels(dest, &width, &height);
    EXPECT_EQ(width, 99);
    ASSERT_EQ(VZRK_ResizeImage(square, 1.004, dest), 0);
    pixels(dest, &width, &height);
    EXPECT_EQ(width, 100);
    unsigned char* data;
    int step;
    VZRK_IMAGEMODE layout;
    ASSERT_EQ(VZRK_GetImageData(dest, &data, &width, &height, &step, &layout), 0);
    EXPECT_EQ(layout, VZRK_IMAGEMODE_RGB);  // the destination takes the source's layout
    // Besides zero, negative and non-finite ratios, 30000.0 is refused as too large: it asks for
    // sides of about 3,000,000.
    for (double ratio : {0.0, -1.0, std::nan(""), 1e300, std::numeric_limits<double>::infinity(), 30000.0})
        EXPECT_EQ(VZRK_ResizeImage(square, ratio, dest), PORTRIM_ERR_INVALID_ARGUMENT) << ratio;
    pixels(dest, &width, &height);
    EXPECT_EQ(width, 100);
}

TEST_F(Geometry, SourceMayBeTheDestination)
{
    using Op = int (*)(unsigned int, unsigned int);
    // Lambdas without captures convert to plain function pointers, so calls with different
    // parameters fit one table.
    const Op ops[] = {
        [](unsigned int s, unsigned int d) { return VZRK_CopyRect(s, -3, 2, 14, 7, d); },
        [](unsigned int s, unsigned int d) { return VZRK_ResizeImage(s, 0.6, d); },
        [](unsigned int s, unsigned int d) { return VZRK_ResizeImage(s, 2.5, d); },
        [](unsigned int s, unsigned int d) { return VZRK_RotateImage(s, 30.0, d); },
        [](unsigned int s, unsigned int d) { return VZRK_RotateImageCenter(s, -15.0, 2.0, 7.5, d); },
        [](unsigned int s, unsigned int d) { return VZRK_CopyImage(s, d); },
    };
    // The same operation goes from a into a separate image and from b onto itself. Writing pixels
    // that are still to be read would make the two results differ.
    for (Op op : ops) {
        const unsigned int a = make(samples::gradient(12, 9, 4)), b = make(samples::gradient(12, 9, 4));
        unsigned int aside = 0;
        ASSERT_EQ(VZRK_CreateEmptyImage(&aside), 0);
        ASSERT_EQ(op(a, aside), 0);
        ASSERT_EQ(op(b, b), 0);
        EXPECT_EQ(pixels(b), pixels(aside));
        // pixels() answers an empty vector on failure, so the comparison above would also hold for
        // two failures.
        EXPECT_FALSE(pixels(b).empty());
    }
}

TEST_F(Geometry, RotationKeepsSizeAndCopyIsExact)
{
    int width = 0, height = 0;
    ASSERT_EQ(VZRK_RotateImage(source, 45.0, dest), 0);
    pixels(dest, &width, &height);
    EXPECT_EQ(width, 12);
    EXPECT_EQ(height, 9);
    // Extreme numbers and NaN must still be answered with 0; the pixels they give are not
    // compared.
    ASSERT_EQ(VZRK_RotateImageCenter(source, 1e308, std::nan(""), 1e308, dest), 0);
    ASSERT_EQ(VZRK_CopyImage(source, dest), 0);
    EXPECT_EQ(pixels(dest), pixels(source));
    // The next handle is expected to be dest + 1, and the assertion on made confirms it before the
    // handle is used.
    const unsigned int empty = dest + 1;
    unsigned int made = 0;
    ASSERT_EQ(VZRK_CreateEmptyImage(&made), 0);
    ASSERT_EQ(made, empty);
    ASSERT_EQ(VZRK_CopyImage(empty, dest), 0);
    pixels(dest, &width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(VZRK_RotateImage(source, 10.0, 999), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_CopyImage(999, dest), PORTRIM_ERR_INVALID_ARGUMENT);
}

// A plain TEST, so the fixture's SetUp does not run. Handles 0 and 1 do not exist either, yet the
// missing initialisation is what gets reported.
TEST(GeometryLifecycle, EveryCallAnswersNotInitialised)
{
    EXPECT_EQ(VZRK_CopyRect(0, 0, 0, 1, 1, 1), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_RotateImageCenter(0, 1.0, 0.0, 0.0, 1), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_RotateImage(0, 1.0, 1), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_ResizeImage(0, 1.0, 1), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_CopyImage(0, 1), PORTRIM_ERR_NOT_INITIALISED);
}

}  // namespace

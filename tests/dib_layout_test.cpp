// Layout of Windows device-independent bitmaps: strides, sizes, depths and channel order.
#include "dib_layout.h"

#include <climits>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "image/TIppiImage.h"

namespace {

// Checks the arithmetic and pixel copying between Windows bitmaps and TIppiImage. Describe turns a
// width, a signed height and a depth into a Geometry, whose stride, row count and byte size then
// drive the buffers and ReadRows; WriteRows goes the other way and takes just a stride. Bitmap
// rows and picture rows are padded independently, so the pixel tests address one by stride and the
// other by Step. Rows keep their stored order in both directions, while blue and red change
// places.
TEST(DibLayout, RowsArePaddedToFourBytes)
{
    struct Case {
        int64_t width;
        int bits;
        size_t stride;
    } cases[] = {
        {640, 24, 1920},
        {1, 24, 4},
        {3, 24, 12},
        {5, 24, 16},
        {1, 1, 4},
        {32, 1, 4},
        {33, 1, 8},
        {9, 4, 8},
        {5, 16, 12},
        {7, 8, 8},
        {1, 32, 4},
        {3, 32, 12},
        // 32-bit rows of the widest bitmap need more than 32 bits of arithmetic.
        {INT32_MAX, 32, size_t(INT32_MAX) * 4},
    };
    for (const Case& c : cases) EXPECT_EQ(dib::Stride(c.width, c.bits), c.stride) << c.width << " x " << c.bits;
}

TEST(DibLayout, StrideRefusesNonsense)
{
    // Zero is the refusal value, for widths below one and for depths outside 1 to 32.
    EXPECT_EQ(dib::Stride(0, 24), 0u);
    EXPECT_EQ(dib::Stride(-5, 24), 0u);
    EXPECT_EQ(dib::Stride(10, 0), 0u);
    EXPECT_EQ(dib::Stride(10, 33), 0u);
}

TEST(DibLayout, DescribeCountsRowsOfEitherOrientation)
{
    dib::Geometry g;
    ASSERT_TRUE(dib::Describe(640, 480, 24, &g));
    EXPECT_EQ(g.rows, 480);
    EXPECT_FALSE(g.topDown);
    EXPECT_EQ(g.bytes, 1920u * 480u);

    // A negative height marks a top-down bitmap. The row count and size stay positive, so callers
    // never handle the sign themselves.
    ASSERT_TRUE(dib::Describe(640, -480, 24, &g));
    EXPECT_EQ(g.rows, 480);
    EXPECT_TRUE(g.topDown);
    EXPECT_EQ(g.bytes, 1920u * 480u);
}

TEST(DibLayout, DescribeSizesLargeBitmapsWithoutOverflow)
{
    // 12 * w * h in int would have wrapped here long ago.
    dib::Geometry g;
    ASSERT_TRUE(dib::Describe(30000, 30000, 32, &g));
    // The size is 3,600,000,000 bytes, above the int limit of 2,147,483,647; the cast makes the
    // expected product 64 bits wide too.
    EXPECT_EQ(g.bytes, uint64_t(120000) * 30000);
}

TEST(DibLayout, DescribeRefusesBitmapsWithoutPixels)
{
    dib::Geometry g;
    EXPECT_FALSE(dib::Describe(0, 10, 24, &g));
    // Only the height may carry a sign, so a negative width is refused.
    EXPECT_FALSE(dib::Describe(-10, 10, 24, &g));
    EXPECT_FALSE(dib::Describe(10, 0, 24, &g));
    // INT32_MIN has no positive counterpart in 32 bits, so its row count cannot be formed by
    // negation.
    EXPECT_FALSE(dib::Describe(10, INT32_MIN, 24, &g));
    for (int bits : {0, 2, 7, 12, 48}) EXPECT_FALSE(dib::Describe(10, 10, bits, &g)) << bits;
}

TEST(DibLayout, DepthFollowsPictureMode)
{
    EXPECT_EQ(dib::BitCountForMode(timGray8u), 8);
    EXPECT_EQ(dib::BitCountForMode(timRGB8u), 24);
    EXPECT_EQ(dib::BitCountForMode(timRGBA8u), 32);
    // Float pictures, and modes that are not known, fall back to 24 bits.
    EXPECT_EQ(dib::BitCountForMode(timRGB32f), 24);
    EXPECT_EQ(dib::BitCountForMode(-1), 24);
}

// A bitmap of w x h pixels whose every byte tells where it is; padding bytes are 0xEE.
std::vector<uint8_t> patternedRows(const dib::Geometry& g)
{
    std::vector<uint8_t> bits(g.bytes, 0xEE);
    // Whole bytes per pixel, so this helper suits depths of 8 and more.
    const int bytes = g.bitCount / 8;
    // Padding is skipped so that it keeps 0xEE. In the largest pattern, 15 bytes by 3 rows, the
    // values run from 1 to 143: rows never overlap, nothing wraps, and no pixel byte looks like
    // padding.
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width * bytes; ++x) bits[size_t(y) * g.stride + x] = uint8_t(y * 50 + x * 3 + 1);
    return bits;
}

TIppiImage pictureOf(const dib::Geometry& g)
{
    TIppiImage picture(timRGB8u);
    EXPECT_TRUE(picture.AllocNew(g.width, g.rows));
    return picture;
}

TEST(DibPixels, TwentyFourBitRowsKeepTheirOrderAndSwapBlueAndRed)
{
    dib::Geometry g;
    ASSERT_TRUE(dib::Describe(5, 3, 24, &g));  // 15 bytes of pixels, one byte of padding
    const std::vector<uint8_t> bits = patternedRows(g);
    TIppiImage picture = pictureOf(g);
    dib::ReadRows(bits.data(), g, picture);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint8_t* dibPixel = &bits[size_t(y) * g.stride + 3 * x];
            const uint8_t* p = picture.Data + y * picture.Step + 3 * x;  // stored row y
            EXPECT_EQ(p[0], dibPixel[2]);
            EXPECT_EQ(p[1], dibPixel[1]);
            EXPECT_EQ(p[2], dibPixel[0]);
        }

    // Filled like the source's padding, so comparing whole buffers also shows whether WriteRows
    // touched the bytes after the pixels.
    std::vector<uint8_t> back(g.bytes, 0xEE);
    dib::WriteRows(picture, back.data(), g.stride);
    EXPECT_EQ(back, bits);  // padding untouched
}

TEST(DibPixels, ThirtyTwoBitPixelsLoseTheirFourthByte)
{
    dib::Geometry g;
    ASSERT_TRUE(dib::Describe(3, 2, 32, &g));
    const std::vector<uint8_t> bits = patternedRows(g);
    TIppiImage picture = pictureOf(g);
    dib::ReadRows(bits.data(), g, picture);
    // The last pixel of the last row: three bytes a pixel in the picture, four in the bitmap, so a
    // wrong pixel step shows most clearly here.
    const uint8_t* last = picture.Data + 1 * picture.Step + 3 * 2;
    const uint8_t* source = &bits[g.stride + 4 * 2];
    EXPECT_EQ(last[0], source[2]);
    EXPECT_EQ(last[1], source[1]);
    EXPECT_EQ(last[2], source[0]);
}

TEST(DibPixels, EightBitIndicesBecomeGreyLevels)
{
    dib::Geometry g;
    ASSERT_TRUE(dib::Describe(6, 2, 8, &g));  // stride 8: two padding bytes a row
    const std::vector<uint8_t> bits = patternedRows(g);
    TIppiImage picture = pictureOf(g);
    dib::ReadRows(bits.data(), g, picture);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) {
            // No colour table is passed, so the index itself serves as the level in all three
            // channels.
            const uint8_t index = bits[size_t(y) * g.stride + x];
            const uint8_t* p = picture.Data + y * picture.Step + 3 * x;
            EXPECT_EQ(p[0], index);
            EXPECT_EQ(p[1], index);
            EXPECT_EQ(p[2], index);
        }
}

TEST(DibPixels, OtherDepthsLeaveThePictureBlack)
{
    for (int bits : {1, 4, 16}) {
        dib::Geometry g;
        ASSERT_TRUE(dib::Describe(20, 20, bits, &g));
        // Non-zero input, so that a byte copied by mistake would show up against black.
        const std::vector<uint8_t> rows(g.bytes, 0xAB);
        TIppiImage picture = pictureOf(g);
        dib::ReadRows(rows.data(), g, picture);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 60; ++x) ASSERT_EQ(picture.Data[y * picture.Step + x], 0) << bits;
    }
}

TEST(DibPixels, ColourAndGreyPicturesWriteTheirOwnDepths)
{
    TIppiImage rgba(timRGBA8u);
    ASSERT_TRUE(rgba.AllocNew(2, 1));
    const uint8_t pixels[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    std::copy(pixels, pixels + 8, rgba.Data);
    std::vector<uint8_t> out(dib::Stride(2, 32));
    dib::WriteRows(rgba, out.data(), out.size());
    // Unlike reading, writing a four-channel picture keeps the fourth byte; only the first and
    // third are exchanged.
    EXPECT_EQ(out, (std::vector<uint8_t>{30, 20, 10, 40, 70, 60, 50, 80}));

    TIppiImage grey(timGray8u);
    ASSERT_TRUE(grey.AllocNew(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) grey.Data[y * grey.Step + x] = uint8_t(10 * y + x);
    // Three grey pixels need a stride of 4, so one byte in each row must stay 0xEE.
    const size_t stride = dib::Stride(3, 8);
    std::vector<uint8_t> rows(stride * 2, 0xEE);
    dib::WriteRows(grey, rows.data(), stride);
    EXPECT_EQ(rows, (std::vector<uint8_t>{0, 1, 2, 0xEE, 10, 11, 12, 0xEE}));
}

TEST(DibPixels, GreyRampMapsEachIndexToItsLevel)
{
    // An entry takes four bytes, so index i starts at 4 * i; the fourth byte is reserved and stays
    // 0.
    uint8_t table[dib::kColourTableBytes];
    dib::FillGreyRamp(table);
    for (int i : {0, 1, 127, 255}) {
        EXPECT_EQ(table[4 * i + 0], i);
        EXPECT_EQ(table[4 * i + 1], i);
        EXPECT_EQ(table[4 * i + 2], i);
        EXPECT_EQ(table[4 * i + 3], 0);
    }
}

}  // namespace

// Channel moves, transposition and flips of the imaging kit.
#include <vector>

#include <gtest/gtest.h>

#include "kit/copy.h"
#include "kit/mirror.h"
#include "kit/pixel_layout.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(KitChannels, GreyWeightsRoundLikeKitGrey)
{
    const float rgb[3] = {0.299f, 0.587f, 0.114f}, bgr[3] = {0.114f, 0.587f, 0.299f};
    for (int v = 0; v < 256 * 7; v += 7) {
        const uint8_t p[4] = {uint8_t(v), uint8_t(v * 3), uint8_t(v * 5), 9};
        const uint8_t swapped[3] = {p[2], p[1], p[0]};
        uint8_t a = 0, b = 0;
        ippiColorToGray_8u_AC4C1R(p, 4, &a, 1, {1, 1}, rgb);
        ippiColorToGray_8u_C3C1R(swapped, 3, &b, 1, {1, 1}, bgr);
        ASSERT_EQ(a, kitGrey(p[0], p[1], p[2]));
        ASSERT_EQ(b, a);
    }
}

TEST(KitChannels, TransposeSwapAndMirror)
{
    // 3 x 2 picture of four-channel pixels numbered by position.
    Bytes src(3 * 2 * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i);
    Bytes t(2 * 3 * 4);
    ASSERT_EQ(ippiTranspose_8u_C4R(src.data(), 12, t.data(), 8, {3, 2}), kitOk);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(t[size_t(y * 8 + x * 4 + c)], src[size_t(x * 12 + y * 4 + c)]);

    Bytes px = {1, 2, 3, 4};
    const int order[4] = {2, 1, 0, 3};
    ippiSwapChannels_8u_C4IR(px.data(), 4, {1, 1}, order);
    EXPECT_EQ(px, (Bytes{3, 2, 1, 4}));

    Bytes rows = {1, 2, 3, 40, 4, 5, 6, 41, 7, 8, 9, 42};  // one row of three AC4 pixels
    ippiMirror_8u_AC4IR(rows.data(), 12, {3, 1}, kitAxsVertical);
    EXPECT_EQ(rows, (Bytes{7, 8, 9, 40, 4, 5, 6, 41, 1, 2, 3, 42}));
    Bytes column = {1, 2, 3};
    ippiMirror_8u_C1IR(column.data(), 1, {1, 3}, kitAxsHorizontal);
    EXPECT_EQ(column, (Bytes{3, 2, 1}));
    EXPECT_EQ(ippiMirror_8u_C1IR(column.data(), 1, {0, 3}, kitAxsHorizontal), kitSizeErr);
}

TEST(KitChannels, NegativeStepsFlipWhileCopying)
{
    const Bytes src = {1, 2, 3, 4, 5, 6};  // two grey rows of three
    Bytes dst(2 * 9);
    const uint8_t* planes[3] = {src.data(), src.data(), src.data()};
    ASSERT_EQ(ippiCopy_8u_P3C3R(planes, 3, dst.data() + 9, -9, {3, 2}), kitOk);
    EXPECT_EQ(dst, (Bytes{4, 4, 4, 5, 5, 5, 6, 6, 6, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
}

}  // namespace

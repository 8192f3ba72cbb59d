// Channel moves, transposition and flips of the imaging kit.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/copy.h"
#include "kit/mirror.h"
#include "kit/pixel_layout.h"
#include "kit/pixel_moves.h"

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

Bytes noise(size_t n, uint32_t seed)
{
    Bytes b(n);
    for (uint8_t& v : b) v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    return b;
}

// Each processor build of the BMP's kernels against plain loops, at every length around
// their four-pixel steps; nothing past the row is read or written.
TEST(KitPixelMoves, EveryBuildMatchesPlainLoops)
{
    constexpr size_t kGuard = 32;
    for (ProcessorBuild build : RunnableBuilds()) {
        SCOPED_TRACE("build " + std::to_string(int(build)));
        const PixelMoves* moves = &PixelMovesIn(build);
        for (int width = 0; width <= 41; ++width)
            for (bool reversed : {false, true}) {
                SCOPED_TRACE(std::to_string(width) + (reversed ? " reversed" : " kept"));
                const size_t n = size_t(width);
                const Bytes three = noise(3 * n + kGuard, 7u + uint32_t(width));
                Bytes four(4 * n + kGuard, 0xEE), wantFour(four);
                for (size_t x = 0; x < n; ++x)
                    for (size_t c = 0; c < 3; ++c) wantFour[4 * x + c] = three[3 * x + (reversed ? 2 - c : c)];
                for (size_t x = 0; x < n; ++x) wantFour[4 * x + 3] = 9;
                moves->expand(three.data(), four.data(), width, reversed, 9);
                ASSERT_EQ(four, wantFour);

                const Bytes quads = noise(4 * n, 11u + uint32_t(width));
                Bytes packed(3 * n + kGuard, 0xEE), wantPacked(packed);
                for (size_t x = 0; x < n; ++x)
                    for (size_t c = 0; c < 3; ++c) wantPacked[3 * x + c] = quads[4 * x + (reversed ? 2 - c : c)];
                moves->pack(quads.data(), packed.data(), width, reversed);
                ASSERT_EQ(packed, wantPacked);
            }
        // Regions around the 4 x 4 blocks, the source read bottom row first.
        const int sizes[][2] = {{1, 1}, {3, 5}, {4, 4}, {5, 8}, {7, 9}, {33, 18}};
        for (const auto& size : sizes) {
            const int w = size[0], h = size[1], srcStep = 4 * w + 8, dstStep = 4 * h + 12;
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
            const Bytes src = noise(size_t(srcStep) * size_t(h), uint32_t(w * 100 + h));
            Bytes dst(size_t(dstStep) * size_t(w), 0xEE), want(dst);
            for (int x = 0; x < w; ++x)
                for (int y = 0; y < h; ++y)
                    for (int c = 0; c < 4; ++c)
                        want[size_t(x * dstStep + 4 * y + c)] = src[size_t((h - 1 - y) * srcStep + 4 * x + c)];
            moves->transpose(src.data() + size_t(h - 1) * size_t(srcStep), -srcStep, dst.data(), dstStep, w, h);
            ASSERT_EQ(dst, want);
        }
    }
}

// The fused kernels of every build against plain loops, for regions around their 4 x 4
// blocks and their whole 16-byte loads and stores, both read bottom row first. Padded
// steps show that nothing between rows is written; the rows that end their buffers, that
// nothing past them is read or written (under the address sanitizer).
TEST(KitPixelMoves, FusedMovesMatchPlainLoops)
{
    const int sizes[][2] = {{1, 1}, {3, 5}, {4, 4}, {4, 6}, {5, 8}, {6, 7}, {7, 9}, {8, 8}, {33, 18}, {64, 16}};
    for (ProcessorBuild build : RunnableBuilds())
        for (const auto& size : sizes)
            for (int pad : {0, 5})
                for (bool reversed : {false, true}) {
                    const int w = size[0], h = size[1];
                    SCOPED_TRACE("build " + std::to_string(int(build)) + ", " + std::to_string(w) + " x " +
                                 std::to_string(h) + " pad " + std::to_string(pad) +
                                 (reversed ? " reversed" : " kept"));
                    auto channel = [&](int c) { return reversed && c < 3 ? 2 - c : c; };

                    const int threeStep = 3 * w + pad, fourStep = 4 * h + pad;
                    const Bytes three = noise(size_t(threeStep) * size_t(h), uint32_t(w * 100 + h));
                    Bytes four(size_t(fourStep) * size_t(w), 0xEE), wantFour(four);
                    for (int x = 0; x < w; ++x)
                        for (int y = 0; y < h; ++y) {
                            uint8_t* q = &wantFour[size_t(x * fourStep + 4 * y)];
                            for (int c = 0; c < 3; ++c)
                                q[c] = three[size_t((h - 1 - y) * threeStep + 3 * x + channel(c))];
                            q[3] = 7;
                        }
                    PixelMovesIn(build).expandTranspose(three.data() + size_t(h - 1) * size_t(threeStep), -threeStep,
                                                        four.data(), fourStep, w, h, reversed, 7);
                    ASSERT_EQ(four, wantFour);

                    const int quadStep = 4 * w + pad, packedStep = 3 * h + pad;
                    const Bytes quads = noise(size_t(quadStep) * size_t(h), uint32_t(w * 300 + h));
                    Bytes packed(size_t(packedStep) * size_t(w), 0xEE), wantPacked(packed);
                    for (int x = 0; x < w; ++x)
                        for (int y = 0; y < h; ++y)
                            for (int c = 0; c < 3; ++c)
                                wantPacked[size_t((w - 1 - x) * packedStep + 3 * y + c)] =
                                    quads[size_t(y * quadStep + 4 * x + channel(c))];
                    PixelMovesIn(build).transposePack(quads.data(), quadStep,
                                                      packed.data() + size_t(w - 1) * size_t(packedStep),
                                                      -packedStep, w, h, reversed);
                    ASSERT_EQ(packed, wantPacked);
                }
}

// The channel moves' fast orders give what any other order gives per pixel.
TEST(KitChannels, SwapsOfEveryOrderAgree)
{
    const int orders[][3] = {{2, 1, 0}, {0, 1, 2}, {1, 0, 2}, {2, 2, 0}};
    const Bytes three = noise(3 * 19 * 2, 5), four = noise(4 * 19 * 2, 6);
    for (const auto& order : orders) {
        Bytes expanded(4 * 19 * 2), packed(3 * 19 * 2);
        ASSERT_EQ(ippiSwapChannels_8u_C3C4R(three.data(), 57, expanded.data() + 76, -76, {19, 2}, order, 200),
                  kitOk);
        ASSERT_EQ(ippiSwapChannels_8u_C4C3R(four.data(), 76, packed.data(), 57, {19, 2}, order), kitOk);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 19; ++x) {
                for (int c = 0; c < 3; ++c) {
                    EXPECT_EQ(expanded[size_t((1 - y) * 76 + 4 * x + c)], three[size_t(y * 57 + 3 * x + order[c])]);
                    EXPECT_EQ(packed[size_t(y * 57 + 3 * x + c)], four[size_t(y * 76 + 4 * x + order[c])]);
                }
                EXPECT_EQ(expanded[size_t((1 - y) * 76 + 4 * x + 3)], 200);
            }
    }
}

}  // namespace

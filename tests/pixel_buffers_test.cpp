// The kept pixel buffers: a reused buffer still comes zero-filled, and what is kept stays
// within its bounds.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "image/TIppiImage.h"
#include "image/pixel_buffers.h"

namespace {

constexpr size_t kMB = size_t(1) << 20;

class PixelBuffers : public ::testing::Test {
protected:
    void SetUp() override { ReleaseCachedPixelBuffers(); }
    void TearDown() override { ReleaseCachedPixelBuffers(); }
};

bool allZero(const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

TEST_F(PixelBuffers, ReusedBufferComesBackZeroFilled)
{
    auto* first = static_cast<unsigned char*>(AllocatePixels(3 * kMB));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(allZero(first, 3 * kMB));
    std::memset(first, 0xAB, 3 * kMB);
    FreePixels(first);
    EXPECT_EQ(CachedPixelBuffers(), 1u);
    // A slightly smaller picture takes the same buffer, dirty as it was left.
    auto* second = static_cast<unsigned char*>(AllocatePixels(3 * kMB - 4096));
    EXPECT_EQ(second, first);
    EXPECT_EQ(CachedPixelBuffers(), 0u);
    EXPECT_TRUE(allZero(second, 3 * kMB - 4096));
    std::memset(second, 0xCD, 3 * kMB - 4096);
    FreePixels(second);
    // So does the next photo of a batch, a little larger.
    auto* third = static_cast<unsigned char*>(AllocatePixels(3 * kMB + 300 * 1024));
    EXPECT_EQ(third, first);
    EXPECT_TRUE(allZero(third, 3 * kMB + 300 * 1024));
    FreePixels(third);
}

TEST_F(PixelBuffers, KeepsOnlyBuffersThatFitWithoutWastingHalf)
{
    void* big = AllocatePixels(8 * kMB);
    FreePixels(big);
    void* quarter = AllocatePixels(2 * kMB);  // would leave three quarters unused
    EXPECT_NE(quarter, big);
    void* larger = AllocatePixels(13 * kMB);  // beyond the quarter added when it was made
    EXPECT_NE(larger, big);
    void* most = AllocatePixels(7 * kMB);
    EXPECT_EQ(most, big);
    for (void* p : {quarter, larger, most}) FreePixels(p);
    // Small buffers are never kept.
    FreePixels(AllocatePixels(kSmallestCachedBuffer - 1));
    EXPECT_EQ(CachedPixelBuffers(), 3u);
}

TEST_F(PixelBuffers, KeptBuffersStayWithinTheirBounds)
{
    std::vector<void*> many;
    for (int i = 0; i < kMaxCachedBuffers + 4; ++i) many.push_back(AllocatePixels(kMB + size_t(i) * 4096));
    for (void* p : many) FreePixels(p);
    EXPECT_EQ(CachedPixelBuffers(), size_t(kMaxCachedBuffers));
    ReleaseCachedPixelBuffers();
    std::vector<void*> huge;
    for (size_t i = 0; i < kMaxCachedBytes / (96 * kMB) + 2; ++i) huge.push_back(AllocatePixels(96 * kMB));
    for (void* p : huge) FreePixels(p);
    size_t bytes = 0;
    CachedPixelBuffers(&bytes);
    EXPECT_LE(bytes, kMaxCachedBytes);
    EXPECT_GT(bytes, kMaxCachedBytes / 2);
}

// Kept buffers that a series of ever larger photos has outgrown do not hold the places:
// a larger buffer takes the place of the smallest.
TEST_F(PixelBuffers, LargerBuffersReplaceOutgrownOnes)
{
    std::vector<void*> small;
    for (int i = 0; i < kMaxCachedBuffers; ++i) small.push_back(AllocatePixels(kMB));
    for (void* p : small) FreePixels(p);
    ASSERT_EQ(CachedPixelBuffers(), size_t(kMaxCachedBuffers));
    for (size_t bytes : {3 * kMB, 5 * kMB, 9 * kMB, 17 * kMB}) {
        FreePixels(AllocatePixels(bytes));
        // The buffer just freed was kept: the same request takes it from the kept ones.
        const size_t kept = CachedPixelBuffers();
        void* again = AllocatePixels(bytes);
        EXPECT_EQ(CachedPixelBuffers(), kept - 1) << bytes;
        FreePixels(again);
    }
    EXPECT_EQ(CachedPixelBuffers(), size_t(kMaxCachedBuffers));
}

// Pictures reallocated through the kept buffers keep their contract: zeros, and 255
// alpha in RGBA pictures.
TEST_F(PixelBuffers, PicturesOnReusedBuffersStartClean)
{
    for (TIppiImageMode mode : {timGray8u, timRGB8u, timRGBA8u, timRGB32f}) {
        TIppiImage first(mode);
        ASSERT_TRUE(first.AllocNew(1200, 900));
        std::memset(first.Data, 0x5A, size_t(first.DataSize));
        first.FreeImage();
        TIppiImage second(mode);
        ASSERT_TRUE(second.AllocNew(1190, 899));
        for (int y = 0; y < second.Height; ++y) {
            const unsigned char* row = second.Data + ptrdiff_t(y) * second.Step;
            for (int x = 0; x < second.Step; ++x) {
                const bool alpha = mode == timRGBA8u && x % 4 == 3 && x < 4 * second.Width;
                ASSERT_EQ(row[x], alpha ? 255 : 0) << "mode " << mode << " at " << x << ", " << y;
            }
        }
    }
}

}  // namespace

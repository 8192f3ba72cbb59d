// Overlays on several threads at once, sharing their inputs and creating handles
// meanwhile. Run under ThreadSanitizer.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/image_table.h"
#include "portrim.h"

namespace {

#if !defined(_WIN32)  // the overlay export exists in the Linux build only

// Runs the same overlay on four threads that share two input images but write to separate results,
// and compares each result with one made beforehand on a single thread. Handles are created and
// freed during the overlays, so lookups meet a changing table.
TIppiImage& imageOf(unsigned int handle)
{
    // The lookup ends with this function while the reference lives on, so a handle must not be
    // freed while its image is in use.
    ImageLookup lookup;
    return *lookup.Image(handle);
}

void paint(unsigned int handle, int w, int h, int seed)
{
    TIppiImage& image = imageOf(handle);
    image.Mode = timRGBA8u;
    ASSERT_TRUE(image.AllocNew(w, h));
    // The pattern differs by position and channel: x = 1, y = 2, c = 3 with seed 3 gives 7 + 26 +
    // 9 = 42.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) image.RowFromTop(y)[4 * x + c] = uint8_t((x * 7 + y * 13 + c * seed) % 256);
}

TEST(OverlayConcurrency, SharedInputsSeparateResults)
{
    static char path[] = "";
    ASSERT_EQ(VZRK_Initialize(path), 0);
    unsigned int overlay, picture, reference;
    ASSERT_EQ(VZRK_CreateEmptyImage(&overlay), 0);
    ASSERT_EQ(VZRK_CreateEmptyImage(&picture), 0);
    ASSERT_EQ(VZRK_CreateEmptyImage(&reference), 0);
    paint(overlay, 24, 30, 3);
    paint(picture, 60, 50, 5);
    ASSERT_EQ(VZRK_PutImageAdjustColors(overlay, 10, 5, picture, reference), 0);

    constexpr int kThreads = 4, kRounds = 5;
    // Atomic because the worker threads increment it concurrently.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            unsigned int result;
            if (VZRK_CreateEmptyImage(&result) != 0) {
                ++failures;
                return;
            }
            for (int i = 0; i < kRounds; ++i) {
                if (VZRK_PutImageAdjustColors(overlay, 10, 5, picture, result) != 0) ++failures;
                unsigned int spare;  // the table changes while overlays run
                if (VZRK_CreateEmptyImage(&spare) == 0) VZRK_FreeImage(spare);
            }
            TIppiImage& mine = imageOf(result);
            TIppiImage& want = imageOf(reference);
            for (int y = 0; y < want.Height; ++y)
                for (int x = 0; x < 4 * want.Width; ++x)
                    if (mine.RowFromTop(y)[x] != want.RowFromTop(y)[x]) {
                        // One difference is enough, so a thread adds at most one failure for its
                        // picture.
                        ++failures;
                        return;
                    }
        });
    // Joining first ensures that no thread still uses a handle when the library is finalised.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(VZRK_Finalize(), 0);
}

#endif

}  // namespace

// Threads taking and returning kept pixel buffers at once never share a buffer.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image/pixel_buffers.h"

TEST(PixelBuffersConcurrency, ThreadsNeverShareABuffer)
{
    constexpr size_t kMB = size_t(1) << 20;
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                // Sizes run from 1 MB to 2 MB in steps of 256 KB: thread 1 starts at 7 % 5 = 2, so
                // 1.5 MB. Threads thus ask for differing but close sizes, which can compete for
                // the same kept buffers.
                const size_t bytes = kMB + size_t((t * 7 + i) % 5) * 256 * 1024;
                auto* p = static_cast<unsigned char*>(AllocatePixels(bytes));
                if (!p) {
                    ++faults;
                    continue;
                }
                // Each thread marks its buffer; another owner would overwrite the mark.
                const unsigned char mark = static_cast<unsigned char>(t + 1);
                // Checked before marking, since a reused buffer must come back zeroed.
                if (p[0] != 0 || p[bytes - 1] != 0) ++faults;
                std::memset(p, mark, bytes);
                // Gives other threads a chance to write between the marking and the check.
                std::this_thread::yield();
                if (p[0] != mark || p[bytes / 2] != mark || p[bytes - 1] != mark) ++faults;
                FreePixels(p);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(faults.load(), 0);
    // Runs after the joins, so no thread can return a buffer between the release and the count.
    ReleaseCachedPixelBuffers();
    EXPECT_EQ(CachedPixelBuffers(), 0u);
}

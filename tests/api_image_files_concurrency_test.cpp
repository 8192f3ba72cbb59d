// Files and buffers on several threads at once: every call keeps its codec state to itself.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codec_samples.h"
#include "portrim.h"
#include "test_support.h"

namespace {

// Four threads each run ten rounds of making a picture from one shared, unchanging buffer, saving
// it as JPEG, PNG and BMP and loading it back, all against one initialised library. Failures are
// counted per thread and checked after the join, before the library is finalised.
TEST(ImageFilesConcurrency, ThreadsLoadAndSaveTheirOwnHandles)
{
    char path[] = "";
    ASSERT_EQ(VZRK_Initialize(path), 0);
    const samples::Pixels picture = samples::gradient(64, 48, 3);
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The thread number in the name keeps the threads from writing each other's files.
            const std::string base = test_support::scratchDir() + "concurrency_" + std::to_string(t);
            for (int round = 0; round < 10; ++round)
                for (const char* ending : {".jpg", ".png", ".bmp"}) {
                    unsigned int made = 0, loaded = 0;
                    std::string name = base + ending;
                    // The chain stops at the first failure, so a file is loaded only after its
                    // save succeeded.
                    if (VZRK_LoadImageFromBuffer(&made, const_cast<uint8_t*>(picture.data.data()), 64, 48, 192,
                                                 VZRK_IMAGEMODE_RGB) != 0 ||
                        VZRK_SaveImageToFile(made, &name[0]) != 0 || VZRK_LoadImageFromFile(&loaded, &name[0]) != 0)
                        ++failures[size_t(t)];
                    int width = 0;
                    VZRK_GetImageWidth(loaded, &width);
                    if (width != 64) ++failures[size_t(t)];
                    VZRK_FreeImage(made);
                    VZRK_FreeImage(loaded);
                }
        });
    for (std::thread& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    VZRK_Finalize();
}

}  // namespace

// The image table and the context table under concurrent use. Run under ThreadSanitizer.
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/image_table.h"
#include "api/params.h"
#include "initialised_library.h"
#include "portrim.h"

namespace {

// TearDown also requires a clean VZRK_Finalize, so each test checks that shutdown still returns 0
// after its threads have worked on the tables.
class Concurrency : public InitialisedLibrary {
protected:
    void TearDown() override { EXPECT_EQ(VZRK_Finalize(), 0); }
};

TEST_F(Concurrency, CreatingFreeingAndLookingUpAtOnce)
{
    constexpr int kThreads = 8, kRounds = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                unsigned int h;
                if (VZRK_CreateEmptyImage(&h) != 0) {
                    ++failures;
                    // h was not set by the failed call, so the round must end here.
                    continue;
                }
                TIppiImage* picture;
                {
                    // The lookup object ends with this block, so the AllocNew below runs after it
                    // is gone.
                    ImageLookup lookup;
                    picture = lookup.Image(h);
                }
                // Only this thread knows h: its picture is this thread's to use.
                if (!picture || !picture->AllocNew(8 + t, 8)) ++failures;
                // Rounds with i = 0, 4, ..., 196 keep their picture, so entries freed and entries
                // kept are mixed while the threads run.
                if ((i & 3) != 0) VZRK_FreeImage(h);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    ImageLookup lookup;
    std::set<TIppiImage*> pictures;
    size_t used = 0;
    for (unsigned int h = 0; h < lookup.Count(); ++h)
        if (TIppiImage* p = lookup.Image(h)) {
            ++used;
            pictures.insert(p);
        }
    // Each thread keeps 50 of its 200 rounds, which makes 400 for the eight threads.
    EXPECT_EQ(used, size_t(kThreads * kRounds / 4));
    EXPECT_EQ(pictures.size(), used);  // no entry handed out twice
}

TEST_F(Concurrency, RacingGreyCopiesLeaveExactlyOne)
{
    unsigned int h;
    ASSERT_EQ(VZRK_CreateEmptyImage(&h), 0);
    ippiImgStruct* entry;
    {
        ImageLookup lookup;
        entry = lookup.Entry(h);
        ASSERT_NE(entry, nullptr);
        entry->Image->AllocNew(64, 48);
    }
    for (int round = 0; round < 20; ++round) {
        // The vector has its full size before the threads start and each thread writes its own
        // element, so the slots need no lock.
        std::vector<TIppiImage*> seen(6, nullptr);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < seen.size(); ++t) threads.emplace_back([&, t] { seen[t] = AcquireGrayImage(entry); });
        for (auto& t : threads) t.join();
        for (TIppiImage* s : seen) EXPECT_EQ(s, seen[0]);
        ASSERT_NE(seen[0], nullptr);
        EXPECT_EQ(seen[0]->Width, 64);
        // Without this the next round would find the grey copy already made, and the threads would
        // no longer race to build it.
        DiscardGrayImage(entry);
    }
}

TEST_F(Concurrency, ReadersRaceContextsBeingFreed)
{
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop) {
            // The reader tries fixed ids without knowing which exist, so it can meet a context
            // before, during or after its life.
            for (int id = 1; id <= 4; ++id) {
                const DetectionParams p = GetDetectionParams(id);
                // A context's own values or the fallbacks, never garbage.
                if (!(p.threshold1 == 2 || p.threshold1 == 4)) ++bad;
                void* field = nullptr;
                VZRK_GetContextUserField(id, &field);
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        int id;
        ASSERT_EQ(VZRK_CreateContext_ID(&id), 0);
        VZRK_SetContextUserField(id, std::malloc(16));
        ASSERT_EQ(VZRK_FreeContext_ID(id), 0);
    }
    // The reader loops until it sees this flag, so it must be set before the join.
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(Concurrency, ProcessWideSettersAndReaders)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) {
                // The threads write qualities 50 to 53 and thresholds 2 or 3, and a reader may see
                // the value of another thread.
                VZRK_SetJpegCompressionQuality(50 + t);
                VZRK_SetFaceDetectionThreshold(2 + t % 2);
                const int q = GetJpegQuality(0);
                EXPECT_TRUE(q >= 50 && q <= 90);
                GetDetectionParams(0);
            }
        });
    for (auto& t : threads) t.join();
    // These settings belong to the process and not to a handle, so later tests would inherit
    // whichever thread wrote last.
    VZRK_SetJpegCompressionQuality(90);
    VZRK_SetFaceDetectionThreshold(3);
}

}  // namespace

// Eye searches on several threads share only the read-only prototype and table.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/lifecycle.h"
#include "api/resources.h"
#include "features/eye_detector.h"

namespace {

TEST(EyeConcurrency, ParallelSearchesAgreeWithASerialOne)
{
    InitResources();
    ASSERT_TRUE(InitEyes());
    TIppiImage picture(timGray8u);
    ASSERT_TRUE(picture.AllocNew(160, 120));
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) picture.RowFromTop(y)[x] = (unsigned char)((x * 7 + y * 13) % 251);
    TFacePosition face{80, 60, 70, 0};
    TPoint expected[40] = {};
    ASSERT_EQ(DetectEyesInRegion(&picture, &face, expected), 0);
    std::vector<std::vector<TPoint>> results(3, std::vector<TPoint>(40));
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&] {
            TFacePosition mine = face;
            for (int i = 0; i < 2; ++i) DetectEyesInRegion(&picture, &mine, r.data());
        });
    for (auto& t : threads) t.join();
    for (auto& r : results)
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(r[i].x, expected[i].x);
            EXPECT_EQ(r[i].y, expected[i].y);
        }
    FinalizeEyes();
}

// The resource table may be built on several threads at once while others look blocks
// up; "EYESVM2", made from "EYESVM" at the first build, must be whole in every thread.
TEST(EyeConcurrency, ResourceTableBuiltOnSeveralThreads)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            char svmName[] = "EYESVM", svm2Name[] = "EYESVM2";
            VZRK_resInit();
            const unsigned char* svm = VZRK_resData(svmName);
            const unsigned char* svm2 = VZRK_resData(svm2Name);
            if (!svm || !svm2 || std::memcmp(svm2 + 36, svm + 36, 4 * 44640) != 0) ++wrong;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

// Feature searches on several threads at once each give what they give alone: every
// search draws from its own generator.
#include <cmath>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "api/lifecycle.h"
#include "features/feature_pipeline.h"

TEST(FeatureConcurrency, SimultaneousSearchesRepeat)
{
    ASSERT_TRUE(CreateFeatureLocator());
    TIppiImage picture(timGray8u);
    ASSERT_TRUE(picture.AllocNew(240, 200));
    // The wave runs from 128 - 90 = 38 to 128 + 90 = 218, so the cast to a byte cannot wrap.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 240; ++x)
            picture.RowFromTop(y)[x] = static_cast<unsigned char>(128 + 90 * std::sin(x * 0.1) * std::cos(y * 0.07));
    TFacePosition face{120, 100, 110, 4};
    TPoint alone[40];
    ASSERT_EQ(DetectFacialFeaturesInRegion(&picture, &face, &alone, nullptr, 0), 0);
    TPoint together[2][40];
    int results[2] = {-1, -1};
    // Both threads read the one picture and face, but each writes to its own row of together and
    // its own result, so the test adds no race of its own.
    std::thread a([&] { results[0] = DetectFacialFeaturesInRegion(&picture, &face, &together[0], nullptr, 0); });
    std::thread b([&] { results[1] = DetectFacialFeaturesInRegion(&picture, &face, &together[1], nullptr, 0); });
    a.join();
    b.join();
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(results[t], 0);
        for (int n = 0; n < 40; ++n) {
            // Equality is exact: the same draws must lead to the same points, with no tolerance.
            EXPECT_EQ(together[t][n].x, alone[n].x);
            EXPECT_EQ(together[t][n].y, alone[n].y);
        }
    }
    DestroyFeatureLocator();
}

// A real face that no training set holds: the located eye centres lie within a tenth of
// the eye distance of the hand-placed ones, and the call repeats exactly.
#include <cmath>

#include <gtest/gtest.h>

#include "api/image_table.h"
#include "fixture_png.h"
#include "portrim.h"
#include "test_support.h"

TEST(FeatureRealFace, EyesOfTheAstronaut)
{
    ASSERT_EQ(VZRK_Initialize(nullptr), 0);
    unsigned int image = 0;
    ASSERT_EQ(VZRK_CreateEmptyImage(&image), 0);
    {
        ImageLookup lookup;
        ASSERT_TRUE(LoadFixturePng("astronaut.png", *lookup.Image(image), timRGB8u));
    }
    const double eyes[4] = {203.2, 100.8, 245.8, 103.4};  // tests/fixtures/eyes.txt
    TPoint points[40];
    float confidences[40];
    ASSERT_EQ(VZRK_DetectFacialFeaturesEx(image, &points, &confidences), 0);
    const double distance = std::hypot(eyes[2] - eyes[0], eyes[3] - eyes[1]);
    EXPECT_LE(std::hypot(points[0].x - eyes[0], points[0].y - eyes[1]), 0.10 * distance);
    EXPECT_LE(std::hypot(points[1].x - eyes[2], points[1].y - eyes[3]), 0.10 * distance);
    TPoint again[40];
    ASSERT_EQ(VZRK_DetectFacialFeatures(image, &again), 0);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(again[i].x, points[i].x);
        EXPECT_EQ(again[i].y, points[i].y);
    }
    VZRK_Finalize();
}

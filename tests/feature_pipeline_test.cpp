/*
 * Checks the path from a picture and a face position to feature points. One group of tests
 * normalises a face and maps points into it and back, using a bright dot as a visible reference.
 * The other runs the whole detection on positions it must refuse and on a face that overhangs a
 * narrow picture. The fixture creates the shared locator before the first test and destroys it
 * after the last.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "api/lifecycle.h"
#include "features/feature_pipeline.h"
#include "features/locator_prototype.h"

namespace {

void blackPicture(TIppiImage& img, int w, int h)
{
    img.Mode = timGray8u;
    ASSERT_TRUE(img.AllocNew(w, h));
}

// Draws a 3 by 3 square, so its brightness centre is exactly x, y. The point must lie at least one
// pixel inside the border.
void dot(TIppiImage& img, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) img.RowFromTop(y + dy)[x + dx] = 255;
}

// The brightness-weighted centre of the picture.
TSPoint brightCentre(const TIppiImage& img)
{
    double sx = 0, sy = 0, s = 0;
    for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x) {
            const double v = img.RowFromTop(y)[x];
            sx += v * x;
            sy += v * y;
            s += v;
        }
    // At least one pixel must be bright, or this divides by zero.
    return TSPoint{float(sx / s), float(sy / s)};
}

class Pipeline : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(CreateFeatureLocator()); }
    static void TearDownTestSuite() { DestroyFeatureLocator(); }
};

}  // namespace

// A point follows the picture through cutting, scaling and levelling, and maps back
// onto itself: the way back turns about the centre the picture was turned about.
TEST_F(Pipeline, PointsFollowTheTurnedPicture)
{
    // No turn, and a turn in each direction, so a wrong sign in either mapping shows.
    for (double angle : {0.0, 12.0, -25.0}) {
        TIppiImage picture;
        blackPicture(picture, 420, 300);
        dot(picture, 250, 120);
        const TFacePosition face{210, 150, 160, angle};
        FaceNormalisation norm;
        ASSERT_TRUE(NormaliseFace(picture, face, &norm));
        EXPECT_LE(norm.Face.Width, 256);
        EXPECT_LE(norm.Face.Height, 256);
        TGrid g;
        g.AddNode(TSPoint{250, 120});
        MapToFace(norm, g);
        const TSPoint seen = brightCentre(norm.Face);
        // The dot's centre is measured from resampled pixels, so up to a pixel is allowed. The way
        // back below is arithmetic only and is held to 0.01.
        EXPECT_NEAR(g.Node(0).x, seen.x, 1.0) << angle;
        EXPECT_NEAR(g.Node(0).y, seen.y, 1.0) << angle;
        MapToPicture(norm, g, picture.Width, picture.Height);
        EXPECT_NEAR(g.Node(0).x, 250, 0.01);
        EXPECT_NEAR(g.Node(0).y, 120, 0.01);
    }
}

TEST_F(Pipeline, LevelFaceIsNotTurned)
{
    TIppiImage picture;
    blackPicture(picture, 300, 300);
    const TFacePosition face{150, 150, 120, 0.0};
    FaceNormalisation norm;
    ASSERT_TRUE(NormaliseFace(picture, face, &norm));
    EXPECT_EQ(norm.EyeAngle, 0.0f);
}

TEST_F(Pipeline, UnusableFacePositionsAreRefused)
{
    TIppiImage picture;
    blackPicture(picture, 200, 100);
    TPoint points[40];
    // Zero, negative and oversized widths, centres far outside the picture, and an angle that is
    // not a number.
    const TFacePosition refused[] = {
        {100, 50, 0, 0},   {100, 50, -30, 0},  {100, 50, 401, 0},           {100, 50, 2000000000, 0},
        {-300, 50, 80, 0}, {100, 1000, 80, 0}, {100, 50, 80, std::nan("")},
    };
    for (TFacePosition face : refused)
        EXPECT_EQ(DetectFacialFeaturesInRegion(&picture, &face, &points, nullptr, 0), -4) << face.Width;
    TFacePosition face{100, 50, 80, 0};
    EXPECT_EQ(DetectFacialFeaturesInRegion(&picture, &face, nullptr, nullptr, 0), -4);
    EXPECT_EQ(DetectFacialFeaturesInRegion(nullptr, &face, &points, nullptr, 0), -4);
}

// Any size goes in the region form, also a face hanging over the edge: the points stay
// inside the picture.
TEST_F(Pipeline, NarrowPictureAndFaceOverTheEdge)
{
    TIppiImage picture;
    blackPicture(picture, 19, 100);
    // The cast wraps values above 255, such as 18 * 13 + 99 = 333 to 77, which only adds texture.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 19; ++x) picture.RowFromTop(y)[x] = static_cast<unsigned char>(x * 13 + y);
    // Centred at x = 5 with width 30, the face runs from -10 to 20, past both sides of the
    // 19-pixel picture.
    TFacePosition face{5, 30, 30, 10};
    TPoint points[40];
    float confidences[40];
    std::memset(confidences, 0, sizeof confidences);
    ASSERT_EQ(DetectFacialFeaturesInRegion(&picture, &face, &points, &confidences, 0), 0);
    for (const TPoint& p : points) {
        EXPECT_GE(p.x, 0);
        EXPECT_LT(p.x, 19);
        EXPECT_GE(p.y, 0);
        EXPECT_LT(p.y, 100);
    }
}

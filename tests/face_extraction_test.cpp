/*
 * Exercises the library's C interface for cutting a face picture out of an image and for finding
 * facial features, checking return codes, results and what the outputs hold after a refusal. The
 * fixture starts the library, creates one image handle and gives it a 400 x 300 picture through
 * the handle table; the tests then pass that handle to the exported functions. Points for
 * extraction are made by hand with Box, so those tests need no detected face.
 */
#include <gtest/gtest.h>

#include "api/image_table.h"
#include "initialised_library.h"
#include "portrim.h"

namespace {

class Extraction : public InitialisedLibrary {
protected:
    void SetUp() override
    {
        // A fatal failure inside a called function ends only that function, so the macro is needed
        // to stop SetUp before it uses a library that did not start.
        ASSERT_NO_FATAL_FAILURE(InitialisedLibrary::SetUp());
        ASSERT_EQ(VZRK_CreateEmptyImage(&image), 0);
        ImageLookup lookup;
        ASSERT_TRUE(lookup.Image(image)->AllocNew(400, 300));
    }

    // Points whose box is w x h pixels at (x, y): every point on the box's corners.
    void Box(int x, int y, int w, int h)
    {
        // i % 2 picks left or right and i / 2 % 2 top or bottom, so points 0 to 3 are the four
        // corners and the pattern repeats ten times over the 40 points.
        for (int i = 0; i < 40; ++i) points[i] = TPoint{x + (i % 2) * w, y + (i / 2 % 2) * h};
    }
    TIppiImage* Picture(unsigned int handle)
    {
        ImageLookup lookup;
        return lookup.Image(handle);
    }

    unsigned int image = 0;
    TPoint points[40];
    TPoint facePoints[40];
};

}  // namespace

// A 134 x 167 box gives a frame 1.5 x 134 = 201 wide (and 1.2 x 167 high): the face
// picture is 100 x 100.
TEST_F(Extraction, SquareFaceOfTheRequestedWidth)
{
    Box(100, 60, 134, 167);
    unsigned int face = 99;
    ASSERT_EQ(VZRK_ExtractFaceImage(image, &points, 100, 100, &face, &facePoints), 0);
    TIppiImage* picture = Picture(face);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width, 100);
    EXPECT_EQ(picture->Height, 100);
    EXPECT_EQ(picture->Mode, timRGB8u);
    int minX = 1000, maxX = -1000;
    for (const TPoint& p : facePoints) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    // The frame runs from x = 66 to 267: (100 - 66) x 100 / 201 and (234 - 66) x 100 / 201.
    EXPECT_EQ(minX, 16);
    // Positions are cut, not rounded: 3400 / 201 = 16.9 gives 16 and 16800 / 201 = 83.6 gives 83.
    EXPECT_EQ(maxX, 83);
    EXPECT_EQ(VZRK_FreeImage(face), 0);
}

TEST_F(Extraction, RefusesWhatHasNoScale)
{
    unsigned int face = 99;
    Box(50, 50, 0, 0);  // every point on one pixel: a frame of no width
    EXPECT_EQ(VZRK_ExtractFaceImage(image, &points, 100, 100, &face, &facePoints), PORTRIM_ERR_INVALID_ARGUMENT);
    Box(50, 50, 80, 100);
    EXPECT_EQ(VZRK_ExtractFaceImage(image, &points, 0, 100, &face, &facePoints), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_ExtractFaceImage(image, &points, -5, 100, &face, &facePoints), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_ExtractFaceImage(image, nullptr, 100, 100, &face, &facePoints), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_ExtractFaceImage(image, &points, 100, 100, nullptr, &facePoints), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_ExtractFaceImage(image + 7, &points, 100, 100, &face, &facePoints), PORTRIM_ERR_INVALID_ARGUMENT);
    // The refusals above must leave the output handle as it was.
    EXPECT_EQ(face, 99u);
    unsigned int next = 0;  // no handle was left behind
    ASSERT_EQ(VZRK_CreateEmptyImage(&next), 0);
    // Handles are given out in sequence, so a number skipped here would mean that a refused call
    // had created an image.
    EXPECT_EQ(next, image + 1);
}

TEST_F(Extraction, RegionFeaturesCheckTheirArguments)
{
    TFacePosition face{200, 150, 100, 0};
    TPoint found[40];
    EXPECT_EQ(VZRK_DetectFacialFeaturesInRegion(image + 3, &face, &found), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_DetectFacialFeaturesInRegion(image, nullptr, &found), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_DetectFacialFeaturesInRegion(image, &face, nullptr), PORTRIM_ERR_INVALID_ARGUMENT);
    TFacePosition huge{200, 150, 5000, 0};
    EXPECT_EQ(VZRK_DetectFacialFeaturesInRegion(image, &huge, &found), PORTRIM_ERR_INVALID_ARGUMENT);
    // The confidences are optional: null for them is accepted, unlike null points.
    EXPECT_EQ(VZRK_DetectFacialFeaturesInRegionEx(image, &face, &found, nullptr), 0);
    VZRK_Finalize();
    EXPECT_EQ(VZRK_DetectFacialFeaturesInRegion(image, &face, &found), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_ExtractFaceImage(image, &points, 100, 100, &image, &facePoints), PORTRIM_ERR_NOT_INITIALISED);
}

TEST_F(Extraction, DetectingFormsReportSizeAndMissingFaces)
{
    TPoint found[40];
    float confidences[40];
    for (float& c : confidences) c = -3;
    {
        ImageLookup lookup;
        ASSERT_TRUE(lookup.Image(image)->AllocNew(19, 100));
    }
    EXPECT_EQ(VZRK_DetectFacialFeatures(image, &found), PORTRIM_ERR_IMAGE_TOO_SMALL);
    TFacePosition face{9, 50, 15, 0};
    EXPECT_EQ(VZRK_DetectFacialFeaturesInRegion(image, &face, &found), 0);  // any size goes here

    unsigned int blank = 0;
    ASSERT_EQ(VZRK_CreateEmptyImage(&blank), 0);
    {
        ImageLookup lookup;
        ASSERT_TRUE(lookup.Image(blank)->AllocNew(200, 160));
    }
    // Filled with 7 so that the zeros expected below prove that the call cleared the points when
    // it found no face.
    for (TPoint& p : found) p = TPoint{7, 7};
    EXPECT_EQ(VZRK_DetectFacialFeaturesEx(blank, &found, &confidences), PORTRIM_ERR_NO_FACE);
    for (const TPoint& p : found) {
        EXPECT_EQ(p.x, 0);
        EXPECT_EQ(p.y, 0);
    }
    EXPECT_EQ(confidences[0], -3);  // left as they were
    EXPECT_EQ(VZRK_DetectFacialFeatures_C(blank, nullptr, 0), PORTRIM_ERR_INVALID_ARGUMENT);
}

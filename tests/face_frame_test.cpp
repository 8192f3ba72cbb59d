// The portrait frame arithmetic on given faces.
#include <cmath>

#include <gtest/gtest.h>

#include "api/face_frame.h"

namespace {

struct FrameCase {
    const char* what;
    TFacePosition face;
    int width, height;
    double scale, shiftX, shiftY;
    FaceFrame expected;
};

// In the centred cases the frame's shorter side is 1.2 times the face width divided by the scale,
// and the other side follows the requested format. Width 200 at scale 1 gives 240 x 320 for 300 x
// 400, so x runs from 500 - 120 to 500 + 120. A shift of 0.1 moves that frame by 0.1 * 240 = 24
// pixels.
TEST(FaceFrame, WorkedFramesInA1000By800Picture)
{
    const TFacePosition centred{500, 400, 200, 0.0};
    const FrameCase cases[] = {
        {"portrait 300x400", centred, 300, 400, 1.0, 0, 0, {380, 240, 620, 560}},
        {"landscape 400x300", centred, 400, 300, 1.0, 0, 0, {340, 280, 660, 520}},
        {"face near the left edge", {60, 400, 200, 0.0}, 300, 400, 1.0, 0, 0, {0, 267, 198, 533}},
        {"scale 2", centred, 300, 400, 2.0, 0, 0, {440, 320, 560, 480}},
        {"scale 0.5", centred, 300, 400, 0.5, 0, 0, {260, 80, 740, 720}},
        {"shift right 0.1", centred, 300, 400, 1.0, 0.1, 0, {404, 240, 644, 560}},
    };
    for (const FrameCase& c : cases) {
        const FaceFrame f = ComputeFaceFrame(c.face, 1000, 800, c.width, c.height, c.scale, c.shiftX, c.shiftY);
        EXPECT_EQ(f.x1, c.expected.x1) << c.what;
        EXPECT_EQ(f.y1, c.expected.y1) << c.what;
        EXPECT_EQ(f.x2, c.expected.x2) << c.what;
        EXPECT_EQ(f.y2, c.expected.y2) << c.what;
    }
}

TEST(FaceFrame, SmallScalesStopGrowingAtThePictureEdge)
{
    const TFacePosition face{500, 400, 200, 0.0};
    // Unlimited, scale 0.01 would ask for a frame 24000 wide. At 3 : 4 the height runs out first,
    // since 800 rows need only 600 of the 1000 columns.
    const FaceFrame f = ComputeFaceFrame(face, 1000, 800, 300, 400, 0.01, 0, 0);
    EXPECT_GE(f.x1, 0);
    EXPECT_GE(f.y1, 0);
    EXPECT_LT(f.x2, 1000);
    EXPECT_LT(f.y2, 800);
    EXPECT_TRUE(f.y1 == 0 || f.y2 == 799);  // the frame meets an edge
}

TEST(FaceFrame, ExtremeInputsStayInsideThePicture)
{
    const TFacePosition faces[] = {{500, 400, 0, 0.0}, {-100000, 900000, 200, 0.0}, {500, 400, 2000000000, 0.0}};
    // Converting 1e300 or NaN to int is undefined in C++, so such values have to be limited while
    // still double.
    const double shifts[] = {0.0, 1e300, -1e300, NAN};
    for (const TFacePosition& face : faces)
        for (double shift : shifts) {
            const FaceFrame f = ComputeFaceFrame(face, 1000, 800, 1, 1000000, 1.0, shift, shift);
            EXPECT_LE(f.x1, f.x2);
            EXPECT_LE(f.y1, f.y2);
            EXPECT_GE(f.x1, 0);
            EXPECT_LT(f.x2, 1000);
        }
}

TEST(EyeFrame, CentreAndWidthFromTheEyes)
{
    struct Case {
        TPoint a, b;
        int cx, cy, width;
    } cases[] = {{{480, 380}, {520, 380}, 500, 380, 96}, {{100, 100}, {130, 140}, 115, 120, 120}};
    for (const Case& c : cases) {
        TFacePosition face{1, 2, 3, 7.5};
        // The centre is the midpoint of the eyes and the width 2.4 times their distance: (30, 40)
        // apart is 50, giving 120. The angle is kept.
        PlaceFaceByEyeCentres(face, c.a, c.b);
        EXPECT_EQ(face.CenterX, c.cx);
        EXPECT_EQ(face.CenterY, c.cy);
        EXPECT_EQ(face.Width, c.width);
        EXPECT_EQ(face.Angle, 7.5);
    }
}

}  // namespace

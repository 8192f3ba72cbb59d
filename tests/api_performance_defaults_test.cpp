// What portrim.h and the README say of the working copy detection searches and of a
// face-crop context before its detection performance is set: context 0 (performance 1)
// and a new context (performance 0) both detect with the default detection parameters,
// those of performance 2, and place the frame without the eyes. A small face shows it:
// only performance 2's parameters find it.
#include <string>

#include <gtest/gtest.h>

#include "initialised_library.h"
#include "portrim.h"
#include "test_support.h"

namespace {

struct Frame {
    int result = 1, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const Frame& o) const
    {
        return result == o.result && x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2;
    }
};

std::ostream& operator<<(std::ostream& out, const Frame& f)
{
    return out << f.result << " (" << f.x1 << ", " << f.y1 << ")-(" << f.x2 << ", " << f.y2 << ")";
}

class PerformanceDefaults : public InitialisedLibrary {
protected:
    // The sample portrait (512 x 512) in the middle of a black canvas of width x height.
    static bool SampleOnCanvas(int width, int height, unsigned int& canvas)
    {
        std::string path = test_support::fixture("astronaut.png");
        unsigned int sample = 0;
        int side = 0;
        bool made = VZRK_LoadImageFromFile(&sample, &path[0]) == 0 && VZRK_GetImageWidth(sample, &side) == 0 &&
                    VZRK_CreateEmptyImage(&canvas) == 0;
        const int left = -(width - side) / 2, top = -(height - side) / 2;
        made = made && VZRK_CopyRect(sample, left, top, left + width - 1, top + height - 1, canvas) == 0;
        VZRK_FreeImage(sample);
        return made;
    }
    // The sample in the middle of a black square 2.75 times its side: its face is about 7%
    // of the picture, found by performance 2's parameters only.
    static Frame SmallFaceFrame(int ctx)
    {
        unsigned int canvas = 0;
        Frame f;
        if (SampleOnCanvas(kSmallFaceCanvas, kSmallFaceCanvas, canvas))
            f.result = ptGetFacePositionInHImageAndFree_C(canvas, 300, 400, &f.x1, &f.y1, &f.x2, &f.y2, ctx);
        return f;
    }
    static constexpr int kSmallFaceCanvas = 512 * 11 / 4;
    static int NewContext()
    {
        int ctx = 0;
        EXPECT_EQ(ptCreateContextID(&ctx), 0);
        return ctx;
    }
};

TEST_F(PerformanceDefaults, UnsetContextsDetectLikeTwoAndFrameWithoutTheEyes)
{
    // Context 0 is untouched in this program: its performance reads 1.
    const Frame processWide = SmallFaceFrame(0);
    ASSERT_EQ(processWide.result, 0) << processWide;

    const int fresh = NewContext();
    EXPECT_EQ(SmallFaceFrame(fresh), processWide);

    // Performance 1's frame (no eyes) with performance 2's detection parameters.
    const int mixed = NewContext();
    ASSERT_EQ(ptSetDetectionPerformance_C(ptDetectionBalanced, mixed), 0);
    ASSERT_EQ(VZRK_SetFaceDetectionParameters_C(true, true, 384, mixed), 0);
    EXPECT_EQ(SmallFaceFrame(mixed), processWide);

    struct Case {
        int performance, result;
        bool sameFrame;
    } const cases[] = {
        {ptDetectionFast, PORTRIM_ERR_NO_FACE, false},
        {ptDetectionBalanced, PORTRIM_ERR_NO_FACE, false},
        {ptDetectionPrecise, 0, false},  // found, and placed by the eyes
    };
    for (const Case& c : cases) {
        const int ctx = NewContext();
        ASSERT_EQ(ptSetDetectionPerformance_C(c.performance, ctx), 0);
        const Frame set = SmallFaceFrame(ctx);
        EXPECT_EQ(set.result, c.result) << "performance " << c.performance;
        EXPECT_EQ(set == processWide, c.sameFrame) << "performance " << c.performance << ": " << set;
        EXPECT_EQ(ptFreeContextID(ctx), 0);
    }

    // The same context, once set to 0, no longer finds the face it found unset.
    ASSERT_EQ(ptSetDetectionPerformance_C(ptDetectionFast, fresh), 0);
    EXPECT_EQ(SmallFaceFrame(fresh).result, PORTRIM_ERR_NO_FACE);
    EXPECT_EQ(ptFreeContextID(fresh), 0);
    EXPECT_EQ(ptFreeContextID(mixed), 0);
}

// The working copy fits R x 2R/3, turned for a picture taller than wide: the longer side,
// not the width, meets R. The small face on a 3:2 canvas is searched at the scale where
// it is found whichever way the canvas stands; scaling the upright one's width to R would
// search it at two thirds of that scale, where the face is missed.
TEST_F(PerformanceDefaults, WorkingCopyFitsTheLongerSideWhicheverWayThePictureStands)
{
    const int ctx = NewContext();
    const int longer = kSmallFaceCanvas * 3 / 2, shorter = kSmallFaceCanvas;
    struct Case {
        int width, height, resizeWidth, result;
    } const cases[] = {
        {longer, shorter, 384, 0},
        {shorter, longer, 384, 0},
        {longer, shorter, 256, PORTRIM_ERR_NO_FACE},  // two thirds of the scale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", R " +
                     std::to_string(c.resizeWidth));
        ASSERT_EQ(VZRK_SetFaceDetectionParameters_C(true, true, c.resizeWidth, ctx), 0);
        unsigned int canvas = 0;
        ASSERT_TRUE(SampleOnCanvas(c.width, c.height, canvas));
        TFacePosition face{};
        EXPECT_EQ(VZRK_DetectFace_C(canvas, &face, ctx), c.result);
        VZRK_FreeImage(canvas);
    }
    EXPECT_EQ(ptFreeContextID(ctx), 0);
}

}  // namespace

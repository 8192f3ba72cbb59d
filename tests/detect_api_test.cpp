// Face detection through the exported functions: result codes, face arrays, parameters
// and real photos.
#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "api/detection.h"
#include "api/image_table.h"
#include "detect/TIppiFaceDetector.h"
#include "fixture_png.h"
#include "initialised_library.h"
#include "portrim.h"
#include "test_support.h"

namespace {

// The portrait's eyes (tests/fixtures/eyes.txt).
constexpr double kLeftEyeX = 203.2, kLeftEyeY = 100.8, kRightEyeX = 245.8, kRightEyeY = 103.4;

class DetectApiTest : public InitialisedLibrary {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(InitialisedLibrary::SetUp());
        ASSERT_TRUE(LoadFixturePng("astronaut.png", photo, timRGB8u));
    }

    // A handle holding a copy of picture.
    static unsigned int Handle(TIppiImage& picture)
    {
        unsigned int handle = 0;
        EXPECT_EQ(VZRK_CreateEmptyImage(&handle), 0);
        ImageLookup lookup;
        EXPECT_TRUE(lookup.Image(handle)->Assign(picture));
        return handle;
    }
    static TIppiImage Noise(int width, int height)
    {
        TIppiImage noise(timRGB8u);
        noise.AllocNew(width, height);
        std::mt19937 rng(5);
        for (int i = 0; i < noise.DataSize; ++i) noise.Data[i] = uint8_t(rng());
        return noise;
    }

    TIppiImage photo{timRGB8u};
};

// Centre within a quarter of the face width of the eyes' midpoint (turned by the given
// angle about the picture's centre), width within 30% of 2.4 eye distances.
void expectThePortraitsFace(const TFacePosition& face, double turn)
{
    const double a = turn * M_PI / 180.0, cx = 256, cy = 256;
    const double mx = (kLeftEyeX + kRightEyeX) / 2 - cx, my = (kLeftEyeY + kRightEyeY) / 2 - cy;
    const double ex = cx + mx * std::cos(a) - my * std::sin(a), ey = cy + mx * std::sin(a) + my * std::cos(a);
    const double width = 2.4 * std::hypot(kRightEyeX - kLeftEyeX, kRightEyeY - kLeftEyeY);
    EXPECT_LT(std::hypot(face.CenterX - ex, face.CenterY - ey), face.Width / 4.0)
        << "centre " << face.CenterX << "," << face.CenterY << " expected " << ex << "," << ey;
    EXPECT_NEAR(face.Width, width, 0.3 * width);
    // The picture turned clockwise needs the opposite turn to stand the face upright. The
    // fine search reports the first of its 1.5-degree steps with the most confirming hits;
    // the cascade confirms this face over about 25 degrees with a flat, noisy top, so the
    // step reported lies up to 5.5 degrees from the turn.
    EXPECT_NEAR(face.Angle, -turn, 6.0);
}

TEST_F(DetectApiTest, FindsThePortraitUprightAndTurned)
{
    for (const double turn : {0.0, 20.0, -20.0}) {
        TIppiImage turned(timRGB8u);
        ASSERT_TRUE(photo.Rotate(turned, turn));
        const unsigned int handle = Handle(turned);
        TFacePosition face{};
        ASSERT_EQ(VZRK_DetectFace(handle, &face), 0) << "turn " << turn;
        expectThePortraitsFace(face, turn);
        int confidence = 0;
        ASSERT_EQ(VZRK_GetDetectedFaceConfidence(&confidence), 0);
        EXPECT_GT(confidence, 0);

        TFacePosition faces[4];
        int count = 0;
        ASSERT_EQ(VZRK_DetectMultipleFaces(handle, &count, faces, sizeof faces), 0);
        ASSERT_GE(count, 1);
        expectThePortraitsFace(faces[0], turn);
        VZRK_FreeImage(handle);
    }
}

TEST_F(DetectApiTest, NoiseHasNoFaceAndRecordsConfidenceZero)
{
    const unsigned int portrait = Handle(photo);
    TFacePosition face{};
    ASSERT_EQ(VZRK_DetectFace(portrait, &face), 0);

    TIppiImage noise = Noise(384, 256);
    const unsigned int handle = Handle(noise);
    face = {1, 2, 3, 4.0};
    EXPECT_EQ(VZRK_DetectFace(handle, &face), PORTRIM_ERR_NO_FACE);
    EXPECT_EQ(face.Width, 0);
    EXPECT_EQ(face.Angle, 0.0);
    int confidence = -1;
    EXPECT_EQ(VZRK_GetDetectedFaceConfidence(&confidence), 0);
    EXPECT_EQ(confidence, 0);
    TFacePosition faces[2];
    int count = 9;
    EXPECT_EQ(VZRK_DetectMultipleFaces(handle, &count, faces, sizeof faces), PORTRIM_ERR_NO_FACE);
    EXPECT_EQ(count, 0);
}

TEST_F(DetectApiTest, CodesInTheirOrder)
{
    TIppiImage narrow = Noise(19, 100), tiny = Noise(20, 20);
    const unsigned int small = Handle(narrow), square = Handle(tiny);
    TFacePosition faces[2];
    TFacePosition* none = nullptr;
    int count = 0, confidence = 0;
    struct Case {
        const char* what;
        int result, expected;
    } cases[] = {
        {"invalid handle", VZRK_DetectMultipleFaces(77, &count, faces, 48), -4},
        {"null count", VZRK_DetectMultipleFaces(small, nullptr, faces, 48), -4},
        {"null faces before a small array", VZRK_DetectMultipleFaces(small, &count, none, 0), -4},
        {"23 bytes", VZRK_DetectMultipleFaces(small, &count, faces, 23), -8},
        {"negative size", VZRK_DetectMultipleFaces(small, &count, faces, -24), -8},
        {"19 pixels wide", VZRK_DetectMultipleFaces(small, &count, faces, 48), -6},
        {"19 pixels wide, one face", VZRK_DetectFace(small, faces), -6},
        {"null face", VZRK_DetectFace(small, none), -4},
        {"invalid handle, one face", VZRK_DetectFace(77, faces), -4},
        {"null confidence", VZRK_GetDetectedFaceConfidence(nullptr), -4},
        {"20 x 20 is scanned enlarged", VZRK_DetectFace_C(square, faces, 0), -7},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    VZRK_Finalize();
    EXPECT_EQ(VZRK_DetectFace(small, faces), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_DetectMultipleFaces(small, &count, faces, 48), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_GetDetectedFaceConfidence(&confidence), PORTRIM_ERR_NOT_INITIALISED);
}

TEST_F(DetectApiTest, FaceArraySizeIsCountedInWholeRecords)
{
    const unsigned int handle = Handle(photo);
    int ctx = 0;  // one pass and one verification angle keep this quick
    ASSERT_EQ(VZRK_CreateContext_ID(&ctx), 0);
    ASSERT_EQ(VZRK_SetFaceDetectionParameters_C(false, false, 384, ctx), 0);
    for (const int bytes : {24, 47}) {
        TFacePosition faces[2];
        faces[1].Width = -1;
        int count = 0;
        EXPECT_EQ(VZRK_DetectMultipleFaces_C(handle, &count, faces, bytes, ctx), 0);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(faces[1].Width, -1) << "nothing written past the array";
    }
    VZRK_FreeContext_ID(ctx);
}

TEST_F(DetectApiTest, ParametersSelectPassesAndTheFineSearch)
{
    TIppiImage turned(timRGB8u);
    photo.Rotate(turned, 12.0);
    const unsigned int handle = Handle(turned);
    int ctx = 0;
    ASSERT_EQ(VZRK_CreateContext_ID(&ctx), 0);
    struct Case {
        bool arbitrary, fine;
    } cases[] = {{true, false}, {false, false}, {false, true}};
    for (const Case& c : cases) {
        ASSERT_EQ(VZRK_SetFaceDetectionParameters_C(c.arbitrary, c.fine, 384, ctx), 0);
        TFacePosition face{};
        ASSERT_EQ(VZRK_DetectFace_C(handle, &face, ctx), 0) << c.arbitrary << c.fine;
        const double steps = face.Angle / (c.fine ? 1.5 : 15.0);
        EXPECT_EQ(steps, std::round(steps)) << face.Angle;
        const double largest = c.arbitrary ? (c.fine ? 25.5 : 15.0) : (c.fine ? 10.5 : 0.0);
        EXPECT_LE(std::fabs(face.Angle), largest);
        if (c.arbitrary && !c.fine) {
            EXPECT_EQ(face.Angle, -15.0) << "the pass turned against the picture's turn";
        }
        if (!c.fine) {
            int confidence = 0;
            VZRK_GetDetectedFaceConfidence(&confidence);
            EXPECT_GT(confidence, 0);
        }
    }
    VZRK_FreeContext_ID(ctx);
}

// Internal widths above 511 scan wider than fixed 4096-byte rows would hold; one too large
// to allocate ends with -4.
TEST_F(DetectApiTest, WideAndImpossibleWorkingSizes)
{
    const unsigned int handle = Handle(photo);
    int ctx = 0;
    ASSERT_EQ(VZRK_CreateContext_ID(&ctx), 0);
    ASSERT_EQ(VZRK_SetFaceDetectionParameters_C(false, false, 700, ctx), 0);
    TFacePosition face{};
    ASSERT_EQ(VZRK_DetectFace_C(handle, &face, ctx), 0);
    expectThePortraitsFace(face, 0.0);
    ASSERT_EQ(VZRK_SetFaceDetectionParameters_C(false, false, 2000000000, ctx), 0);
    EXPECT_EQ(VZRK_DetectFace_C(handle, &face, ctx), PORTRIM_ERR_INVALID_ARGUMENT);
    VZRK_FreeContext_ID(ctx);
}

// Pictures refused because a working picture or buffer would be too large. Each picture
// is small; only its working size is not, so nothing large is ever allocated.
struct Refusal {
    const char* name;
    int width, height;
    TIppiImageMode mode;
    int internalResizeWidth;
    DetectionStatus reason;
};
const Refusal kRefusals[] = {
    {"too wide: a row of the working picture alone is beyond the limit", 400, 20, timGray8u, INT_MAX,
     DetectionStatus::WorkingPictureTooLarge},
    {"too tall: a tall picture at the widest working size", 20, 400, timRGB8u, INT_MAX,
     DetectionStatus::WorkingPictureTooLarge},
    {"too many pixels: about 100000 x 66666", 384, 256, timRGB8u, 100000, DetectionStatus::WorkingPictureTooLarge},
    // 39999 x 39999 grey pixels fit in a picture; eight bytes a pixel for the integrals do not.
    {"working size after scaling: a 20 x 20 picture enlarged 2000 times", 20, 20, timGray8u, 60000,
     DetectionStatus::ScanBuffersTooLarge},
    {"a landscape working picture that fits, its scan does not", 384, 256, timGray8u, 21000,
     DetectionStatus::ScanBuffersTooLarge},
};

TIppiImage blank(int width, int height, TIppiImageMode mode)
{
    TIppiImage picture(mode);
    EXPECT_TRUE(picture.AllocNew(width, height));
    return picture;
}

int contextWithWidth(int internalResizeWidth)
{
    int ctx = 0;
    EXPECT_EQ(VZRK_CreateContext_ID(&ctx), 0);
    EXPECT_EQ(VZRK_SetFaceDetectionParameters_C(true, true, internalResizeWidth, ctx), 0);
    return ctx;
}

// The detector names the reason and writes nothing: the refusal comes before any search.
// A picture that fits is searched, face or no face.
TEST_F(DetectApiTest, DetectorNamesWhyItRefused)
{
    const TIppiFaceDetector detector;
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.name);
        TIppiImage picture = blank(r.width, r.height, r.mode);
        const DetectionParams params{true, true, r.internalResizeWidth, 2, 3};
        int xc = -1, yc = -1, w = -1, confidence = -1;
        double angle = -1.0;
        EXPECT_EQ(detector.DetectFace(picture, nullptr, xc, yc, w, angle, confidence, params), r.reason);
        EXPECT_EQ(xc + yc + w + confidence, -4);
        EXPECT_EQ(angle, -1.0);
        TFacePosition faces[4];
        int count = -1;
        EXPECT_EQ(detector.DetectMultipleFaces(picture, nullptr, count, faces, sizeof faces, params), r.reason);
        EXPECT_EQ(count, 0);
    }
    TIppiImage empty = blank(20, 20, timGray8u);
    for (TIppiImage* picture : {&photo, &empty}) {
        TFacePosition faces[4];
        int count = -1;
        EXPECT_EQ(
            detector.DetectMultipleFaces(*picture, nullptr, count, faces, sizeof faces, {true, true, 384, 2, 3}),
            DetectionStatus::Searched);
        EXPECT_EQ(count > 0, picture == &photo);
    }
}

// Every refusal is -4, as before. The single-face call leaves the face and the recorded
// confidence as they were; the feature call clears its points, as on any detection failure.
TEST_F(DetectApiTest, RefusalsKeepTheirPublicCode)
{
    const unsigned int portrait = Handle(photo);
    TFacePosition face{};
    ASSERT_EQ(VZRK_DetectFace(portrait, &face), 0);
    int recorded = 0;
    ASSERT_EQ(VZRK_GetDetectedFaceConfidence(&recorded), 0);
    ASSERT_GT(recorded, 0);
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.name);
        TIppiImage picture = blank(r.width, r.height, r.mode);
        const unsigned int handle = Handle(picture);
        const int ctx = contextWithWidth(r.internalResizeWidth);
        TFacePosition untouched{7, 8, 9, 1.5};
        EXPECT_EQ(VZRK_DetectFace_C(handle, &untouched, ctx), PORTRIM_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(untouched.CenterX + untouched.CenterY + untouched.Width, 24);
        EXPECT_EQ(untouched.Angle, 1.5);
        int confidence = 0;
        EXPECT_EQ(VZRK_GetDetectedFaceConfidence(&confidence), 0);
        EXPECT_EQ(confidence, recorded);
        TFacePosition faces[4];
        int count = -1;
        EXPECT_EQ(VZRK_DetectMultipleFaces_C(handle, &count, faces, sizeof faces, ctx),
                  PORTRIM_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(DetectFace(&picture, faces, confidence, ctx), PORTRIM_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(DetectMultipleFaces(&picture, &count, faces, sizeof faces, ctx), PORTRIM_ERR_INVALID_ARGUMENT);
        TPoint points[40];
        for (TPoint& p : points) p = {5, 5};
        EXPECT_EQ(VZRK_DetectFacialFeatures_C(handle, &points, ctx), PORTRIM_ERR_INVALID_ARGUMENT);
        for (const TPoint& p : points) EXPECT_EQ(p.x + p.y, 0);
        VZRK_FreeContext_ID(ctx);
        VZRK_FreeImage(handle);
    }
}

// A refusal is a code, not an exception, so the face-crop calls that free their handle on
// every path free it after a refusal too.
TEST_F(DetectApiTest, FaceCropFreesItsHandleAfterARefusal)
{
    TIppiImage picture = blank(384, 256, timRGB8u);
    const unsigned int handle = Handle(picture);
    const int ctx = contextWithWidth(INT_MAX);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    EXPECT_EQ(ptGetFacePositionInHImageAndFree_C(handle, 100, 100, &x1, &y1, &x2, &y2, ctx),
              PORTRIM_ERR_INVALID_ARGUMENT);
    unsigned int next = 99;
    ASSERT_EQ(VZRK_CreateEmptyImage(&next), 0);
    EXPECT_EQ(next, handle) << "the refused call left its handle behind";
    VZRK_FreeContext_ID(ctx);
}

// The checks use the sizes the resizes make: a whole-number product loses one pixel.
TEST(ResizedLength, MatchesTheResize)
{
    struct Case {
        int length;
        double factor;
    } cases[] = {{100, 1.0}, {100, 1.004}, {640, 0.5}, {20, 50.0}, {384, 0.999}, {7, 1e-9}};
    for (const Case& c : cases) {
        TIppiImage picture(timGray8u), resized(timGray8u);
        ASSERT_TRUE(picture.AllocNew(c.length, 3));
        ASSERT_TRUE(picture.Resize(resized, c.factor));
        EXPECT_EQ(ResizedLength(c.length, c.factor), resized.Width) << c.length << " x " << c.factor;
    }
    EXPECT_EQ(ResizedLength(INT_MAX, 2.0), -1);
    EXPECT_EQ(ResizedLength(10, -1.0), -1);
}

}  // namespace

namespace {

// Face boxes reaching past the picture's corner: the crops fill the outside with zeros.
TEST_F(DetectApiTest, FaceCutByThePicturesCorner)
{
    TIppiImage cut(timRGB8u);
    ASSERT_TRUE(photo.CopyTo(cut, 180, 55, 511, 511));  // the face's left side is cut
    const unsigned int handle = Handle(cut);
    TFacePosition face{};
    ASSERT_EQ(VZRK_DetectFace(handle, &face), 0);
    EXPECT_LT(face.CenterX - face.Width, 0) << "the search crop reaches past the left edge";
    TFacePosition faces[8];
    int count = 0;
    EXPECT_EQ(VZRK_DetectMultipleFaces(handle, &count, faces, sizeof faces), 0);
}

}  // namespace

// The raw cascade scan and the merging of its hits.
#include <vector>

#include <gtest/gtest.h>

#include "api/params.h"
#include "detect/TIppiFaceDetector.h"
#include "detect/TMultiFaceDetector.h"
#include "detect/rounding.h"
#include "fixture_png.h"
#include "portrim.h"
#include "test_support.h"

namespace {

// Runs the face detector's steps on one photograph and on hand-made rectangles: choosing scales,
// the raw scan, clustering hits into one face, grouping them into several, and merging the passes
// at different turns. The scan is held against a plain reference scan, and colour pictures against
// their grey copies. Detector and photograph are built once for the suite and shared through
// static pointers, so tests take scaled copies or crops and leave the photograph as it is. The
// tests without the fixture cover rounding and merging, which need neither.
class DetectorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char path[] = "";
        VZRK_Initialize(path);
        detector = new TIppiFaceDetector;
        photo = new TIppiImage(timGray8u);
        ASSERT_TRUE(LoadFixturePng("astronaut.png", *photo, timGray8u));
    }
    static void TearDownTestSuite()
    {
        delete detector;
        delete photo;
        VZRK_Finalize();
    }
    static TIppiImage Scaled(double factor)
    {
        // The result is a separate picture, so the shared photograph keeps its size for the tests
        // that follow.
        TIppiImage out(timGray8u);
        photo->Resize(out, factor);
        return out;
    }
    // Static because SetUpTestSuite runs before a fixture object exists; the definitions after the
    // class give the pointers their storage.
    static TIppiFaceDetector* detector;
    static TIppiImage* photo;
};
TIppiFaceDetector* DetectorTest::detector = nullptr;
TIppiImage* DetectorTest::photo = nullptr;

TEST_F(DetectorTest, ScalesScannedForGivenSizes)
{
    // The last scale is set by the shorter side. For 20 x 20 the sides 20, 16.9 and 14.4 are
    // scanned and 12.2 is not, which gives three scales; a side of exactly 14 gives none. For 384
    // x 256, 256 / 1.18^17 = 15.4 is the eighteenth and last.
    struct Case {
        int width, height;
        float start;
        size_t scales, unpadded;
    } cases[] = {
        {14, 100, 1.0f, 0, 0},    {15, 100, 1.0f, 1, 0}, {20, 20, 1.0f, 3, 0},
        {384, 256, 1.0f, 18, 13}, {80, 80, 0.7f, 9, 1},  {400, 16, 1.0f, 1, 1},
    };
    for (const Case& c : cases) {
        const std::vector<float> scales = detector->ScanScales(c.width, c.height, c.start);
        size_t unpadded = 0;
        // Padding is decided from the width alone, so 400 x 16 counts as unpadded although it is
        // only 16 high.
        for (float s : scales) unpadded += !TIppiFaceDetector::IsPaddedScale(c.width, s);
        EXPECT_EQ(scales.size(), c.scales) << c.width << " x " << c.height;
        EXPECT_EQ(unpadded, c.unpadded) << c.width << " x " << c.height;
        // The 14 x 100 case has no scales, so there is no first element to read.
        if (!scales.empty()) {
            EXPECT_EQ(scales[0], c.start);
        }
        // The comparison is exact: the scales have to come from repeated float division, since
        // dividing the start by a power of 1.18 can round differently.
        for (size_t i = 1; i < scales.size(); ++i) EXPECT_EQ(scales[i], scales[i - 1] / 1.18f);
    }
}

TEST_F(DetectorTest, PicturesTooSmallOrTooLowForAWindowGiveNoHits)
{
    // 14 x 100 has no scale at all. 400 x 16 has one, but it is unpadded and lower than the
    // 20-pixel window. 20 x 20 is scanned with padding and still has to stay without hits.
    for (const auto& size : {std::pair<int, int>{14, 100}, {400, 16}, {20, 20}}) {
        TIppiImage flat(timGray8u);
        ASSERT_TRUE(flat.AllocNew(size.first, size.second));
        // Starts with a rectangle in the list, so an empty result also shows that the scan clears
        // what the caller passed in.
        std::vector<TRectangle> hits{{1, 2, 3, 4}};
        detector->DetectFaceRaw(flat, hits, 1.0f);
        EXPECT_TRUE(hits.empty());
    }
}

// Scales from the largest down; within a scale, column by column from the left and, in a
// column, from the bottom of the picture up.
TEST_F(DetectorTest, HitsComeInScanOrderAndMatchThePlainScan)
{
    const TIppiImage working = Scaled(0.75);
    std::vector<TRectangle> hits, plain;
    detector->DetectFaceRaw(const_cast<TIppiImage&>(working), hits, 1.0f);
    detector->DetectFaceRawReference(const_cast<TIppiImage&>(working), plain, 1.0f);
    // Two empty lists would agree trivially; more than five hits make the comparison and the order
    // check meaningful.
    ASSERT_GT(hits.size(), 5u);
    ASSERT_EQ(hits.size(), plain.size());
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].left, plain[i].left);
        EXPECT_EQ(hits[i].top, plain[i].top);
        EXPECT_EQ(hits[i].right, plain[i].right);
        EXPECT_EQ(hits[i].bottom, plain[i].bottom);
    }
    for (size_t i = 1; i < hits.size(); ++i) {
        const TRectangle &a = hits[i - 1], &b = hits[i];
        // Rounding can make windows of one scale differ by a pixel in width. Neighbouring scales
        // differ by more: a window of 20 pixels at scale 1 becomes 23.6 at the next, so a
        // difference above 1 means a new scale and position says nothing about order.
        if (std::abs(RectWidth(a) - RectWidth(b)) > 1) {
            // Scales run from the largest down, so windows grow in picture pixels.
            EXPECT_LT(RectWidth(a), RectWidth(b));
            continue;
        }
        // Rectangle rows count downwards from the top of the picture, so a smaller bottom lies
        // higher up.
        if (a.left == b.left) {
            EXPECT_GT(a.bottom, b.bottom) << "upwards within a column";
        } else {
            EXPECT_LT(a.left, b.left) << "columns from the left";
        }
    }
}

// A colour picture is searched as its grey copy: the same faces, boxes, angles and
// confidences, also where the search crops reach past the picture's edge.
TEST_F(DetectorTest, ColourPicturesGiveTheFacesOfTheirGreyCopy)
{
    // Three passes and one verification angle; one pass and the fine angle search.
    const DetectionParams settings[] = {{true, false, 256, 2, 3}, {false, true, 256, 2, 3}};
    int found = 0;
    for (const TIppiImageMode mode : {timRGB8u, timRGBA8u}) {
        TIppiImage photoInColour(mode);
        ASSERT_TRUE(LoadFixturePng("astronaut.png", photoInColour, mode));
        TIppiImage cut(mode);
        ASSERT_TRUE(photoInColour.CopyTo(cut, 180, 55, 511, 511));  // the face's left side is cut
        for (TIppiImage* colour : {&photoInColour, &cut}) {
            TIppiImage grey(timGray8u);
            ASSERT_TRUE(grey.CopyFrom(*colour));
            for (const DetectionParams& params : settings) {
                TFacePosition fromColour[16] = {}, fromGrey[16] = {};
                int colourCount = 0, greyCount = 0;
                // The capacity is passed in bytes, not in faces, hence sizeof on the array of 16.
                detector->DetectMultipleFaces(*colour, nullptr, colourCount, fromColour, sizeof fromColour, params);
                detector->DetectMultipleFaces(grey, nullptr, greyCount, fromGrey, sizeof fromGrey, params);
                found += greyCount;
                // Fatal, because the loop below indexes both arrays by the one count.
                ASSERT_EQ(colourCount, greyCount);
                for (int i = 0; i < greyCount; ++i) {
                    EXPECT_EQ(fromColour[i].CenterX, fromGrey[i].CenterX);
                    EXPECT_EQ(fromColour[i].CenterY, fromGrey[i].CenterY);
                    EXPECT_EQ(fromColour[i].Width, fromGrey[i].Width);
                    EXPECT_EQ(fromColour[i].Angle, fromGrey[i].Angle);
                }
                int a[4] = {}, b[4] = {}, confidence[2] = {};
                double angle[2] = {};
                detector->DetectFace(*colour, nullptr, a[0], a[1], a[2], angle[0], confidence[0], params);
                detector->DetectFace(grey, nullptr, b[0], b[1], b[2], angle[1], confidence[1], params);
                // Compared as vectors so that a failure prints all three values together.
                EXPECT_EQ(std::vector<int>(a, a + 3), std::vector<int>(b, b + 3));
                EXPECT_EQ(angle[0], angle[1]);
                EXPECT_EQ(confidence[0], confidence[1]);
            }
        }
    }
    // The factors are two colour modes, two pictures and two settings.
    EXPECT_GE(found, 2 * 2 * 2) << "every picture, mode and setting should find the face";
}

// A small picture is padded: windows partly in the padding give rectangles reaching
// outside the picture.
TEST_F(DetectorTest, PaddedScalesReachOutsideSmallPictures)
{
    TIppiImage face(timGray8u), small(timGray8u);
    photo->CopyTo(face, 170, 55, 275, 160);  // the face fills the crop
    // The factor is taken from the crop's real width, so the small picture comes out 40 pixels
    // wide whatever the crop's bounds give.
    face.Resize(small, 40.0 / face.Width);
    std::vector<TRectangle> hits, plain;
    detector->DetectFaceRaw(small, hits, 1.0f);
    detector->DetectFaceRawReference(small, plain, 1.0f);
    EXPECT_EQ(hits.size(), plain.size());
    bool outside = false;
    for (const TRectangle& r : hits)
        outside |= r.left < 0 || r.top < 0 || r.right > small.Width || r.bottom > small.Height;
    EXPECT_TRUE(outside);
}

// Makes a context holding the two clustering thresholds; the caller frees it with
// VZRK_FreeContext_ID. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
int thresholdContext(int t1, int t2)
{
    int id = 0;
    EXPECT_EQ(VZRK_CreateContext_ID(&id), 0);
    EXPECT_EQ(SetFaceDetectionThreshold(t1, t2, id), 0);
    return id;
}

TEST_F(DetectorTest, ClusterFaceThresholdsTolerancesAndMeans)
{
    // A lone hit satisfies a threshold of 1, so the cases separate the two: hits 31 apart in width
    // fail on t1 = 2, which counts hits of similar width, and hits 10 apart at the corners fail on
    // t2 = 2, which counts near ones. Means are integer divisions: (0 + 9) / 2 gives 4, and -7 / 2
    // gives -3.
    struct Case {
        const char* what;
        int t1, t2;
        std::vector<TRectangle> hits;
        TRectangle mean;
        int count;
    } cases[] = {
        {"a single hit is its own neighbour", 1, 1, {{5, 6, 25, 26}}, {5, 6, 25, 26}, 1},
        {"widths 30 apart are similar", 2, 1, {{0, 0, 40, 40}, {100, 0, 170, 70}}, {50, 0, 105, 55}, 2},
        {"widths 31 apart are not", 2, 1, {{0, 0, 40, 40}, {100, 0, 171, 71}}, {0, 0, 0, 0}, 0},
        {"a corner difference equal to the tolerance is not near",
         1,
         2,
         {{0, 0, 30, 30}, {10, 0, 40, 30}},
         {0, 0, 0, 0},
         0},
        {"one less is near", 1, 2, {{0, 0, 30, 30}, {9, 0, 39, 30}}, {4, 0, 34, 30}, 2},
        {"negative means truncate toward zero", 1, 2, {{-7, -7, 17, 17}, {0, 0, 24, 24}}, {-3, -3, 20, 20}, 2},
        {"no hits", 1, 1, {}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        const int ctx = thresholdContext(c.t1, c.t2);
        // Filled with values that no case expects, so the zeros of a refused cluster prove that
        // the outputs are written even without a face.
        TRectangle mean{9, 9, 9, 9};
        int count = -1;
        detector->ClusterFace(c.hits, mean.left, mean.top, mean.right, mean.bottom, count, GetDetectionParams(ctx));
        EXPECT_EQ(count, c.count) << c.what;
        EXPECT_EQ(mean.left, c.mean.left) << c.what;
        EXPECT_EQ(mean.top, c.mean.top) << c.what;
        EXPECT_EQ(mean.right, c.mean.right) << c.what;
        EXPECT_EQ(mean.bottom, c.mean.bottom) << c.what;
        VZRK_FreeContext_ID(ctx);
    }
}

TEST_F(DetectorTest, ClusterFaceWithAnUnknownContextUsesThresholdsFourAndFive)
{
    const int unknown = 977;
    // Identical hits are similar and near to each other, so only their number decides: four meet
    // the first threshold of 4 but miss the second of 5.
    std::vector<TRectangle> hits(4, TRectangle{10, 10, 40, 40});
    int l, t, r, b, count;
    detector->ClusterFace(hits, l, t, r, b, count, GetDetectionParams(unknown));
    EXPECT_EQ(count, 0);
    hits.push_back({10, 10, 40, 40});
    detector->ClusterFace(hits, l, t, r, b, count, GetDetectionParams(unknown));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(l, 10);
    // The process-wide defaults (2, 3) already accept three.
    hits.resize(3);
    detector->ClusterFace(hits, l, t, r, b, count, GetDetectionParams(0));
    EXPECT_EQ(count, 3);
}

TEST_F(DetectorTest, GroupsJoinTheirFirstMemberAndAverageTruncated)
{
    const TMultiFaceDetector multi(detector);
    // Mean width 30: tolerance 20. The third is near the second but not the first.
    const std::vector<TRectangle> rects = {{0, 0, 30, 30}, {15, 0, 45, 30}, {30, 0, 60, 30}, {-3, 1, 27, 31}};
    std::vector<int> group;
    int lastGroup = -9;
    float tolerance = 0;
    // A rectangle is compared with the first member of a group only. Against the first, the lefts
    // 15 and -3 are within 20 and join group 0, while 30 is not and opens group 1.
    multi.GroupFace(rects, group, lastGroup, tolerance);
    EXPECT_FLOAT_EQ(tolerance, 20.0f);
    // The highest group index, not a count: two groups give 1, and an empty input gives -1.
    EXPECT_EQ(lastGroup, 1);
    EXPECT_EQ(group, (std::vector<int>{0, 0, 1, 0}));
    std::vector<int> l, t, r, b, n;
    multi.SelectFace(rects, group, lastGroup, l, t, r, b, n);
    EXPECT_EQ(n, (std::vector<int>{3, 1}));
    EXPECT_EQ(l[0], 4);  // (0 + 15 - 3) / 3
    EXPECT_EQ(t[0], 0);  // 1 / 3
    EXPECT_EQ(r[1], 60);
    multi.GroupFace({}, group, lastGroup, tolerance);
    EXPECT_EQ(lastGroup, -1);
    EXPECT_EQ(tolerance, 0.0f);
}

}  // namespace

namespace {

TEST(DetectRounding, HalvesGoToEvenOnLinuxAndUpwardInTheWindowsBuild)
{
    // The two rules differ only on halves: rounding up is floor(value + 0.5), so -1.5 goes to -1
    // and 2.5 to 3, while rounding to even gives -2 and 2.
    struct Case {
        double value;
        int even, up;
    } cases[] = {{0.5, 0, 1},    {1.5, 2, 2},    {2.5, 2, 3}, {-0.5, 0, 0},
                 {-1.5, -2, -1}, {-2.5, -2, -2}, {2.4, 2, 2}, {-2.6, -3, -3}};
    for (const Case& c : cases) {
        EXPECT_EQ(RoundNearestWith<false>(c.value), c.even) << c.value;
        EXPECT_EQ(RoundNearestWith<true>(c.value), c.up) << c.value;
    }
    // RoundNearest uses whichever rule kRoundHalfUp selects for this build.
    EXPECT_EQ(RoundNearest(2.5), kRoundHalfUp ? 3 : 2);
}

}  // namespace

namespace {

using Pass = TMultiFaceDetector::PassResult;

TEST(DetectMerge, TurnedPassesReplaceOnlyWhenMoreConfidentAndAppendTheRest)
{
    // With the tolerance of 10 used below, nearA (5 away) matches a, and the candidate with left 9
    // matches both a at 0 and b at 18. It then replaces both, and the two equal entries stay in
    // the list.
    const TRectangle a{0, 0, 40, 40}, nearA{5, 5, 45, 45}, far{200, 0, 240, 40}, b{18, 0, 58, 40};
    struct Case {
        const char* what;
        Pass passes[3];
        bool allTurns;
        std::vector<TRectangle> faces;
        std::vector<int> angleIndex, confidence;
    } cases[] = {
        {"equal confidence keeps the earlier face", {{{a}, {4}}, {{nearA}, {4}}, {}}, true, {a}, {0}, {4}},
        {"more confidence replaces it", {{{a}, {4}}, {}, {{nearA}, {5}}}, true, {nearA}, {2}, {5}},
        {"no match is appended with its pass", {{{a}, {4}}, {{far}, {2}}, {}}, true, {a, far}, {0, 1}, {4, 2}},
        {"one candidate replaces every face it matches",
         {{{a, b}, {1, 1}}, {{{9, 0, 49, 40}}, {3}}, {}},
         true,
         {{9, 0, 49, 40}, {9, 0, 49, 40}},
         {1, 1},
         {3, 3}},
        {"faces appended from pass 1 take part for pass 2", {{}, {{far}, {2}}, {{far}, {6}}}, true, {far}, {2}, {6}},
        {"upright only lists pass 1 alone", {{{a}, {9}}, {{far}, {2}}, {{b}, {7}}}, false, {far}, {1}, {2}},
    };
    for (const Case& c : cases) {
        std::vector<TRectangle> faces;
        std::vector<int> angleIndex, confidence;
        // The passes are merged in order, so a face appended by one pass can be replaced by a
        // later one. Without all turns, only pass 1 is listed and the others are ignored, even at
        // higher confidence.
        TMultiFaceDetector::MergePasses(c.passes, c.allTurns, 10.0f, faces, angleIndex, confidence);
        ASSERT_EQ(faces.size(), c.faces.size()) << c.what;
        for (size_t i = 0; i < faces.size(); ++i) {
            // Left and bottom are enough to tell the rectangles apart, as their lefts are 0, 5, 9,
            // 18 and 200.
            EXPECT_EQ(faces[i].left, c.faces[i].left) << c.what;
            EXPECT_EQ(faces[i].bottom, c.faces[i].bottom) << c.what;
        }
        EXPECT_EQ(angleIndex, c.angleIndex) << c.what;
        EXPECT_EQ(confidence, c.confidence) << c.what;
    }
}

}  // namespace

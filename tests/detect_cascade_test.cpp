// The embedded cascade stream and the detector's loading of it.
#include <cstring>

#include <gtest/gtest.h>

#include "data/class_dat.h"
#include "detect/TIppiFaceDetector.h"

namespace {

// Reads the embedded cascade stream word by word and checks it against known counts, thresholds
// and stage values, then checks the tables that a detector builds from it. A single byte offset
// walks from the 20-byte header through stages, classifiers and rectangles, so its final value
// proves the layout as well as the contents. Words are copied with memcpy, which needs no
// alignment, and are read in the host's byte order.
int32_t intAt(int offset)
{
    int32_t v;
    std::memcpy(&v, class_dat + offset, 4);
    return v;
}

float floatAt(int offset)
{
    float v;
    std::memcpy(&v, class_dat + offset, 4);
    return v;
}

TEST(CascadeStream, HeaderWordsAndLength)
{
    // The length follows from the counts below: 20 header bytes + 22 stages * 8 + 2135 classifiers
    // * 16 + 4630 rectangles * 20 = 126956.
    EXPECT_EQ(kClassDatBytes, 126956);
    EXPECT_EQ(intAt(0), 20);
    EXPECT_EQ(intAt(4), 20);
    EXPECT_EQ(intAt(8), 22);
    EXPECT_EQ(intAt(12), 2135);
    EXPECT_EQ(intAt(16), 4630);
}

// Walks the stream as laid out; its end is reached exactly with the last classifier.
TEST(CascadeStream, StageTableAndStageZero)
{
    const int counts[22] = {3,   16,  21,  39,  33,  44,  50,  51,  56,  71,  80,
                            103, 111, 102, 135, 137, 140, 160, 177, 182, 211, 213};
    const double thresholds[22] = {0.822689,  6.956609,  9.498543,   18.412970, 15.324140, 21.010639,
                                   23.918791, 24.527880, 27.153351,  34.554111, 39.107288, 50.610481,
                                   54.620071, 50.169731, 66.669121,  67.698921, 69.229874, 79.249077,
                                   87.696030, 90.253349, 104.749199, 105.761101};
    struct Rect {
        int x, y, w, h;
        float weight;
    };
    // The weights balance on an even area: in the first classifier 14 * 4 * -1 + 14 * 2 * 2 = 0,
    // in the second -72 + 72 and in the third -135 + 135.
    const Rect stage0Rects[3][2] = {{{3, 7, 14, 4, -1}, {3, 9, 14, 2, 2}},
                                    {{1, 2, 18, 4, -1}, {7, 2, 6, 4, 3}},
                                    {{1, 7, 15, 9, -1}, {1, 10, 15, 3, 3}}};
    const float stage0Values[3][3] = {{0.0040141959f, 0.0337941907f, 0.8378106952f},
                                      {0.0151513396f, 0.1514132023f, 0.7488812208f},
                                      {0.0042109932f, 0.0900492817f, 0.6374819875f}};
    int at = 20, classifiers = 0, rects = 0, twoRect = 0, threeRect = 0;
    for (int s = 0; s < 22; ++s) {
        // Fatal on a mismatch, because the count steers the walk and later offsets would be
        // meaningless.
        ASSERT_EQ(intAt(at), counts[s]) << "stage " << s;
        EXPECT_NEAR(floatAt(at + 4), thresholds[s], 1e-6) << "stage " << s;
        at += 8;
        for (int c = 0; c < counts[s]; ++c, ++classifiers) {
            const int n = intAt(at);
            ASSERT_TRUE(n == 2 || n == 3);
            (n == 2 ? twoRect : threeRect)++;
            for (int r = 0; r < n; ++r) {
                // Rectangle r starts 4 + 20 * r bytes into the classifier, after the count word;
                // its weight is the fifth word, at 20 + 20 * r.
                const int x = intAt(at + 4 + 20 * r), y = intAt(at + 8 + 20 * r);
                const int w = intAt(at + 12 + 20 * r), h = intAt(at + 16 + 20 * r);
                EXPECT_TRUE(x >= 0 && y >= 0 && x + w <= 20 && y + h <= 20);
                if (s == 0) {
                    const Rect& e = stage0Rects[c][r];
                    EXPECT_EQ(x, e.x);
                    EXPECT_EQ(y, e.y);
                    EXPECT_EQ(w, e.w);
                    EXPECT_EQ(h, e.h);
                    EXPECT_EQ(floatAt(at + 20 + 20 * r), e.weight);
                }
            }
            // Moves past the count and the rectangles to the classifier's three floats, which must
            // be read before the last 12 bytes are skipped. A classifier of two rectangles takes 4
            // + 40 + 12 = 56 bytes, one of three takes 76.
            at += 4 + 20 * n;
            rects += n;
            if (s == 0) {
                for (int v = 0; v < 3; ++v) EXPECT_FLOAT_EQ(floatAt(at + 4 * v), stage0Values[c][v]);
            }
            at += 12;
        }
    }
    EXPECT_EQ(at, kClassDatBytes);
    EXPECT_EQ(classifiers, 2135);
    EXPECT_EQ(rects, 4630);
    EXPECT_EQ(twoRect, 1775);
    EXPECT_EQ(threeRect, 360);
}

TEST(CascadeLoading, WeightsScaledThresholdsBiasedRectanglesTurned)
{
    const TIppiFaceDetector detector;
    EXPECT_EQ(detector.StageCount, 22);
    EXPECT_EQ(detector.WindowWidth, 20);
    EXPECT_EQ(detector.ExtentWidth, 20);
    EXPECT_EQ(detector.ExtentHeight, 20);
    // Stage 0 has three classifiers of two rectangles, so stage 1 starts at classifier 3 and
    // rectangle 6.
    EXPECT_EQ(detector.StageFirstClassifier[1], 3);
    EXPECT_EQ(detector.StageFirstRect[1], 6);
    EXPECT_EQ(detector.StageRectCount[0], 6);
    // Offset 24 is the threshold of stage 0, just after its count at 20; loading lowers it by
    // 0.0001.
    EXPECT_FLOAT_EQ(detector.StageThreshold[0], floatAt(24) - 0.0001f);
    // (3, 7, 14, 4, -1): y counted from the window's bottom becomes 20 - 7 - 4.
    EXPECT_EQ(detector.Rects[0].x, 3);
    EXPECT_EQ(detector.Rects[0].y, 9);
    EXPECT_EQ(detector.Rects[0].height, 4);
    EXPECT_EQ(detector.RectWeight[0], -1.0f * (1.0f / 324.0f));
    EXPECT_EQ(detector.RectWeight[1], 2.0f * (1.0f / 324.0f));
    EXPECT_EQ(detector.ClassifierRight[2], 0.6374819875f);
}

}  // namespace

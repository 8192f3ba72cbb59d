// The eye search: crop geometry, the score walk, selection order, and one real face.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/lifecycle.h"
#include "features/eye_detector.h"
#include "test_support.h"

namespace {

// Fills a grey picture from a binary PGM fixture.
bool loadPgm(const std::string& path, TIppiImage& image)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // Takes the single whitespace byte that ends the header; left in place, it would shift the
    // picture by one pixel.
    in.get();
    // Only binary grey files with a maximum of 255 are accepted, which means one byte a pixel. The
    // picture is allocated last, once the header is known to fit.
    if (magic != "P5" || maxValue != 255 || !image.AllocNew(width, height)) return false;
    // Read row by row, because the picture's rows may be padded while the file's are not.
    for (int y = 0; y < height; ++y) in.read(reinterpret_cast<char*>(image.RowFromTop(y)), width);
    // False when the file ended before the last row was filled.
    return bool(in);
}

void fillGrey(TIppiImage& image, int width, int height, unsigned char value)
{
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(image.AllocNew(width, height));
    for (int y = 0; y < height; ++y) std::memset(image.RowFromTop(y), value, width);
}

// The library's tables: the prototype and the embedded table, as initialisation builds them.
class EyeSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitResources();
        ASSERT_TRUE(InitEyes());
        // Keeps a copy of the table as initialisation built it. Tests may overwrite the global
        // table, and TearDown puts this copy back after each one, so the order of tests does not
        // matter.
        std::memcpy(trained, EyeSVMTable, sizeof trained);
    }
    static void TearDownTestSuite() { FinalizeEyes(); }
    void TearDown() override { std::memcpy(EyeSVMTable, trained, sizeof trained); }
    static eyeFeature trained[kEyeTableFloats];
};
eyeFeature EyeSearch::trained[kEyeTableFloats];

TEST_F(EyeSearch, CropOfTheWorkedFace)
{
    TIppiImage picture(timGray8u);
    fillGrey(picture, 400, 400, 0);
    picture.RowFromTop(160)[145] = 255;  // the crop's top-left pixel
    TFacePosition face{200, 200, 100, 0.0};
    // Opposite corners of the expected crop, columns 145 to 255 and rows 160 to 270, so both ends
    // of the mapping are checked.
    TPoint corners[2] = {{145, 160}, {255, 270}};
    float scale = 0;
    int left = 0, top = 0;
    // Works in place: the picture becomes the 128 x 128 crop, and the points move into its
    // coordinates. The far corner lands on 110 * 1.1567568 = 127.2, truncated to 127.
    EXPECT_EQ(CropFaceAdjustFeatures(&picture, face, 128, corners, 2, &scale, &left, &top), 0);
    EXPECT_EQ(left, 145);
    EXPECT_EQ(top, 160);
    EXPECT_EQ(scale, 1.1567568f);
    EXPECT_EQ(picture.Width, 128);
    EXPECT_EQ(picture.Height, 128);
    // Resampling blends the white pixel with its black neighbours, so the level is only required
    // to stay bright.
    EXPECT_GT(picture.RowFromTop(0)[0], 100);
    EXPECT_EQ(corners[0].x, 0);
    EXPECT_EQ(corners[0].y, 0);
    EXPECT_EQ(corners[1].x, 127);
    EXPECT_EQ(corners[1].y, 127);
}

TEST_F(EyeSearch, FlatScoresPickTheFirstPositionAndMapBackThroughTheCrop)
{
    // With every entry 0 all sums tie, so the first position (column 3, row 0) wins in
    // both searches: crop (26, 16) and, mirrored, crop (101, 16).
    std::fill(EyeSVMTable, EyeSVMTable + kEyeTableFloats, 0.f);
    TIppiImage picture(timGray8u);
    fillGrey(picture, 400, 400, 90);
    TFacePosition face{200, 200, 100, 0.0};
    // The array has room for 40 points, but the search fills just the two eyes; the -7 marks show
    // that the rest is untouched.
    std::vector<TPoint> points(40, TPoint{-7, -7});
    ASSERT_EQ(DetectEyesInRegion(&picture, &face, points.data()), 0);
    EXPECT_EQ(points[0].x, int(26 / 1.1567568f + 145.f));  // 167
    // Row 16 of the crop maps back to 16 / 1.1567568 + 160 = 173.8, truncated to 173. The mirrored
    // search finds column 127 - 26 = 101.
    EXPECT_EQ(points[0].y, 173);
    EXPECT_EQ(points[1].x, int(101 / 1.1567568f + 145.f));  // 232
    EXPECT_EQ(points[1].y, 173);
    for (int i = 2; i < 40; ++i) EXPECT_EQ(points[i].x, -7);
    // The window's corners map to picture columns 164 and 191, rows 173 and 200.
    EXPECT_EQ(int(23 / 1.1567568f + 145.f), 164);
    EXPECT_EQ(int(54 / 1.1567568f + 145.f), 191);
    EXPECT_EQ(int(47 / 1.1567568f + 160.f), 200);
}

TEST_F(EyeSearch, SelectionPrefersTheSmallerColumnThenRow)
{
    // Scores lie row by row, 32 to a row, and the lowest sum over three neighbouring columns wins.
    // All three marks give a best sum of 1, so column 9 beats 19, and row 2 then beats row 5.
    std::vector<float> scores(1024, 1.f);
    scores[9 * 32 + 20] = -1.f;  // sums -1 + 1 + 1 at columns 19, 20, 21
    scores[5 * 32 + 10] = -1.f;  // the same sums at columns 9, 10, 11
    scores[2 * 32 + 10] = -1.f;
    int x = -1, y = -1;
    ASSERT_TRUE(SelectEyePosition(scores.data(), &x, &y));
    EXPECT_EQ(x, 9);
    EXPECT_EQ(y, 2);
    // Scores this large are not accepted as a minimum: the call fails and sets the position to 0,
    // 0 in place of the -1 or earlier result.
    std::fill(scores.begin(), scores.end(), 1e10f);
    EXPECT_FALSE(SelectEyePosition(scores.data(), &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

TEST_F(EyeSearch, LevelsAndPositionBins)
{
    EXPECT_EQ(EyeLevel(0.f), 0);
    EXPECT_EQ(EyeLevel(0.08f), 0);
    // Twelve equal levels: 0.5 * 12 = 6 and 0.08 * 12 = 0.96 gives 0. An input of 1 would give 12
    // and is held at 11.
    EXPECT_EQ(EyeLevel(0.5f), 6);
    EXPECT_EQ(EyeLevel(0.999f), 11);
    EXPECT_EQ(EyeLevel(1.f), 11);
    int labels[1024] = {};
    // The last two indices visited are the column bin and the row bin. The labels and the two
    // callbacks can therefore return 0 throughout, as the earlier features are not looked at.
    auto bins = [&](int x, int y) {
        std::vector<int> visited;
        ForEachEyeFeature(
            32, 32, labels, labels, labels, [](int, int, int, int) { return 0; },
            [](int, int, int, int) { return 0; }, x, y, [&](int index) { visited.push_back(index); });
        return std::make_pair(visited[visited.size() - 2] - kEyeColumnBinOffset, visited.back() - kEyeRowBinOffset);
    };
    // Bins are 11 positions wide, so the 32 positions split into 0 to 10, 11 to 21 and a shorter
    // 22 to 31.
    const int edges[][2] = {{0, 0}, {10, 0}, {11, 1}, {21, 1}, {22, 2}, {31, 2}};
    for (auto [v, bin] : edges) {
        EXPECT_EQ(bins(v, 15).first, bin) << v;
        EXPECT_EQ(bins(15, v).second, bin) << v;
    }
}

TEST_F(EyeSearch, ScorePlaneMatchesThePerPositionScore)
{
    TIppiImage crop(timGray8u);
    ASSERT_TRUE(loadPgm(test_support::fixture("astronaut_face.pgm"), crop));
    TFacePosition face{100, 100, 98, 0.0};
    // The point list and the three outputs are optional; only the crop itself is needed here.
    CropFaceAdjustFeatures(&crop, face, 128, nullptr, 0, nullptr, nullptr, nullptr);
    TEyeWindow window;
    PrepareEyeWindow(&crop, false, *EyeHMaxPrototype, window);
    float scores[1024];
    ScoreEyeWindow(window, EyeSVMTable, scores);
    for (int x : {2, 3, 15, 29})
        for (int y : {0, 7, 31})
            EXPECT_EQ(scores[y * 32 + x], eyeCalcValue(32, 32, window.Features.get(), window.Full, window.Half,
                                                       window.Quarter, x, y, EyeSVMTable));
}

TEST_F(EyeSearch, RealFaceEyesWithinATenthOfTheirDistance)
{
    TIppiImage picture(timGray8u);
    ASSERT_TRUE(loadPgm(test_support::fixture("astronaut_face.pgm"), picture));
    const float lx = 79.2f, ly = 80.8f, rx = 121.8f, ry = 83.4f;  // marked by hand
    const float d = std::hypot(rx - lx, ry - ly);
    // Where a detector puts such a face: 2.3 eye distances wide, centred a little below the eyes.
    const int width = int(std::lround(2.3f * d));
    TFacePosition face{int(std::lround((lx + rx) / 2)), int(std::lround((ly + ry) / 2 + 0.13f * width)), width, 0};
    TPoint points[40] = {};
    ASSERT_EQ(DetectEyesInRegion(&picture, &face, points), 0);
    EXPECT_LE(std::hypot(points[0].x - lx, points[0].y - ly), 0.1f * d) << points[0].x << "," << points[0].y;
    EXPECT_LE(std::hypot(points[1].x - rx, points[1].y - ry), 0.1f * d) << points[1].x << "," << points[1].y;
    // The tilt is not used.
    TPoint turned[40] = {};
    face.Angle = 25;
    DetectEyesInRegion(&picture, &face, turned);
    // Both arrays start zeroed, so the comparison can cover all 40 entries, including those the
    // search does not write.
    EXPECT_EQ(std::memcmp(points, turned, sizeof points), 0);
}

TEST_F(EyeSearch, FacesAtTheEdgeGivePointsInsideAndBadPositionsAreRefused)
{
    TIppiImage picture(timGray8u);
    fillGrey(picture, 60, 50, 128);
    TPoint points[40];
    // The centre may lie on the border or even outside, as long as the face still reaches the
    // picture; the points found must fall within 60 x 50 all the same.
    const TFacePosition inside[] = {{0, 0, 40, 0}, {59, 49, 40, 0}, {-30, 20, 40, 0}, {30, 80, 100, 0}};
    for (TFacePosition face : inside) {
        ASSERT_EQ(DetectEyesInRegion(&picture, &face, points), 0);
        for (int i = 0; i < 2; ++i) {
            EXPECT_GE(points[i].x, 0);
            EXPECT_LT(points[i].x, 60);
            EXPECT_GE(points[i].y, 0);
            EXPECT_LT(points[i].y, 50);
        }
    }
    // Widths that are zero, negative or far larger than the picture, and centres too far away. The
    // extreme values would overflow int if sums or differences were formed before the range
    // checks.
    const TFacePosition refused[] = {{30, 25, 0, 0},
                                     {30, 25, -10, 0},
                                     {30, 25, 121, 0},
                                     {30, 25, 2000000000, 0},
                                     {-41, 25, 40, 0},
                                     {30, 90, 40, 0},
                                     {-2147483647, -2147483647, 40, 0}};
    for (TFacePosition face : refused) EXPECT_EQ(DetectEyesInRegion(&picture, &face, points), -4) << face.Width;
    // Never allocated, so it has no pixels to search.
    TIppiImage empty(timGray8u);
    TFacePosition face{0, 0, 10, 0};
    EXPECT_EQ(DetectEyesInRegion(&empty, &face, points), -4);
}

TEST(ChangeFileExt, Cases)
{
    struct Case {
        const char* name;
        const char* extension;
        const char* result;  // null: no result
    };
    // The new extension must be a dot and three letters. It replaces whatever follows the name's
    // dot, or is appended when there is none, and an empty name gives no result.
    const Case cases[] = {
        {"face.bmp", ".bmp", "face.bmp"},
        {"face.jpg", ".bmp", "face.bmp"},
        {"face.jpeg", ".bmp", "face.bmp"},
        {"face", ".bmp", "face.bmp"},
        {"", ".bmp", nullptr},
        {"face.jpg", "bmp", nullptr},
        {"face.jpg", "x.bmp", nullptr},
        {"ab", ".png", "ab.png"},
    };
    for (const Case& c : cases) {
        // The function takes writable char pointers, so it gets copies and not the literals.
        std::string name = c.name, extension = c.extension;
        char* result = ChangeFileExt(name.data(), extension.data());
        if (!c.result) {
            EXPECT_EQ(result, nullptr) << c.name;
        } else {
            ASSERT_NE(result, nullptr) << c.name;
            EXPECT_STREQ(result, c.result);
        }
        // The result is a new array owned by the caller; deleting null in the refused cases does
        // nothing.
        delete[] result;
    }
}

}  // namespace

// Integer pictures and float lines.
#include <vector>

#include <gtest/gtest.h>

#include "image/uCommon.h"

namespace {

TEST(IntPic, InitZeroesAndFreeEmpties)
{
    TIntPic pic;
    InitIntPic(pic, 2, 3);
    ASSERT_NE(pic.Data, nullptr);
    EXPECT_EQ(pic.W, 2);
    EXPECT_EQ(pic.H, 3);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(pic.Data[i][j], 0);
    FreeIntPic(pic);
    EXPECT_EQ(pic.W, 0);
    EXPECT_EQ(pic.H, 0);
    EXPECT_EQ(pic.Data, nullptr);
    FreeIntPic(pic);  // again: harmless

    TIntPic three[3];
    InitIntPic(three, 4, 1);
    for (const TIntPic& p : three) EXPECT_EQ(p.Data[3][0], 0);
    FreeIntPic(three);
    EXPECT_EQ(three[2].Data, nullptr);

    InitIntPic(pic, -1, 3);
    EXPECT_EQ(pic.Data, nullptr);
}

TEST(IntPic, CopyOnlyIntoLargeEnoughDestinations)
{
    TIntPic small, large;
    InitIntPic(small, 2, 3);
    InitIntPic(large, 3, 3);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) small.Data[i][j] = 10 * i + j + 1;
    large.Data[2][1] = 99;
    CopyInt(large, small);
    EXPECT_EQ(large.Data[1][2], 13);
    EXPECT_EQ(large.Data[2][1], 99);

    testing::internal::CaptureStderr();
    CopyInt(small, large);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: in uCommon:CopyInt() destination have size smaller than needed\n");
    EXPECT_EQ(small.Data[0][0], 1);

    TIntPic a[3], b[3];
    InitIntPic(a, 1, 1);
    InitIntPic(b, 1, 1);
    b[2].Data[0][0] = 5;
    CopyInt(a, b);
    EXPECT_EQ(a[2].Data[0][0], 5);
    FreeIntPic(a);
    FreeIntPic(b);
    FreeIntPic(small);
    FreeIntPic(large);
}

std::vector<int> normalised(const std::vector<int>& values)
{
    TIntPic pic;
    InitIntPic(pic, 1, int(values.size()));
    for (size_t j = 0; j < values.size(); ++j) pic.Data[0][j] = values[j];
    NormalizeImage(pic);
    std::vector<int> out(pic.Data[0], pic.Data[0] + values.size());
    FreeIntPic(pic);
    return out;
}

TEST(NormalizeImage, StretchesBetweenTheClippedEnds)
{
    std::vector<int> ramp(256);
    for (int v = 0; v < 256; ++v) ramp[size_t(v)] = v;
    const std::vector<int> out = normalised(ramp);  // low 1, high 254
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[128], 128);
    EXPECT_EQ(out[254], 255);
    EXPECT_EQ(out[255], 255);

    EXPECT_EQ(normalised({7, 7, 7}), (std::vector<int>{7, 7, 7}));
    EXPECT_EQ(normalised({100, 101, 100, 101}), (std::vector<int>{100, 100, 100, 100}));
    EXPECT_EQ(normalised({10, 20}), (std::vector<int>{0, 255}));
}

TEST(NormalizeImage, LevelsOutsideTheRangeCountAsItsEnds)
{
    EXPECT_EQ(normalised({-5, 0, 255, 300}), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(normalised({-2147483647 - 1, 2147483647}), (std::vector<int>{0, 255}));
}

std::vector<float> sorted(std::vector<float> values, int lo, int hi)
{
    TPicLine line{int(values.size()), values.data()};
    qsort_TPicLine_desc(line, lo, hi);
    return values;
}

TEST(SortLine, DescendingWithinTheGivenRange)
{
    EXPECT_EQ(sorted({3, 1, 2}, 0, 0), (std::vector<float>{3, 2, 1}));
    EXPECT_EQ(sorted({1, 2, 3}, 1, 2), (std::vector<float>{1, 3, 2}));
    EXPECT_EQ(sorted({5, 9, 1, 9, 0, 5, 7, 7, 2}, 0, 0), (std::vector<float>{9, 9, 7, 7, 5, 5, 2, 1, 0}));
    EXPECT_EQ(sorted({4}, 0, 0), (std::vector<float>{4}));
    TPicLine empty{0, nullptr};
    qsort_TPicLine_desc(empty, 0, 0);
    std::vector<float> one{1};
    TPicLine none{0, one.data()};
    qsort_TPicLine_desc(none, 0, 0);
    EXPECT_EQ(one[0], 1);
}

}  // namespace

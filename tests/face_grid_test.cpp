/*
 * Checks the grid of face nodes: reading it from hexadecimal text, finding its centre and size,
 * deriving a face frame, shifting, rotating and saving it. The two built-in strings supply much of
 * the data, and their decoded values are pinned in a test of their own, which helps to tell a
 * changed table from wrong arithmetic. Two helpers load a grid and compute a frame, each checking
 * the return code itself: 1 means success for the string loader, 0 for the frame call.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "features/grid.h"

namespace {

// Uses EXPECT because ASSERT returns without a value, which does not compile in a function that
// returns a grid.
TGrid loaded(const char* s)
{
    TGrid g;
    EXPECT_EQ(g.LoadFromString(s), 1);
    return g;
}

struct Frame {
    int x1, y1, x2, y2;
};

Frame frameOf(const TGrid& g, int w, int h)
{
    Frame f{};
    EXPECT_EQ(CalculateFaceFramePositionNB(g, &f.x1, &f.y1, &f.x2, &f.y2, w, h), 0);
    return f;
}

}  // namespace

TEST(FaceGrid, BuiltInStringsHoldTheTables)
{
    EXPECT_EQ(std::string(kMeanGridString).substr(0, 20), "002800610081009C0081");
    // Four digits hold the count and each node takes eight: 4 + 40 * 8 = 324. In the prefix, 0028
    // is 40 nodes and 0061 is the 97 expected for the first x.
    EXPECT_EQ(std::string(kMeanGridString).size(), 324u);
    EXPECT_EQ(std::string(kTemplateGridString).size(), 324u);
    const TGrid mean = loaded(kMeanGridString);
    const TGrid templ = loaded(kTemplateGridString);
    ASSERT_EQ(mean.NodeCount(), 40);
    ASSERT_EQ(templ.NodeCount(), 40);
    EXPECT_FLOAT_EQ(mean.Node(0).x, 97);
    EXPECT_FLOAT_EQ(mean.Node(1).x, 156);
    EXPECT_FLOAT_EQ(mean.Node(5).y, 21);
    EXPECT_FLOAT_EQ(mean.Node(39).y, 202);
    EXPECT_FLOAT_EQ(templ.Node(0).x, -29);
    EXPECT_FLOAT_EQ(templ.Node(0).y, -18);
    EXPECT_FLOAT_EQ(templ.Node(5).y, -126);
    EXPECT_FLOAT_EQ(templ.Node(29).y, 86);
}

TEST(FaceGrid, LoadFromStringCountsAndFailures)
{
    TGrid g = loaded(kMeanGridString);
    EXPECT_EQ(g.LoadFromString("000"), -1);  // too short: previous nodes stay
    EXPECT_EQ(g.NodeCount(), 40);
    EXPECT_EQ(g.LoadFromString("0002"
                               "00010002"),
              -1);  // one node of two: left empty
    EXPECT_EQ(g.NodeCount(), 0);
    EXPECT_EQ(loaded("0000").NodeCount(), 0);
    EXPECT_EQ(loaded("FFFF0001000200030004").NodeCount(), 0);  // negative count
    // Fields are signed 16-bit values, so FFFF reads as -1 and 8000 as -32768.
    const TGrid one = loaded("0001FFFF8000");
    ASSERT_EQ(one.NodeCount(), 1);
    EXPECT_FLOAT_EQ(one.Node(0).x, -1.0f);
    EXPECT_FLOAT_EQ(one.Node(0).y, -32768.0f);
    EXPECT_EQ(hex2int("7FFF"), 32767);
    EXPECT_EQ(hex2byte("A5"), 0xA5);
}

TEST(FaceGrid, CentreAndSize)
{
    int cx = -1, cy = -1;
    // An empty grid must give 0, 0; starting from -1 shows that the outputs are written.
    TGrid().FindCenter(&cx, &cy);
    EXPECT_EQ(cx, 0);
    EXPECT_EQ(cy, 0);
    loaded(kMeanGridString).FindCenter(&cx, &cy);
    EXPECT_EQ(cx, 128);
    EXPECT_EQ(cy, 127);
    int w = 0, h = 0;
    CalcGridSize(loaded(kTemplateGridString), &w, &h);
    EXPECT_EQ(w, 136);
    // The size is largest minus smallest coordinate, with no extra pixel: 86 - (-126) = 212.
    EXPECT_EQ(h, 212);
}

// The template's frame keeps its negative corner, so frames are not limited to the picture.
TEST(FaceGrid, FramesOfTheBuiltInGrids)
{
    struct Case {
        const char* grid;
        int w, h;
        Frame want;
    } cases[] = {
        {kMeanGridString, 256, 256, {1, 0, 255, 254}},
        {kMeanGridString, 255, 255, {0, 0, 254, 254}},
        {kTemplateGridString, 256, 256, {-126, -147, 128, 107}},
    };
    for (const Case& c : cases) {
        const Frame f = frameOf(loaded(c.grid), c.w, c.h);
        EXPECT_EQ(f.x1, c.want.x1);
        EXPECT_EQ(f.y1, c.want.y1);
        EXPECT_EQ(f.x2, c.want.x2);
        EXPECT_EQ(f.y2, c.want.y2);
    }
}

// Pictures wider than 10000 pixels: centre and frame follow the grid instead of
// stopping at a fixed starting minimum.
TEST(FaceGrid, LargeCoordinatesFrameCorrectly)
{
    TGrid g = loaded(kMeanGridString);
    g.Shift(20000, 15000);
    int cx = 0, cy = 0;
    g.FindCenter(&cx, &cy);
    EXPECT_EQ(cx, 20128);
    EXPECT_EQ(cy, 15127);
    const Frame f = frameOf(g, 40000, 40000);
    EXPECT_EQ(f.x1, 20000);
    EXPECT_EQ(f.y1, 14999);
    EXPECT_EQ(f.x2, 20255);
    EXPECT_EQ(f.y2, 15254);
}

TEST(FaceGrid, Rotation)
{
    TGrid g = loaded(kMeanGridString);
    const TGrid before = g;
    g.RotateNB(128, 127, float(2 * M_PI));
    for (int i = 0; i < 40; ++i) {
        EXPECT_NEAR(g.Node(i).x, before.Node(i).x, 1e-3);
        EXPECT_NEAR(g.Node(i).y, before.Node(i).y, 1e-3);
    }
    TGrid one;
    one.AddNode(TSPoint{10, 0});
    one.RotateNB(0, 0, 0.5f);  // a node right of the centre moves down
    EXPECT_GT(one.Node(0).y, 0);
    TGrid clamped = loaded(kMeanGridString);
    // Rotate takes the picture size as well and holds the nodes to 0..199 and 0..179; RotateNB is
    // given no size to limit them by.
    clamped.Rotate(128, 127, 200, 180, 1.3f);
    for (const TSPoint& p : clamped.Nodes) {
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, 199);
        EXPECT_GE(p.y, 0);
        EXPECT_LE(p.y, 179);
    }
}

TEST(FaceGrid, TextFileRoundTrip)
{
    const std::string path = ::testing::TempDir() + "/grid.txt";
    const TGrid g = loaded(kTemplateGridString);
    ASSERT_EQ(g.SaveToFileInt(path.c_str(), 256, 200), 0);
    TGrid back;
    int w = 0, h = 0;
    // w and h are filled from the file, which stores the picture size along with the nodes.
    ASSERT_EQ(back.LoadFromFileInt(path.c_str(), w, h), 0);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 200);
    ASSERT_EQ(back.NodeCount(), 40);
    EXPECT_FLOAT_EQ(back.Node(7).x, 54);
    EXPECT_EQ(back.LoadFromFileInt("/nonexistent/grid.txt", w, h), -1);
}

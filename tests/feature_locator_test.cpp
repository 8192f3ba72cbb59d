/*
 * Checks the grid search's parts: node and grid scores, grids built from shape modes, node
 * refinement, and the constant tables behind them. The fixture prepares a search on a textured
 * picture and opens the score cache, so tests can plant scores and predict results without the
 * network. The kernels that exist in several processor builds are compared exactly with plain
 * loops written out here. The refinement tests extend the fixture with a grid whose neighbouring
 * scores are all planted.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "features/grid_kernels.h"
#include "features/neuro_locator.h"

namespace {

void texturedPicture(TIppiImage& img, int w, int h)
{
    img.Mode = timGray8u;
    ASSERT_TRUE(img.AllocNew(w, h));
    // Rows start Step bytes apart, which need not equal the width. Row 1, column 10 gets (13 +
    // 290) % 251 = 52.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) img.Data[r * img.Step + c] = static_cast<unsigned char>((r * 13 + c * 29) % 251);
}

// GoogleTest builds a new fixture for each test, so scores planted in one test's cache cannot
// reach another.
class Locator : public ::testing::Test {
protected:
    void SetUp() override
    {
        texturedPicture(picture, 200, 180);
        locator.PrepareSearch(picture);
    }
    // Returns a reference, so a test can plant a score as well as read one.
    float& cache(int x, int y, int n) { return locator.CachedScore(x, y, n); }

    TNeuroLocator locator;
    TIppiImage picture;
};

}  // namespace

TEST_F(Locator, NodeScoresAreCachedAtEvenOrExactPositions)
{
    // With EvenOnly the position is truncated and then lowered to an even one: 11.7 becomes 11,
    // then 10, while 20.2 becomes 20.
    locator.EvenOnly = true;
    const float even = locator.NodeSimilarity(11.7f, 20.2f, 3);
    EXPECT_EQ(cache(10, 20, 3), even);
    EXPECT_GT(even, 0.5f);
    EXPECT_LT(even, 1.5f);
    locator.EvenOnly = false;
    const float exact = locator.NodeSimilarity(11.7f, 20.2f, 3);
    EXPECT_EQ(cache(11, 20, 3), exact);
    // A stored score is returned as it is, without running the network.
    cache(11, 20, 3) = 0.75f;
    // 11.2 and 20.9 truncate to the entry 11, 20 that was just overwritten, so the planted value
    // comes back.
    EXPECT_EQ(locator.NodeSimilarity(11.2f, 20.9f, 3), 0.75f);
}

TEST_F(Locator, GridScoreCountsNodesInsideTheMargin)
{
    float nodes[40][2];
    for (auto& p : nodes) p[0] = 3, p[1] = 50;  // x = 3 lies on the margin
    EXPECT_EQ(locator.GridSimilarityL(nodes), 0.0f);
    // 200 - 3 = 197 lies on the right margin, which is excluded like the left one. With no node
    // counting, the score is 0 and not a division by zero.
    for (auto& p : nodes) p[0] = 200 - 3;
    EXPECT_EQ(locator.GridSimilarityL(nodes), 0.0f);
    // Only node 7 now lies inside. A result of 0.9, not 0.9 / 40, shows that the mean is taken
    // over the counting nodes alone.
    nodes[7][0] = 40;
    for (int n = 0; n < 40; ++n) cache(40, 50, n) = 0.9f;
    EXPECT_FLOAT_EQ(locator.GridSimilarityL(nodes), 0.9f);
}

TEST_F(Locator, GeneratedGrids)
{
    float coeff[32] = {};
    float out[40][2];
    // With zero coefficients, no shift or turn and unit scales, the mean shape must come out
    // unchanged.
    locator.GenerateGridP(out, coeff, 0, 0, 1, 1, 0);
    for (int n = 0; n < 40; ++n) {
        EXPECT_NEAR(out[n][0], locator.MeanNodes[n][0], 1e-4);
        EXPECT_NEAR(out[n][1], locator.MeanNodes[n][1], 1e-4);
    }
    // The factors cycle through -0.3, 0 and 0.3 of each mode's eigenvalue.
    for (int k = 0; k < 32; ++k) coeff[k] = (k % 3 - 1) * 0.3f * eigenvalues[k];
    float moved[40][2];
    locator.GenerateGridP(out, coeff, 0, 0, 0.8f, 0.9f, 0.1f);
    // Scaling and turning are about the grid's own centre, which moves with the shift, so a shift
    // of 5 reaches the output as exactly 5 in x and nothing in y.
    locator.GenerateGridP(moved, coeff, 5, 0, 0.8f, 0.9f, 0.1f);
    for (int n = 0; n < 40; ++n) {
        // A node at 0 may have been clamped from further left, and one at 250 or more could reach
        // the limit of 255 once moved by 5; neither would show the full shift.
        if (out[n][0] <= 0 || out[n][0] >= 250) continue;  // clamped
        EXPECT_NEAR(moved[n][0], out[n][0] + 5, 1e-3);
        EXPECT_NEAR(moved[n][1], out[n][1], 1e-3);
    }
}

// Every processor build makes the grid that adding the modes one term at a time, in mode
// order, makes; large coefficients and scales drive nodes into the clamps.
TEST_F(Locator, GeneratedGridsAreTheStepwiseSumsInEveryBuild)
{
    // The fixed seed gives the same sequence on each run, so a failing trial number can be
    // reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int compared = 0;
    for (int trial = 0; trial < 200; ++trial) {
        // Every fourth trial has reach 3: coefficients up to three eigenvalues, and scales from 1
        // - 1.2 = -0.2 to 1 + 1.2 = 2.2, so axes may even flip.
        const float reach = trial % 4 == 0 ? 3.0f : 1.0f;
        float coeff[32];
        for (int k = 0; k < 32; ++k) coeff[k] = reach * unit(rng) * eigenvalues[k];
        const float dx = 10 * unit(rng), dy = 10 * unit(rng);
        const float sx = 1 + 0.4f * reach * unit(rng), sy = 1 + 0.4f * reach * unit(rng);
        const float angle = 0.4f * unit(rng);
        float expected[40][2];
        float X[40], Y[40], cx = 0, cy = 0;
        for (int n = 0; n < 40; ++n) {
            X[n] = locator.MeanNodes[n][0];
            Y[n] = locator.MeanNodes[n][1];
            for (int k = 0; k < 32; ++k) {
                // A mode's row interleaves the axes: node n has x at 2n and y at 2n + 1. Float
                // addition depends on order, so regrouping these sums could change the last bits
                // and fail the comparison below.
                X[n] += coeff[k] * eigengrids[k][2 * n];
                Y[n] += coeff[k] * eigengrids[k][2 * n + 1];
            }
            X[n] += dx;
            Y[n] += dy;
            // The centre is summed after the shift, so scaling and turning take place about the
            // shifted grid.
            cx += X[n];
            cy += Y[n];
        }
        cx /= 40.0f;
        cy /= 40.0f;
        const float C = std::cos(angle), S = std::sin(angle);
        for (int n = 0; n < 40; ++n) {
            const float u = (X[n] - cx) * sx, v = (Y[n] - cy) * sy;
            expected[n][0] = std::clamp((u * C - S * v) + cx, 0.0f, 255.0f);
            expected[n][1] = std::clamp((u * S + v * C) + cy, 0.0f, 255.0f);
        }
        for (ProcessorBuild build : RunnableBuilds()) {
            float out[40][2];
            // The cosine and sine are passed in ready-made, so the builds cannot differ through
            // their own trigonometry.
            ShapeGridIn(build)(locator.MeanNodes, coeff, dx, dy, sx, sy, C, S, out);
            // Comparing bytes allows no rounding difference at all; even 0 and -0 would count as
            // different.
            ASSERT_EQ(std::memcmp(out, expected, sizeof out), 0) << "build " << int(build) << ", trial " << trial;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 200 * int(RunnableBuilds().size()));
}

// Every build finds each counting node's score where CachedScore keeps it, at even or
// exact positions; nodes on or outside the margin, or not a number, do not count.
TEST_F(Locator, NodePlacesInEveryBuild)
{
    std::mt19937 rng(9);
    // The range goes past the picture on all sides, so both counting and rejected nodes turn up
    // among the random ones.
    std::uniform_real_distribution<float> spread(-6.0f, 262.0f);
    const float right = float(locator.WorkWidth - 3), bottom = float(locator.WorkHeight - 3);
    for (int trial = 0; trial < 100; ++trial) {
        float nodes[40][2];
        for (auto& p : nodes) p[0] = spread(rng), p[1] = spread(rng);
        nodes[0][0] = 3;  // on the margins
        nodes[1][0] = right;
        nodes[2][1] = bottom;
        nodes[3][1] = 3.0001f;
        // Each comparison with a NaN is false, so this node is rejected before its x would be
        // converted to an integer.
        nodes[4][0] = std::nanf("");
        // This node always counts, and its odd y tells the masks apart: row 5 stays 5 when exact
        // and becomes 4 when even.
        nodes[5][0] = 4, nodes[5][1] = 5;
        // ~1 clears the lowest bit, giving even positions; ~0 keeps every bit, giving exact ones.
        for (int even : {~1, ~0}) {
            int32_t expected[40];
            for (int n = 0; n < 40; ++n) {
                const float x = nodes[n][0], y = nodes[n][1];
                const bool counts = 3 < x && x < right && 3 < y && y < bottom;
                // An entry is the score's offset from the start of ScoreCache, and -1 marks a node
                // that does not count.
                expected[n] = counts ? int32_t(&cache(int(x) & even, int(y) & even, n) - locator.ScoreCache) : -1;
            }
            for (ProcessorBuild build : RunnableBuilds()) {
                int32_t entry[40];
                NodeEntriesIn(build)(nodes, right, bottom, even, entry);
                for (int n = 0; n < 40; ++n)
                    ASSERT_EQ(entry[n], expected[n])
                        << "build " << int(build) << ", node " << n << ", even " << even;
            }
        }
    }
}

TEST_F(Locator, ShapeTermOfTheGridScore)
{
    TGrid g;
    // The nodes span x from 40 to 157 and y from 60 to 114, inside the margins, so they all count.
    for (int n = 0; n < 40; ++n) g.AddNode(TSPoint{float(40 + n * 3), float(60 + (n % 7) * 9)});
    locator.Reference = g;
    locator.ShapeWeight = 0;
    const float plain = locator.GridSimilarity(g);
    locator.ShapeWeight = 5;
    EXPECT_FLOAT_EQ(locator.GridSimilarity(g), plain);  // reference lengths kept: no penalty
    TGrid stretched = g;
    // Node 0 moves from x = 40 to 30, still inside the margin, but its links change length, so the
    // score must fall below the node scores alone.
    stretched.Node(0).x -= 10;
    EXPECT_LT(locator.GridSimilarity(stretched),
              locator.GridSimilarityL(reinterpret_cast<float(*)[2]>(&stretched.Nodes[0])));
    // Links whose reference length rounds to 0 neither add nor count.
    for (int n = 0; n < 40; ++n) locator.Reference.Node(n) = TSPoint{1, 1};
    EXPECT_FLOAT_EQ(locator.GridSimilarity(stretched),
                    locator.GridSimilarityL(reinterpret_cast<float(*)[2]>(&stretched.Nodes[0])));
}

TEST_F(Locator, TemplatePlacementClampsIntoThePicture)
{
    TGrid g;
    g.Assign(locator.Template);
    EXPECT_TRUE(locator.PositionAndScale(&g, 100, 130, 0.5f, 0.5f));
    EXPECT_FALSE(locator.PositionAndScale(&g, 65, 130, 1, 1));  // node 8 at x = -2
    // A false result still leaves the grid filled in, with the outlying node held at the edge.
    EXPECT_EQ(g.Node(8).x, 0);
}

TEST(ShapeModes, OrthonormalAndStartingWithTheKnownValues)
{
    for (int a = 0; a < 32; ++a)
        for (int b = a; b < 32; ++b) {
            // Summing in double keeps rounding well below the tolerance of 1e-6.
            double s = 0;
            for (int i = 0; i < 80; ++i) s += double(eigengrids[a][i]) * eigengrids[b][i];
            EXPECT_NEAR(s, a == b ? 1.0 : 0.0, 1e-6) << a << " " << b;
        }
    const float known[3][8] = {{0.04600f, 0.19463f, -0.02029f, 0.19463f, 0.03010f, 0.22172f, 0.04164f, 0.10077f},
                               {0.14218f, -0.00993f, 0.16800f, -0.00993f, 0.23897f, -0.02200f, 0.17984f, -0.02476f},
                               {-0.04433f, 0.05608f, -0.03676f, 0.05608f, 0.07817f, -0.17911f, 0.02592f, -0.05817f}};
    const int rows[3] = {0, 1, 31};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(eigengrids[rows[r]][i], known[r][i], 1e-6);
    EXPECT_FLOAT_EQ(eigenvalues[0], 113.036f);
    EXPECT_FLOAT_EQ(eigenvalues[31], 4.717f);
}

TEST(GraphLinksTable, SymmetricWith118Links)
{
    int links = 0;
    for (int a = 0; a < 40; ++a) {
        EXPECT_EQ(GraphLinks[a][a], 0);
        for (int b = 0; b < 40; ++b) {
            EXPECT_EQ(GraphLinks[a][b], GraphLinks[b][a]);
            links += GraphLinks[a][b];
        }
    }
    // The loops meet each link twice, as [a][b] and as [b][a], so 118 links add up to 236.
    EXPECT_EQ(links, 2 * 118);
}

// The refinement with scores placed in the cache and no link penalty (every reference
// length 0), so only the tie rules decide.
class Refinement : public Locator {
protected:
    // Puts node n at x, y and the others at 100, 100, then gives each node's 3 by 3 neighbourhood
    // the score 0.6, so a higher score planted afterwards decides. Call it once per test, since it
    // adds 40 nodes each time.
    void Place(int n, int x, int y)
    {
        for (int m = 0; m < 40; ++m) {
            locator.Candidate.AddNode(TSPoint{100, 100});
            locator.Reference.AddNode(TSPoint{0, 0});
        }
        locator.Candidate.Node(n) = TSPoint{float(x), float(y)};
        // RefineNodes delivers its result through this pointer, so the tests read the moved nodes
        // from grid.
        locator.Grid = &grid;
        for (int m = 0; m < 40; ++m)
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy) {
                    const int cx = int(locator.Candidate.Node(m).x) + dx, cy = int(locator.Candidate.Node(m).y) + dy;
                    // A node at x = 0 has neighbours at x = -1, which have no place in the cache.
                    if (cx >= 0 && cy >= 0) cache(cx, cy, m) = 0.6f;
                }
    }
    TGrid grid;
};

TEST_F(Refinement, TiesGoToTheEarliestPosition)
{
    Place(20, 50, 60);
    cache(50, 60, 20) = 1.0f;
    cache(49, 59, 20) = 1.0f;  // before the own position in the loop order: wins the tie
    locator.RefineNodes();
    EXPECT_EQ(grid.Node(20).x, 49);
    EXPECT_EQ(grid.Node(20).y, 59);
    EXPECT_FLOAT_EQ(locator.Confidence[20], 1.0f);
}

TEST_F(Refinement, LaterTiesDoNotMoveTheNode)
{
    Place(20, 50, 60);
    cache(50, 60, 20) = 1.0f;
    // This position comes after the node's own in the loop order, and an equal score does not
    // replace the best so far.
    cache(51, 61, 20) = 1.0f;
    locator.RefineNodes();
    EXPECT_EQ(grid.Node(20).x, 50);
    EXPECT_EQ(grid.Node(20).y, 60);
}

TEST_F(Refinement, EdgeNodesTryOnlyPositionsInside)
{
    Place(0, 0, 60);
    // 0.9 beats the 0.6 planted around it, so the node must move up one row while staying in
    // column 0.
    cache(0, 59, 0) = 0.9f;
    locator.RefineNodes();
    EXPECT_EQ(grid.Node(0).x, 0);
    EXPECT_EQ(grid.Node(0).y, 59);
}

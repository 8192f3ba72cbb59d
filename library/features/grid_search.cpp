// The feature grid search: a genetic search for the global shape, then one elastic
// pass that moves each node by at most a pixel against its links.
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "features/genetic.h"
#include "features/neuro_locator.h"

namespace {

constexpr unsigned int kSearchSeed = 1929280975u;
constexpr int kPopulation = 800;

}  // namespace

void TNeuroLocator::PrepareWork(TIppiImage& picture)
{
    if (picture.Mode != timGray8u || picture.Width > kCacheSide || picture.Height > kCacheSide)
        throw std::invalid_argument("the locator takes grey pictures of at most 256 x 256");
    Work.Mode = timGray8u;
    if (!Work.AllocNew(picture.Width, picture.Height)) throw std::bad_alloc();
    // Stored row r of Work is picture row r from the top, so patches come out in reading order.
    for (int r = 0; r < picture.Height; ++r)
        std::memcpy(Work.Data + ptrdiff_t(r) * Work.Step,
                    picture.Data + ptrdiff_t(picture.Height - 1 - r) * picture.Step, size_t(picture.Width));
    WorkWidth = Work.Width;
    WorkHeight = Work.Height;
}

void TNeuroLocator::ClearCaches()
{
    if (!CacheClean) std::memset(ScoreCache, 0, sizeof(float) * size_t(kCacheSide) * kCacheSide * kGridNodes);
    CacheClean = false;
    std::memset(DoneTable[0], 0, size_t(kCacheSide) * kCacheSide);
}

void TNeuroLocator::PrepareSearch(TIppiImage& picture)
{
    PrepareWork(picture);
    ClearCaches();
}

float TNeuroLocator::RefinedScore(int n, float X, float Y)
{
    float S = NodeSimilarity(X, Y, n);
    if (ShapeWeight == 0) return S;
    float p = 0;
    int c = 0;
    for (int m = 0; m < kGridNodes; ++m) {
        if (m == n || !(GraphLinks[n][m] || GraphLinks[m][n])) continue;
        ++c;
        const TSPoint& rn = Reference.Node(n);
        const TSPoint& rm = Reference.Node(m);
        const float rdx = rn.x - rm.x;
        const float rdy = rn.y - rm.y;
        const double r = double(rdx * rdx + rdy * rdy);
        if (r <= 1e-10) continue;
        const TSPoint& cm = Candidate.Node(m);
        const float ddx = X - cm.x;
        const float ddy = Y - cm.y;
        const double d = double(ddx * ddx + ddy * ddy);
        const double diff = std::sqrt(d) - std::sqrt(r);
        p = float(p + diff * diff / r);
    }
    if (c > 0) S = S - (p * ShapeWeight) / float(c);
    return S;
}

void TNeuroLocator::RefineNodes()
{
    ShapeWeight = 5;
    for (int n = 0; n < Candidate.NodeCount(); ++n) {
        const TSPoint here = Candidate.Node(n);
        float best = -1e10f;
        TSPoint bestPosition = here;  // stays put when no neighbour lies inside the picture
        bool found = false;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const float X = here.x + float(dx);
                const float Y = here.y + float(dy);
                if (!(X >= 0 && X < float(WorkWidth) && Y >= 0 && Y < float(WorkHeight))) continue;
                const float S = RefinedScore(n, X, Y);
                if (S > best) {
                    best = S;
                    bestPosition = TSPoint{X, Y};
                    found = true;
                }
            }
        Confidence[n] = found ? best : 0.0f;
        Candidate.Node(n) = bestPosition;
        CopyGridFromGrid1();
    }
}

float TNeuroLocator::LocateGrid(TIppiImage& picture)
{
    PrepareSearch(picture);
    Grid->Assign(Template);
    Candidate.Assign(Template);
    Reference.Assign(Template);
    ShapeWeight = 0;
    EvenOnly = false;

    // The search's own generator, seeded as the process-wide one always was, so a
    // search repeats exactly and leaves the host's rand alone.
    SearchRandom random(kSearchSeed);
    EvenOnly = true;
    TGenetic genetic(kPopulation, this, &random);
    genetic.Solve(0.00001f);
    EvenOnly = false;

    Candidate.Assign(*Grid);
    Reference.Assign(*Grid);
    ShapeWeight = 2;
    if (!InterruptRequested()) {
        RefineNodes();
    } else {
        // No refinement: each node's confidence is its plain score where it lies.
        for (int n = 0; n < kGridNodes; ++n) {
            const TSPoint p = Grid->Node(n);
            const bool inside = p.x >= 0 && p.x < float(WorkWidth) && p.y >= 0 && p.y < float(WorkHeight);
            Confidence[n] = inside ? NodeSimilarity(p.x, p.y, n) : 0.0f;
        }
    }
    const float result = GridSimilarity(*Grid);
    Work.FreeImage();
    return result;
}

/*
 * Scores how well grid nodes fit a grey work picture and turns shape parameters into node
 * positions. NodeSimilarity runs a node's network when ScoreCache holds no score for the position
 * and keeps the result there; GridSimilarityL averages one grid from that cache, and
 * GridSimilarity subtracts a penalty for links whose length strays from the reference grid. The
 * locator owns the caches and lends its three level tables to the networks. The prototype must be
 * built before a working copy, because it loads MeanGrid40, which both constructors read.
 */
#include "features/neuro_locator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "features/grid_kernels.h"

bool NeedInterrupt = false;

bool InterruptRequested()
{
    // Relaxed order covers the flag alone: seeing true says nothing about other data the host
    // wrote before it.
    return __atomic_load_n(&NeedInterrupt, __ATOMIC_RELAXED);
}

namespace {

constexpr size_t kCacheFloats = size_t(kCacheSide) * kCacheSide * kGridNodes;

// One block holds all 256 x 256 bytes and rows[x] points 256 * x bytes into it, so rows[0] is the
// pointer to free. The bytes start out uninitialised.
unsigned char** newLevelTable()
{
    unsigned char** rows = new unsigned char*[kCacheSide];
    try {
        rows[0] = new unsigned char[kCacheSide * kCacheSide];
    } catch (...) {
        delete[] rows;
        throw;
    }
    for (int x = 1; x < kCacheSide; ++x) rows[x] = rows[0] + x * kCacheSide;
    return rows;
}

void deleteLevelTable(unsigned char** rows)
{
    if (!rows) return;
    delete[] rows[0];
    delete[] rows;
}

// Squared distances rounded as the shape term has always rounded them.
long roundedSquare(float dx, float dy)
{
    // A tie differs between the two roundings: 2.5 becomes 3 with floor and 2 with lrintf, which
    // rounds to even by default.
    const float d = dx * dx + dy * dy;
#if PORTRIM_ROUND_HALF_UP
    return long(std::floor(d + 0.5f));
#else
    return std::lrintf(d);
#endif
}

}  // namespace

void TNeuroLocator::AllocateCaches()
{
    try {
        // Zeroed pages from the system: a fresh locator needs no clearing, and pages
        // that a search never touches are never faulted in.
        ScoreCache = static_cast<float*>(std::calloc(kCacheFloats, sizeof(float)));
        if (!ScoreCache) throw std::bad_alloc();
        CacheClean = true;
        LowTable = newLevelTable();
        HighTable = newLevelTable();
        DoneTable = newLevelTable();
    } catch (...) {
        // A constructor that throws gets no destructor call, so whatever was allocated is freed
        // here; members still null are skipped.
        ReleaseCaches();
        throw;
    }
    for (TNeuralNetwork& net : Networks) {
        net.LowTable = LowTable;
        net.HighTable = HighTable;
        net.DoneTable = DoneTable;
    }
}

void TNeuroLocator::LoadShapeBase()
{
    Template.LoadFromString(kTemplateGridString);
    for (int n = 0; n < kGridNodes; ++n) {
        MeanNodes[n][0] = MeanGrid40.Node(n).x;
        MeanNodes[n][1] = MeanGrid40.Node(n).y;
    }
}

TNeuroLocator::TNeuroLocator()
{
    AllocateCaches();
    MeanGrid40.LoadFromString(kMeanGridString);
    LoadShapeBase();
    if (LoadNetworks(neuro_dat, neuro_dat_size) != 0) {
        ReleaseCaches();
        throw std::runtime_error("damaged network weights");
    }
}

TNeuroLocator::TNeuroLocator(TNeuroLocator& other)
{
    AllocateCaches();
    LoadShapeBase();
    for (int n = 0; n < kGridNodes; ++n) Networks[n].CopyWeights(other.Networks[n]);
}

TNeuroLocator::~TNeuroLocator()
{
    ReleaseCaches();
}

void TNeuroLocator::ReleaseCaches()
{
    std::free(ScoreCache);
    ScoreCache = nullptr;
    deleteLevelTable(LowTable);
    deleteLevelTable(HighTable);
    deleteLevelTable(DoneTable);
    LowTable = HighTable = DoneTable = nullptr;
}

// On -1 the networks read before the failure keep their new weights; bytes left over after the
// last network also count as damage.
int TNeuroLocator::LoadNetworks(const unsigned char* stream, size_t size)
{
    const unsigned char* cursor = stream;
    const unsigned char* end = stream + size;
    for (TNeuralNetwork& net : Networks)
        if (net.LoadFromStream(&cursor, end) != 0) return -1;
    return cursor == end ? 0 : -1;
}

// Coordinates are cut to whole pixels and, with EvenOnly, to even ones, so (37.8, 52.3) is then
// scored at (36, 52).
float TNeuroLocator::NodeSimilarity(float x, float y, int n)
{
    int X = int(x);
    int Y = int(y);
    if (EvenOnly) {
        X &= ~1;
        Y &= ~1;
    }
    if (X < 0 || Y < 0 || X >= kCacheSide || Y >= kCacheSide) return 0;  // off the caches: no score
    float& cached = CachedScore(X, Y, n);
    // Zero can mark an empty entry because the network output lies in (-0.5, 0.5), so a real score
    // lies between 0.5 and 1.5.
    if (cached != 0) return cached;
    const int halfW = PatchWidth / 2;
    const int halfH = PatchHeight / 2;
    cached = 1.0f - Networks[n].PropagateImageI(Work, X - halfW, Y - halfH, X + halfW - 1, Y + halfH - 1);
    return cached;
}

float TNeuroLocator::GridSimilarityL(const float (*nodes)[2])
{
    // First where the scores of the nodes that count are kept, asking for every entry
    // before the first is read, so that cache misses overlap; then the sum, in node
    // order, running a network only for an empty entry.
    static const NodeEntriesFunction nodeEntries = NodeEntriesIn(BestBuild());
    int32_t entry[kGridNodes];
    // The mask mirrors NodeSimilarity's EvenOnly rounding; a negative entry drops the node from
    // both the sum and the count.
    nodeEntries(nodes, float(WorkWidth - 3), float(WorkHeight - 3), EvenOnly ? ~1 : ~0, entry);
    for (int n = 0; n < kGridNodes; ++n)
        if (entry[n] >= 0) __builtin_prefetch(ScoreCache + entry[n]);
    float sum = 0;
    int count = 0;
    for (int n = 0; n < kGridNodes; ++n) {
        if (entry[n] < 0) continue;
        const float cached = ScoreCache[entry[n]];
        sum += cached != 0 ? cached : NodeSimilarity(nodes[n][0], nodes[n][1], n);
        ++count;
    }
    return count ? sum / float(count) : 0.0f;
}

float TNeuroLocator::GridSimilarity(TGrid g)
{
    float nodes[kGridNodes][2];
    for (int n = 0; n < kGridNodes; ++n) {
        nodes[n][0] = g.Node(n).x;
        nodes[n][1] = g.Node(n).y;
    }
    const float score = GridSimilarityL(nodes);
    if (ShapeWeight == 0) return score;
    float p = 0;
    int c = 0;
    for (int n = 0; n < kGridNodes; ++n)
        for (int m = 0; m < kGridNodes; ++m) {
            // Each linked pair is visited in both orders, which doubles p and c alike and leaves
            // the mean penalty the same.
            if (m == n || !(GraphLinks[n][m] || GraphLinks[m][n])) continue;
            const TSPoint& a = g.Node(n);
            const TSPoint& b = g.Node(m);
            const TSPoint& ra = Reference.Node(n);
            const TSPoint& rb = Reference.Node(m);
            const long d = roundedSquare(a.x - b.x, a.y - b.y);
            const long r = roundedSquare(ra.x - rb.x, ra.y - rb.y);
            if (r == 0) continue;
            // The relative stretch, squared: a link of length 5 against a reference of 4 has d =
            // 25 and r = 16 and adds 1 / 16. If it is the only link, ShapeWeight 5 lowers the
            // score by 5 * 0.0625 = 0.3125.
            const double diff = std::sqrt(double(d)) - std::sqrt(double(r));
            p = float(p + diff * diff / double(r));
            ++c;
        }
    return c > 0 ? score - (ShapeWeight / float(c)) * p : score;
}

void TNeuroLocator::GenerateGridP(float (*out)[2], const float* coeff, float dx, float dy, float sx, float sy,
                                  float angle)
{
    static const ShapeGridFunction shapeGrid = ShapeGridIn(BestBuild());
    shapeGrid(MeanNodes, coeff, dx, dy, sx, sy, std::cos(angle), std::sin(angle), out);
}

// Stored nodes are clamped to the last pixel, but the result turns false only below 0 or from the
// full width or height on: with WorkWidth 200, x = 199.5 is stored as 199 and still counts as
// inside.
bool TNeuroLocator::PositionAndScale(TGrid* g, float x0, float y0, float sx, float sy)
{
    bool inside = true;
    for (int n = 0; n < g->NodeCount(); ++n) {
        const TSPoint t = Template.Node(n);
        float x = sx * t.x + x0;
        float y = sy * t.y + y0;
        if (x < 0 || y < 0 || x >= float(WorkWidth) || y >= float(WorkHeight)) inside = false;
        x = x < 0 ? 0 : (x > float(WorkWidth - 1) ? float(WorkWidth - 1) : x);
        y = y < 0 ? 0 : (y > float(WorkHeight - 1) ? float(WorkHeight - 1) : y);
        g->Node(n) = TSPoint{x, y};
    }
    return inside;
}

void TNeuroLocator::CopyGridFromGrid1()
{
    Grid->Assign(Candidate);
}

void TNeuroLocator::CopyGridFromGrid1L()
{
    for (int n = 0; n < kGridNodes; ++n) Grid->Node(n) = TSPoint{CandidateNodes[n][0], CandidateNodes[n][1]};
}

/*
 * Checks the genetic search from its parts up to whole runs: the random generator against the C
 * library, the gene operators, the two sorts against a stepwise model, then Solve and LocateGrid.
 * The tests of the parts build a TGenetic over a locator and a generator, and overwrite the genes
 * or fitness values of its chromosomes. Before Solve runs to its end, the locator needs
 * PrepareSearch with a picture and a grid assigned from its Template; the LocateGrid tests only
 * attach a grid. The global NeedInterrupt is shared by all tests here and is set only through a
 * guard. Sort orders and repeated runs are compared exactly, without tolerance.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "features/genetic.h"
#include "features/neuro_locator.h"

namespace {

// A textured grey picture of the locator's size.
void texturedPicture(TIppiImage& img, int w, int h)
{
    img.Mode = timGray8u;
    // A failed assertion returns from this helper only: the test is marked as failed, but its
    // caller runs on.
    ASSERT_TRUE(img.AllocNew(w, h));
    // The values stay between 28 and 228, so the cast to a byte never wraps.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            img.Data[r * img.Step + c] =
                static_cast<unsigned char>(128 + 100 * std::sin(r * 0.21) * std::cos(c * 0.13));
}

// The population sort step by step on the chromosomes themselves: the order of ties
// decides which chromosomes breed, so the library's sort must end exactly like this.
void referenceSort(std::vector<TNeuroChromosome*>& v, int left, int right)
{
    // Each pass partitions left..right, both inclusive, recurses into the left part and loops on
    // the right one. Both scans stop at values equal to the pivot, so ties do change places: for
    // A=1, B=2, C=2 the pivot is 2, A and C are swapped, and the result is C, B, A.
    while (true) {
        // The pivot is kept as a value, not a place, because the swaps may move its chromosome.
        const float p = v[size_t((left + right) / 2)]->Value;
        int i = left;
        int j = right;
        do {
            while (v[size_t(i)]->Value > p) ++i;
            while (p > v[size_t(j)]->Value) --j;
            // Both indexes move on even when they meet and the swap is of a place with itself;
            // otherwise the loop would never end.
            if (i <= j) std::swap(v[size_t(i++)], v[size_t(j--)]);
        } while (i <= j);
        if (left < j) referenceSort(v, left, j);
        if (i >= right) return;
        left = i;
    }
}

// Fitness values whose order of ties the sorts must keep.
const struct {
    const char* name;
    // A plain function pointer is enough, since the lambdas below capture nothing. In the first
    // pattern the values run 0, 2, 4, 6, 8, 10, 12, 1 and so on, thirteen different ones in all.
    float (*value)(int i);
} kValuePatterns[] = {
    {"many ties", [](int i) { return float((i * 7919) % 13); }},
    {"all equal", [](int) { return 0.75f; }},
    {"ascending", [](int i) { return float(i); }},
    {"descending", [](int i) { return float(-i); }},
    {"two values", [](int i) { return float(i % 2); }},
    {"scattered", [](int i) { return float((i * 2654435761u) % 1000) / 7.0f; }},
};

// Sets the global flag for one scope. The destructor clears it even when a failed ASSERT leaves
// the test early, so later tests are not interrupted. It sets false rather than the former value,
// so guards must not be nested.
struct InterruptGuard {
    explicit InterruptGuard(bool on) { NeedInterrupt = on; }
    ~InterruptGuard() { NeedInterrupt = false; }
};

}  // namespace

TEST(GeneticSearch, OwnGeneratorRepeatsTheRuntimeSequence)
{
    for (unsigned seed : {1929280975u, 0u, 1u, 123456789u}) {
        // The expected numbers come from the C library at run time, so Next has to follow the rand
        // of the platform the test runs on.
        SearchRandom mine(seed);
        srand(seed);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(mine.Next(), rand()) << "seed " << seed << " draw " << i;
    }
}

TEST(GeneticSearch, ParentCounts)
{
    // Of 800 chromosomes only 57 are parents, while in populations of 4 and 5 all of them are.
    EXPECT_EQ(ParentCount(800), 57);
    EXPECT_EQ(ParentCount(4), 4);
    EXPECT_EQ(ParentCount(5), 5);
}

// Breeding in one pass gives the genes, the fitness and the generator state that a copy
// followed by a crossing-over gives.
TEST(GeneticSearch, BreedIsCopyThenCrossingOver)
{
    TNeuroLocator locator;
    SearchRandom random(31);
    TGenetic genetic(4, &locator, &random);
    for (int trial = 0; trial < 50; ++trial) {
        TNeuroChromosome& first = *genetic.Population[0];
        TNeuroChromosome& second = *genetic.Population[1];
        first.Randomize();
        second.Randomize();
        // A fitness that changes with the trial shows whether it is carried over from the first
        // parent.
        first.Value = float(trial) * 0.37f;
        // The generator is copied by value, so that both ways of breeding can draw the same random
        // numbers.
        const SearchRandom start = random;
        TNeuroChromosome& stepwise = *genetic.Population[2];
        stepwise.Copy(&first);
        stepwise.Crossingover(&second);
        const SearchRandom afterStepwise = random;
        // Without this rewind Breed would draw later numbers and get other genes.
        random = start;
        TNeuroChromosome& bred = *genetic.Population[3];
        bred.Breed(&first, &second);
        // The genes are compared byte by byte, so even a difference in the last bit fails.
        ASSERT_EQ(std::memcmp(bred.Genes.data(), stepwise.Genes.data(), sizeof(float) * bred.Genes.size()), 0);
        EXPECT_EQ(bred.Value, stepwise.Value);
        // Equal next draws show that both ways used up equally many random numbers. The const
        // snapshot is copied because Next advances the generator.
        EXPECT_EQ(random.Next(), SearchRandom(afterStepwise).Next());
    }
    TNeuroChromosome& shorter = *genetic.Population[0];
    // Gene 36 is now missing from the second parent. This comes after the trials because it spoils
    // the chromosome for them.
    shorter.Genes.resize(36);
    EXPECT_THROW(genetic.Population[1]->Breed(genetic.Population[2], &shorter), std::out_of_range);
}

TEST(GeneticSearch, GeneRanges)
{
    TNeuroLocator locator;
    SearchRandom random(99);
    TGenetic genetic(2, &locator, &random);
    TNeuroChromosome& a = *genetic.Population[0];
    TNeuroChromosome& b = *genetic.Population[1];
    a.Randomize();
    for (int i = 0; i < 32; ++i) EXPECT_LE(std::fabs(a.Genes[size_t(i)]), eigenvalues[i]);
    b.Randomize();
    const std::vector<float> before = a.Genes;
    a.Crossingover(&b);
    // Each gene must lie between those of its two parents, give or take rounding. The bounds read
    // b after the crossing, so they also rely on b being left as it was.
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_GE(a.Genes[i], std::min(before[i], b.Genes[i]) - 1e-4f);
        EXPECT_LE(a.Genes[i], std::max(before[i], b.Genes[i]) + 1e-4f);
    }
    // Mutation redraws one gene, never the angle unless rand returns its maximum.
    for (int k = 0; k < 3000; ++k) {
        const std::vector<float> g = a.Genes;
        a.Mutate();
        int changed = 0;
        for (size_t i = 0; i < g.size(); ++i) changed += g[i] != a.Genes[i];
        // At most one and not exactly one, because a redraw may give the value the gene already
        // had.
        EXPECT_LE(changed, 1);
        EXPECT_EQ(g[36], a.Genes[36]);
    }
    const std::vector<float> g = a.Genes;
    // Number 37 is one past the angle at 36, and asking for it must change nothing.
    a.RandomizeParameter(37);
    EXPECT_EQ(g, a.Genes);
}

TEST(GeneticSearch, SortPutsTheBestFirst)
{
    TNeuroLocator locator;
    SearchRandom random(5);
    TGenetic genetic(60, &locator, &random);
    // A multiset keeps the count of each value, so a chromosome lost or doubled among the ties
    // would show; a set would hide it.
    std::multiset<float> values;
    for (size_t i = 0; i < genetic.Population.size(); ++i) {
        genetic.Population[i]->Value = float((i * 7919) % 13);  // many ties
        values.insert(genetic.Population[i]->Value);
    }
    // The last argument is the index of the last place, not a count.
    TGenetic::SortPopulation(&genetic.Population, 0, 59);
    std::multiset<float> after;
    for (size_t i = 0; i < genetic.Population.size(); ++i) {
        after.insert(genetic.Population[i]->Value);
        if (i > 0) {
            EXPECT_GE(genetic.Population[i - 1]->Value, genetic.Population[i]->Value);
        }
    }
    EXPECT_EQ(values, after);
}

TEST(GeneticSearch, SortLeavesTiesWhereTheStepwiseSortLeavesThem)
{
    TNeuroLocator locator;
    SearchRandom random(5);
    for (const auto& pattern : kValuePatterns)
        for (int n : {1, 2, 5, 800, 3992}) {
            TGenetic genetic(n, &locator, &random);
            for (int i = 0; i < n; ++i) genetic.Population[size_t(i)]->Value = pattern.value(i);
            // This copies the pointers, not the chromosomes. Both sorts thus order the same
            // objects, and comparing pointers shows the order of ties, which comparing values
            // could not.
            std::vector<TNeuroChromosome*> expected = genetic.Population;
            referenceSort(expected, 0, n - 1);
            TGenetic::SortPopulation(&genetic.Population, 0, n - 1);
            EXPECT_TRUE(genetic.Population == expected) << pattern.name << ", " << n << " chromosomes";
        }
    // Places outside the population are refused, not read.
    TGenetic genetic(10, &locator, &random);
    // The right bound is inclusive, so 10 is already one past the end of ten chromosomes.
    EXPECT_THROW(TGenetic::SortPopulation(&genetic.Population, 0, 10), std::out_of_range);
    EXPECT_THROW(TGenetic::SortPopulation(&genetic.Population, -1, 9), std::out_of_range);
}

// A generation keeps only its best places: those must end exactly as the full sort
// leaves them, ties included, and the rest must still be the other chromosomes.
TEST(GeneticSearch, LeadingPlacesEndAsTheFullSortLeavesThem)
{
    TNeuroLocator locator;
    SearchRandom random(5);
    const struct {
        // The sizes cover a single leading place, a part of the population, and all of it.
        int size, places;
    } cases[] = {{4, 1}, {4, 4}, {60, 1}, {60, 57}, {3992, 800}, {3992, 57}, {3992, 3992}};
    for (const auto& pattern : kValuePatterns)
        for (const auto& c : cases) {
            TGenetic genetic(c.size, &locator, &random);
            for (int i = 0; i < c.size; ++i) genetic.Population[size_t(i)]->Value = pattern.value(i);
            std::vector<TNeuroChromosome*> expected = genetic.Population;
            referenceSort(expected, 0, c.size - 1);
            TGenetic::SortLeadingPlaces(&genetic.Population, c.places);
            const auto lead = ptrdiff_t(c.places);
            EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + lead, genetic.Population.begin()))
                << pattern.name << ", " << c.places << " of " << c.size;
            // Only membership counts for the places after the lead, so they are compared as sets.
            // With all places leading, both sets are empty.
            const std::set<TNeuroChromosome*> rest(genetic.Population.begin() + lead, genetic.Population.end());
            EXPECT_EQ(rest, std::set<TNeuroChromosome*>(expected.begin() + lead, expected.end()))
                << pattern.name << ", " << c.places << " of " << c.size;
        }
}

TEST(GeneticSearch, InterruptStopsAfterOneGeneration)
{
    TNeuroLocator locator;
    TIppiImage picture;
    texturedPicture(picture, 255, 255);
    locator.PrepareSearch(picture);
    TGrid grid;
    grid.Assign(locator.Template);
    locator.Grid = &grid;
    locator.EvenOnly = true;
    SearchRandom random(1929280975u);
    TGenetic genetic(800, &locator, &random);
    {
        // The flag is up before Solve starts, and still one whole generation has to be made.
        InterruptGuard interrupt(true);
        genetic.Solve(0.00001f);
    }
    EXPECT_EQ(genetic.Generation, 1);
    EXPECT_EQ(genetic.Population.size(), 800u);
    // The caller's grid holds the best grid of that generation.
    genetic.Population[0]->CalcValue();
    // The CalcValue call above is made for its side effect: it puts the nodes of the best
    // chromosome into CandidateNodes, to be compared with the grid that Solve filled.
    for (int n = 0; n < 40; ++n) {
        EXPECT_EQ(grid.Node(n).x, locator.CandidateNodes[n][0]);
        EXPECT_EQ(grid.Node(n).y, locator.CandidateNodes[n][1]);
    }
    // Only the first place is compared with the others; no order among those is asked for.
    for (size_t i = 1; i < genetic.Population.size(); ++i)
        EXPECT_GE(genetic.Population[0]->Value, genetic.Population[i]->Value);
}

TEST(GeneticSearch, SmallestPopulationRuns)
{
    TNeuroLocator locator;
    TIppiImage picture;
    texturedPicture(picture, 128, 128);
    locator.PrepareSearch(picture);
    TGrid grid;
    grid.Assign(locator.Template);
    locator.Grid = &grid;
    SearchRandom random(3);
    TGenetic genetic(4, &locator, &random);
    genetic.Solve(0);
    EXPECT_EQ(genetic.Generation, 11);
    EXPECT_EQ(genetic.Population.size(), 4u);
    // A population of three can be built; it is Solve that refuses it.
    TGenetic tooSmall(3, &locator, &random);
    EXPECT_THROW(tooSmall.Solve(0), std::out_of_range);
}

TEST(GeneticSearch, SearchRepeatsAndLeavesTheHostGeneratorAlone)
{
    TIppiImage picture;
    texturedPicture(picture, 255, 255);
    TNeuroLocator prototype;
    TGrid first, second;
    float confidence[40];
    {
        // Both locators are copies of one prototype, so the two searches start from the same
        // state.
        TNeuroLocator locator(prototype);
        locator.Grid = &first;
        srand(5);
        const int expected = rand();
        // Seeding again puts rand back to its first number. If the search drew from rand even
        // once, the next call would give the second number instead of expected.
        srand(5);
        locator.LocateGrid(picture);
        EXPECT_EQ(rand(), expected);
        // Saved here because this locator is gone at the end of the block.
        std::memcpy(confidence, locator.Confidence, sizeof confidence);
    }
    TNeuroLocator locator(prototype);
    locator.Grid = &second;
    locator.LocateGrid(picture);
    ASSERT_EQ(first.NodeCount(), 40);
    for (int n = 0; n < 40; ++n) {
        EXPECT_EQ(first.Node(n).x, second.Node(n).x);
        EXPECT_EQ(first.Node(n).y, second.Node(n).y);
        EXPECT_EQ(confidence[n], locator.Confidence[n]);
    }
}

TEST(GeneticSearch, InterruptedSearchStillReturnsAGrid)
{
    TIppiImage picture;
    texturedPicture(picture, 255, 255);
    TNeuroLocator prototype;
    TNeuroLocator locator(prototype);
    TGrid grid;
    locator.Grid = &grid;
    InterruptGuard interrupt(true);
    locator.LocateGrid(picture);
    ASSERT_EQ(grid.NodeCount(), 40);
    EXPECT_EQ(locator.ShapeWeight, 2);
    for (int n = 0; n < 40; ++n) {
        EXPECT_GE(grid.Node(n).x, 0);
        EXPECT_LE(grid.Node(n).x, 255);
        const float c = locator.Confidence[n];
        // A confidence is either exactly 0 or strictly between 0.5 and 1.5.
        EXPECT_TRUE(c == 0 || (c > 0.5f && c < 1.5f));
    }
}

#include "features/genetic.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

#include "features/neuro_locator.h"
#include "kit/pi.h"

double rand_u(SearchRandom& random)
{
    return random.Next() / double(SearchRandom::kMax);
}

double rand_g(SearchRandom& random, float mean, float sigma)
{
    double u;
    double s;
    do {
        u = 2.0 * rand_u(random) - 1.0;
        const double v = 2.0 * rand_u(random) - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0);
    return double(mean) + double(sigma) * (u * std::sqrt(-2.0 * std::log(s) / s));
}

int rand_i(SearchRandom& random, int n)
{
    return int(n * rand_u(random));
}

namespace {

// Breeding reads as many genes of the other chromosome as this one has.
void checkGenes(const TNeuroChromosome& self, const TNeuroChromosome& other)
{
    if (other.Genes.size() < self.Genes.size()) throw std::out_of_range("chromosome with too few genes");
}

}  // namespace

void TNeuroChromosome::RandomizeParameter(int i)
{
    SearchRandom& random = *Owner->Random;
    if (i < 0 || i >= kGeneCount) return;
    if (i < ShapeCount) {
        const double e = Owner->Locator->EigenValues[i];
        Genes.at(size_t(i)) = float((e + e) * rand_u(random) - e);
    } else if (i < ShapeCount + 2) {
        Genes.at(size_t(i)) = float(rand_g(random, 0.0f, 4.8f));
    } else if (i < ShapeCount + 4) {
        Genes.at(size_t(i)) = float(1.0 + rand_g(random, 0.0f, 0.21f));
    } else {
        Genes.at(size_t(i)) = float(rand_g(random, 0.0f, 10.5f) * double(kPiSingle) / 180.0);
    }
}

void TNeuroChromosome::Randomize()
{
    for (int i = 0; i < kGeneCount; ++i) RandomizeParameter(i);
}

void TNeuroChromosome::Mutate()
{
    RandomizeParameter(int(rand_u(*Owner->Random) * 36.0));
}

void TNeuroChromosome::Crossingover(const TNeuroChromosome* other)
{
    const float r = float(rand_u(*Owner->Random));
    checkGenes(*this, *other);
    for (size_t i = 0; i < Genes.size(); ++i) Genes[i] = Genes[i] * r + (1.0f - r) * other->Genes[i];
}

void TNeuroChromosome::Breed(const TNeuroChromosome* first, const TNeuroChromosome* second)
{
    const float r = float(rand_u(*Owner->Random));
    checkGenes(*this, *first);
    checkGenes(*this, *second);
    const float* a = first->Genes.data();
    const float* b = second->Genes.data();
    for (size_t i = 0; i < Genes.size(); ++i) Genes[i] = a[i] * r + (1.0f - r) * b[i];
    Value = first->Value;
}

void TNeuroChromosome::Copy(const TNeuroChromosome* other)
{
    checkGenes(*this, *other);
    std::copy(other->Genes.begin(), other->Genes.begin() + ptrdiff_t(Genes.size()), Genes.begin());
    Value = other->Value;
}

void TNeuroChromosome::CalcValue()
{
    TNeuroLocator& locator = *Owner->Locator;
    const float* g = &Genes.at(kGeneCount - 1) - (kGeneCount - 1);
    locator.GenerateGridP(locator.CandidateNodes, g, g[32], g[33], g[34], g[35], g[36]);
    Value = locator.GridSimilarityL(locator.CandidateNodes);
}

TGenetic::TGenetic(int n, TNeuroLocator* locator, SearchRandom* random) : Locator(locator), Random(random)
{
    GenerateInitialPopulation(n);
}

TGenetic::~TGenetic() = default;

TNeuroChromosome* TGenetic::NewChromosome()
{
    chromosomes_.push_back(std::make_unique<TNeuroChromosome>(this));
    return chromosomes_.back().get();
}

void TGenetic::GenerateInitialPopulation(int n)
{
    for (int i = 0; i < n; ++i) Population.push_back(NewChromosome());
}

namespace {

// The quicksort on the fitness values copied side by side with their chromosomes: the
// same comparisons and swaps as on the chromosomes themselves, so ties end in the same
// places, without a pointer chase per comparison. Each step only moves values within
// its own range, so a range that starts at `keep` or later can change nothing before
// `keep` and is left unsorted.
void sortByValue(float* value, TNeuroChromosome** item, int left, int right, int keep)
{
    while (true) {
        const float p = value[(left + right) / 2];
        int i = left;
        int j = right;
        do {
            while (value[i] > p) ++i;
            while (p > value[j]) --j;
            if (i <= j) {
                std::swap(value[i], value[j]);
                std::swap(item[i], item[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (left < j) sortByValue(value, item, left, j, keep);
        if (i >= right || i >= keep) return;
        left = i;
    }
}

// Sorts places left to right of v, exactly as the quicksort orders them up to place
// left + keep - 1.
void sortLeading(std::vector<TNeuroChromosome*>& v, int left, int right, int keep)
{
    // The scans stop at the pivot, so places left to right are all they touch.
    if (left < 0 || right < left || size_t(right) >= v.size()) {
        if (left >= right && left >= 0 && size_t(left) < v.size()) return;
        throw std::out_of_range("sort places outside the population");
    }
    std::vector<float> value(size_t(right - left + 1));
    for (size_t i = 0; i < value.size(); ++i) value[i] = v[size_t(left) + i]->Value;
    sortByValue(value.data(), v.data() + left, 0, right - left, keep);
}

}  // namespace

void TGenetic::SortPopulation(std::vector<TNeuroChromosome*>* population, int left, int right)
{
    sortLeading(*population, left, right, right - left + 1);
}

void TGenetic::SortLeadingPlaces(std::vector<TNeuroChromosome*>* population, int places)
{
    sortLeading(*population, 0, int(population->size()) - 1, places);
}

int ParentCount(int n)
{
    return int((std::sqrt(16.0 * n + 1.0) + 1.0) * 0.5);
}

void TGenetic::Solve(float)
{
    Generation = 0;
    const int n = int(Population.size());
    const int k = ParentCount(n);
    if (n < 4) throw std::out_of_range("genetic search needs four candidates");
    // The children's places: the chromosomes that did not survive the last generation.
    while (spare_.size() < size_t(k * (k - 1))) spare_.push_back(NewChromosome());
    std::vector<TNeuroChromosome*>& pool = spare_;
    Population.reserve(size_t(n) + pool.size());
    for (TNeuroChromosome* c : Population) {
        c->Randomize();
        c->CalcValue();
    }
    SortPopulation(&Population, 0, n - 1);
    do {
        int c = 0;
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < k; ++j) {
                if (i == j) continue;
                // The pool's order is shuffled by every generation's sort: fetch ahead.
                if (size_t(c) + 2 < pool.size()) __builtin_prefetch(pool[size_t(c) + 2]);
                if (size_t(c) + 1 < pool.size()) __builtin_prefetch(pool[size_t(c) + 1]->Genes.data());
                TNeuroChromosome* child = pool[size_t(c++)];
                child->Breed(Population[size_t(i)], Population[size_t(j)]);
                child->Mutate();
                child->CalcValue();
            }
        Population.insert(Population.end(), pool.begin(), pool.end());
        // Only the survivors' order matters: the rest go back to the pool, to be overwritten.
        SortLeadingPlaces(&Population, n);
        std::copy(Population.begin() + n, Population.end(), pool.begin());
        Population.resize(size_t(n));
        ++Generation;
        Population[0]->CalcValue();
        Locator->CopyGridFromGrid1L();
    } while (Generation <= 10 && !InterruptRequested());
}

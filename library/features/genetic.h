// The genetic shape search: candidates of 32 shape coefficients and a similarity
// transform, bred over 11 generations; fitness is the locator's mean node score.
#pragma once

#include <memory>
#include <vector>

#include "features/search_random.h"

class TNeuroLocator;
class TGenetic;

constexpr int kGeneCount = 37;  // 32 shape coefficients, dx, dy, sx, sy, angle

// rand / 2147483647.0, in [0, 1].
double rand_u(SearchRandom& random);
// A normal deviate by the polar method (the deviate built from u only).
double rand_g(SearchRandom& random, float mean, float sigma);
int rand_i(SearchRandom& random, int n);

class TNeuroChromosome {
public:
    float Value = 0;
    std::vector<float> Genes;
    TGenetic* Owner;
    int ShapeCount = 32;

    explicit TNeuroChromosome(TGenetic* owner) : Genes(kGeneCount, 0.0f), Owner(owner) {}
    virtual ~TNeuroChromosome() = default;

    void RandomizeParameter(int i);
    void Randomize();
    void Mutate();
    void Crossingover(const TNeuroChromosome* other);
    void Copy(const TNeuroChromosome* other);
    // Copy(first), then Crossingover(second), in one pass: the same genes and draws.
    void Breed(const TNeuroChromosome* first, const TNeuroChromosome* second);
    void CalcValue();
};

class TGenetic {
public:
    // The candidates in their order; the search owns them (they live as long as it does).
    std::vector<TNeuroChromosome*> Population;
    int Generation = 0;
    TNeuroLocator* Locator;
    SearchRandom* Random;  // the search's own generator

    TGenetic(int n, TNeuroLocator* locator, SearchRandom* random);
    TGenetic(const TGenetic&) = delete;
    TGenetic& operator=(const TGenetic&) = delete;
    virtual ~TGenetic();

    void GenerateInitialPopulation(int n);
    static void SortPopulation(std::vector<TNeuroChromosome*>* population, int left, int right);
    // The first `places` places end as SortPopulation over the whole population leaves
    // them; the places after them hold the other chromosomes in no defined order.
    static void SortLeadingPlaces(std::vector<TNeuroChromosome*>* population, int places);
    void Solve(float unused);

private:
    // A new chromosome, owned by the search from the moment it exists, so that memory
    // running out at any point leaks none.
    TNeuroChromosome* NewChromosome();

    std::vector<std::unique_ptr<TNeuroChromosome>> chromosomes_;  // every chromosome, in no order
    std::vector<TNeuroChromosome*> spare_;                        // the children's places, between generations
};

// Parents bred per generation: the largest k with k (k - 1) <= 4 n.
int ParentCount(int n);

// The facial-feature locator: one patch network per grid node, a statistical shape
// model (mean nodes, 32 shape modes and their ranges), the links that keep the grid's
// shape while it is refined, and the caches of one search.
#pragma once

#include <cstdint>

#include "data/locator_tables.h"
#include "features/grid.h"
#include "features/neural_network.h"
#include "image/TIppiImage.h"
#include "portrim.h"

constexpr int kCacheSide = 256;

// NeedInterrupt, the host's stop flag, is declared in portrim.h; it is read as one
// atomic byte, since the host writes it from another thread.
bool InterruptRequested();

class TNeuroLocator {
public:
    // Scores by node, then by the parity of x and y, then x / 2, y / 2 (CachedScore);
    // 0 marks "not computed". One node's positions cluster in a small area during a
    // search, and the genetic search reads only even positions: kept together, the
    // scores it reads share cache lines and pages.
    float* ScoreCache = nullptr;
    unsigned char** LowTable = nullptr;
    unsigned char** HighTable = nullptr;
    unsigned char** DoneTable = nullptr;
    int WorkWidth = 0;
    int WorkHeight = 0;
    int PatchWidth = kPatchSide;
    int PatchHeight = kPatchSide;
    TGrid Template;
    float MeanNodes[kGridNodes][2] = {};
    TIppiImage Work{timGray8u};
    TGrid* Grid = nullptr;
    TGrid Candidate;
    float CandidateNodes[kGridNodes][2] = {};
    TGrid Reference;
    const float* EigenValues = eigenvalues;
    TNeuralNetwork Networks[kGridNodes];
    bool EvenOnly = false;
    float ShapeWeight = 0;
    float Confidence[kGridNodes] = {};

    // The prototype: loads MeanGrid40, the template and the weight stream. Throws
    // std::runtime_error when the built-in data is damaged, std::bad_alloc without memory.
    TNeuroLocator();
    // A working copy: the networks' weights only; every other field starts cleared.
    TNeuroLocator(TNeuroLocator& other);
    TNeuroLocator& operator=(const TNeuroLocator&) = delete;
    virtual ~TNeuroLocator();

    float& CachedScore(int x, int y, int n)
    {
        constexpr size_t half = kCacheSide / 2;
        const size_t plane = size_t(n) * 4 + size_t(x & 1) * 2 + size_t(y & 1);
        return ScoreCache[(plane * half + size_t(x >> 1)) * half + size_t(y >> 1)];
    }
    float NodeSimilarity(float x, float y, int n);
    float GridSimilarityL(const float (*nodes)[2]);
    float GridSimilarity(TGrid g);
    void GenerateGridP(float (*out)[2], const float* coeff, float dx, float dy, float sx, float sy, float angle);
    bool PositionAndScale(TGrid* g, float x0, float y0, float sx, float sy);
    void CopyGridFromGrid1();
    void CopyGridFromGrid1L();
    // The search (at most 256 x 256 grey picture; Grid must be set).
    float LocateGrid(TIppiImage& picture);

    // Takes a copy of the picture as the work picture and empties the caches (the first
    // steps of LocateGrid; scoring needs them).
    void PrepareSearch(TIppiImage& picture);
    // One elastic pass over Candidate (ShapeWeight 5, links against Reference), each
    // node moving by at most a pixel; writes Confidence and copies Candidate to Grid.
    void RefineNodes();

    // Loads the weights of all networks from a stream that holds exactly their parts;
    // -1 for a damaged stream.
    int LoadNetworks(const unsigned char* stream, size_t size);

private:
    bool CacheClean = false;  // ScoreCache holds only zeros

    void AllocateCaches();
    void ReleaseCaches();
    void LoadShapeBase();
    void ClearCaches();
    void PrepareWork(TIppiImage& picture);
    float RefinedScore(int n, float X, float Y);
};

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "features/neural_network.h"
#include "features/neuro_locator.h"

namespace {

// The locator's level tables, owned by the test.
struct Tables {
    unsigned char low[256][256] = {};
    unsigned char high[256][256] = {};
    unsigned char done[256][256] = {};
    unsigned char* lowRows[256];
    unsigned char* highRows[256];
    unsigned char* doneRows[256];

    explicit Tables(TNeuralNetwork& net)
    {
        for (int x = 0; x < 256; ++x) {
            lowRows[x] = low[x];
            highRows[x] = high[x];
            doneRows[x] = done[x];
        }
        net.LowTable = lowRows;
        net.HighTable = highRows;
        net.DoneTable = doneRows;
    }
};

// A work picture (picture row r stored as row r) of one grey value.
void flatWork(TIppiImage& img, int w, int h, unsigned char v)
{
    img.Mode = timGray8u;
    ASSERT_TRUE(img.AllocNew(w, h));
    for (int r = 0; r < h; ++r) std::memset(img.Data + r * img.Step, v, size_t(w));
}

void appendFloat(std::vector<uint32_t>& words, float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    words.push_back(w);
}

// One record whose every value is v, after skip skipped words.
void appendRecord(std::vector<uint32_t>& words, float v, uint32_t skip)
{
    words.push_back(skip);
    for (uint32_t i = 0; i < skip; ++i) words.push_back(0xDEADBEEF);
    for (int j = 0; j < 3; ++j) {
        words.push_back(0);
        for (int k = 0; k < 1025; ++k) appendFloat(words, v);
    }
    words.push_back(0);
    for (int k = 0; k < 4; ++k) appendFloat(words, v);
}

std::vector<unsigned char> streamBytes(const std::vector<uint32_t>& words)
{
    std::vector<unsigned char> bytes;
    for (uint32_t w : words) {
        const uint32_t s = ScrambleWord(w);
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<unsigned char>(s >> (8 * b)));
    }
    return bytes;
}

// Patches that reach every branch of the levels and the stretch: noise, low contrast,
// a flat patch, and extremes held by exactly four, five or six pixels.
std::vector<std::vector<unsigned char>> samplePatches()
{
    std::mt19937 rng(11);
    std::vector<std::vector<unsigned char>> patches;
    const auto add = [&](int base, int spread) {
        std::vector<unsigned char> p(kPatchInputs);
        for (unsigned char& v : p)
            v = static_cast<unsigned char>(std::clamp(base + int(rng() % (2 * spread + 1)) - spread, 0, 255));
        patches.push_back(p);
    };
    for (int i = 0; i < 40; ++i) add(int(rng() % 256), 1 + int(rng() % 128));
    add(128, 0);
    add(0, 0);
    add(255, 0);
    add(3, 2);
    add(252, 2);
    for (int extremes : {4, 5, 6}) {
        std::vector<unsigned char> p(kPatchInputs, 120);
        for (int k = 0; k < extremes; ++k) p[size_t(37 * k)] = 0, p[size_t(37 * k + 500)] = 255;
        patches.push_back(p);
    }
    return patches;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST(PatchNetwork, ContrastLevels)
{
    unsigned char patch[kPatchInputs];
    int lo = -1, hi = -1;
    std::memset(patch, 77, sizeof patch);
    PatchLevels(patch, &lo, &hi);
    EXPECT_EQ(lo, 77);
    EXPECT_EQ(hi, 77);
    float input[kPatchInputs];
    StretchPatch(patch, lo, hi, input);
    EXPECT_FLOAT_EQ(input[500], 77 / 255.0f - 0.5f);

    // Four darkest pixels 0, the fifth 10; four brightest 250, the fifth 200.
    std::memset(patch, 100, sizeof patch);
    for (int k = 0; k < 4; ++k) patch[k] = 0, patch[100 + k] = 250;
    patch[4] = 10;
    patch[104] = 200;
    PatchLevels(patch, &lo, &hi);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 200);
    StretchPatch(patch, lo, hi, input);
    EXPECT_FLOAT_EQ(input[0], -0.5f);   // below lo
    EXPECT_FLOAT_EQ(input[100], 0.5f);  // above hi
    EXPECT_NEAR(input[200], (100 - 10) / 190.0f - 0.5f, 1e-6);
}

TEST(PatchNetwork, OverhangCountsAsBlackAndLevelsAreCachedPerCentre)
{
    TNeuralNetwork net;
    Tables tables(net);
    TIppiImage work;
    flatWork(work, 64, 64, 200);
    // One column left of the picture: 32 pixels of 0 make lo 0.
    net.PropagateImageI(work, -1, 10, 30, 41);
    EXPECT_EQ(tables.done[14][25], 1);
    EXPECT_EQ(tables.low[14][25], 0);
    EXPECT_EQ(tables.high[14][25], 200);
    // Left edges -16 and -15 share centre column 0.
    net.PropagateImageI(work, -16, 10, 15, 41);
    EXPECT_EQ(tables.done[0][25], 1);
    tables.low[0][25] = 123;  // a stored pair is reused, not recomputed
    net.PropagateImageI(work, -15, 10, 16, 41);
    EXPECT_EQ(tables.low[0][25], 123);
}

TEST(PatchNetwork, OutputStaysInsideTheOpenInterval)
{
    TNeuroLocator locator;
    TIppiImage work;
    flatWork(work, 64, 64, 0);
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c)
            work.Data[r * work.Step + c] = static_cast<unsigned char>((r * 37 + c * 11) % 256);
    for (int n = 0; n < 40; ++n) {
        std::memset(locator.DoneTable[0], 0, 256 * 256);
        const float out = locator.Networks[n].PropagateImageI(work, n, 3, n + 31, 34);
        EXPECT_GT(out, -0.5f);
        EXPECT_LT(out, 0.5f);
    }
}

TEST(PatchNetwork, WeightStreamRecords)
{
    TNeuralNetwork net;
    net.Hidden[1].Weights[5] = 42;
    std::vector<uint32_t> words{0};  // record count 0: one word, nothing loaded
    std::vector<unsigned char> bytes = streamBytes(words);
    const unsigned char* cursor = bytes.data();
    EXPECT_EQ(net.LoadFromStream(&cursor, bytes.data() + bytes.size()), 0);
    EXPECT_EQ(cursor, bytes.data() + 4);
    EXPECT_EQ(net.Hidden[1].Weights[5], 42);

    words = {2};
    appendRecord(words, 1.0f, 3);
    appendRecord(words, 0.25f, 0);
    bytes = streamBytes(words);
    cursor = bytes.data();
    EXPECT_EQ(net.LoadFromStream(&cursor, bytes.data() + bytes.size()), 0);
    EXPECT_EQ(cursor, bytes.data() + bytes.size());
    EXPECT_EQ(net.Hidden[1].Weights[5], 0.25f);
    EXPECT_EQ(net.OutputNeuron.Weights[2], 0.25f);
}

TEST(PatchNetwork, DamagedStreamsAreRefused)
{
    std::vector<uint32_t> words{1};
    appendRecord(words, 0.5f, 0);
    std::vector<unsigned char> whole = streamBytes(words);
    TNeuralNetwork net;
    net.Hidden[0].Bias = 7;
    // Short by one byte, and a skip count that runs past the end.
    const unsigned char* cursor = whole.data();
    EXPECT_EQ(net.LoadFromStream(&cursor, whole.data() + whole.size() - 1), -1);
    EXPECT_EQ(cursor, whole.data());
    words[1] = 0xFFFFFFF0u;
    std::vector<unsigned char> skipping = streamBytes(words);
    cursor = skipping.data();
    EXPECT_EQ(net.LoadFromStream(&cursor, skipping.data() + skipping.size()), -1);
    // A weight that is not a number.
    words[1] = 0;
    words[100] = 0x7FC00000u;
    std::vector<unsigned char> nan = streamBytes(words);
    cursor = nan.data();
    EXPECT_EQ(net.LoadFromStream(&cursor, nan.data() + nan.size()), -1);
    EXPECT_EQ(net.Hidden[0].Bias, 7);

    TNeuroLocator locator;  // the built-in stream holds exactly the 40 networks
    EXPECT_EQ(locator.LoadNetworks(neuro_dat, neuro_dat_size), 0);
    EXPECT_EQ(locator.LoadNetworks(neuro_dat, neuro_dat_size - 4), -1);
}

// The levels are the fifth-darkest and fifth-brightest values, by their definition.
// In every processor build: the lanes' lists are folded, so the extremes are also put
// in every lane and at both ends of the patch.
TEST(PatchNetwork, LevelsAreTheFifthValueFromEachEnd)
{
    std::vector<std::vector<unsigned char>> patches = samplePatches();
    for (int lane : {0, 1, 15, 16, 31, 32, 63}) {
        std::vector<unsigned char> p(kPatchInputs, 90);
        for (int k = 0; k < 5; ++k) p[size_t(lane + 64 * k)] = static_cast<unsigned char>(10 + k);
        for (int k = 0; k < 6; ++k)
            p[size_t(kPatchInputs - 1 - lane - 64 * k)] = static_cast<unsigned char>(200 + k);
        patches.push_back(p);
    }
    for (ProcessorBuild build : RunnableBuilds())
        for (std::vector<unsigned char> patch : patches) {
            int lo = -1, hi = -1;
            PatchLevelsIn(build)(patch.data(), &lo, &hi);
            std::sort(patch.begin(), patch.end());
            EXPECT_EQ(lo, patch[4]) << "build " << int(build);
            EXPECT_EQ(hi, patch[kPatchInputs - 5]) << "build " << int(build);
        }
}

// The one-sweep propagation, in every processor build this machine runs, gives bit for bit what stretching the patch
// and running FastPropagate_I gives, for every neuron. Weights of mixed magnitudes make rounding differences show.
TEST(PatchNetwork, OneSweepPropagationIsBitForBitTheStepwiseOne)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    TNeuralNetwork net;
    for (TNeuron* n : {&net.Hidden[0], &net.Hidden[1], &net.Hidden[2], &net.OutputNeuron}) {
        n->Bias = unit(rng);
        for (float& w : n->Weights) w = unit(rng) * std::pow(10.0f, -float(rng() % 4));
    }
    int compared = 0;
    for (const std::vector<unsigned char>& patch : samplePatches()) {
        int lo, hi;
        PatchLevels(patch.data(), &lo, &hi);
        float input[kPatchInputs];
        StretchPatch(patch.data(), lo, hi, input);
        const float expected = net.FastPropagate_I(input);
        const float hidden[3] = {net.Hidden[0].Output, net.Hidden[1].Output, net.Hidden[2].Output};
        for (ProcessorBuild build : RunnableBuilds()) {
            float sums[3];
            StretchedDotsIn(build)(patch.data(), lo, hi, net.Hidden[0].Weights, net.Hidden[1].Weights,
                                   net.Hidden[2].Weights, sums);
            EXPECT_TRUE(sameBits(net.FinishPropagation(sums), expected))
                << "build " << int(build) << ", levels " << lo << " " << hi;
            for (int j = 0; j < 3; ++j) EXPECT_TRUE(sameBits(net.Hidden[j].Output, hidden[j])) << "neuron " << j;
            ++compared;
        }
    }
    EXPECT_EQ(compared, int(samplePatches().size() * RunnableBuilds().size()));
    EXPECT_GE(compared, 45);
}

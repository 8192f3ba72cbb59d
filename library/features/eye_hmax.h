// A reduced HMAX model of a 32 x 32 grey eye patch: S1 (oriented cosine gratings at
// eight orientations and four wavelengths, divided by the local energy) and C1 (two
// neighbouring wavelengths merged and max-pooled over 8 x 8), both normalised across
// orientations. Filtering is circular: products of spectra of the 32 x 32 patch.
//
// One prototype holds the filter bank and is only read; each search copies it and
// filters one picture on the copy, so copies can work on several threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct KitFFTSpec;

extern const float eyeFilterLambda[16];
extern const int eyeC1FeatureWidth[8];

// A picture addressed column first: plane[x][y].
template <typename T>
struct TEyeColumns {
    int Width = 0;
    int Height = 0;
    std::vector<std::vector<T>> Columns;

    T* operator[](int x) { return Columns[x].data(); }
    const T* operator[](int x) const { return Columns[x].data(); }
    void Reset(int width, int height)
    {
        Width = width;
        Height = height;
        Columns.assign(width, std::vector<T>(height, T(0)));
    }
    void Release()
    {
        Width = Height = 0;
        Columns.clear();
    }
};

struct TEyeC1Vector {
    int Count;      // 64
    float* Values;  // orientation o, band b at o * 8 + b; the caller releases with delete[]
};

class TEyeHMaxFeatures {
public:
    static constexpr int kOrientations = 8;
    static constexpr int kScaleSlots = 16;
    static constexpr int kFilledScales = 4;
    static constexpr int kBands = 8;
    static constexpr int kPlane = 32 * 32;
    static constexpr int kC1Side = 128;            // row stride of a C1 band plane
    static constexpr int kC1Bands = 2;             // the bands that are computed
    static constexpr int kC1Plane = 32 * kC1Side;  // 32 columns of 128 rows

    TEyeColumns<int> Pic;
    TEyeColumns<float> PicSquares;
    int Width = 32;
    int Height = 32;
    std::vector<float> Energy;  // disc k at k * kPlane, row * 32 + column
    KitFFTSpec* FFTSpec = nullptr;
    std::vector<float> S1Filters;          // packed spectra; [o][s] at (o * 16 + s) * kPlane
    std::unique_ptr<float[]> S1Responses;  // same shape, left as allocated; row * 32 + column
    // Bands 0 and 1 of each orientation, [o][b] at (o * 2 + b) * kC1Plane, column * 128 + row;
    // the other bands are never computed and are not stored.
    float* C1Features = nullptr;
    std::vector<float> Discs;  // packed spectra of the disc masks, slot s at s * kPlane
    int DiscCounts[4] = {0, 0, 0, 0};

    TEyeHMaxFeatures();
    TEyeHMaxFeatures(TEyeHMaxFeatures& other);
    TEyeHMaxFeatures& operator=(const TEyeHMaxFeatures&) = delete;
    ~TEyeHMaxFeatures();

    // Copies pixels[y * width + x] for x < min(32, width), y < min(32, height); the rest
    // of the 32 x 32 picture is 0.
    void SetPic(unsigned char* pixels, int width, int height);
    void CreateS1Filters();
    void ApplyS1Filters();
    // Replaces any earlier C1 planes; also normalises S1 slots 0 and 2 in place, so it is
    // meant to run once per picture.
    void ComputeC1Features();
    TEyeC1Vector GetC1Features(int x, int y);
    void FreeC1Features();

    float* Filter(int o, int s) { return &S1Filters[size_t(o * kScaleSlots + s) * kPlane]; }
    float* Response(int o, int s) { return &S1Responses[size_t(o * kScaleSlots + s) * kPlane]; }
    const float* Response(int o, int s) const { return &S1Responses[size_t(o * kScaleSlots + s) * kPlane]; }
    float* C1Band(int o, int b) const { return C1Features + size_t(o * kC1Bands + b) * kC1Plane; }

private:
    void EnsureFFTSpec();
    void BuildKernel(int o, int s);
    void BuildDisc(int s);
    void PoolBand(int o, int b);
    void NormaliseAcrossOrientations(int b);
};

/*
 * Describes a 32 x 32 picture by oriented grating responses (S1) and their local maxima (C1).
 * CreateS1Filters stores kernels and discs as spectra, once; copies of the object take these over
 * and need only their own FFT spec. For a picture the order is SetPic, ApplyS1Filters,
 * ComputeC1Features. The last step also overwrites some of the S1 responses with normalised
 * values, so ApplyS1Filters must run again before C1 is computed anew.
 */
#include "features/eye_hmax.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kit/fft.h"
#include "kit/filter_max.h"
#include "kit/pi.h"
#include "kit/vector_ops.h"

// Wavelength in pixels per scale; it is also the radius of that scale's disc.
const float eyeFilterLambda[16] = {3.5f,  4.6f,  5.6f,  6.8f,  7.9f,  9.1f,  10.3f, 11.5f,
                                   12.7f, 14.1f, 15.4f, 16.8f, 18.2f, 19.7f, 21.2f, 22.8f};
// Side of the square pooling window per band; PoolBand runs for bands 0 and 1, both 8 wide.
const int eyeC1FeatureWidth[8] = {8, 8, 12, 14, 16, 18, 20, 22};

namespace {

constexpr int kSide = 32;
constexpr int kRowBytes = kSide * 4;
constexpr float kTwoPi = 2.0f * kPiSingle;
constexpr double kNormPower = 0.30000001192092896;  // 0.3 in single precision
constexpr KitSize kPlaneSize{kSide, kSide};

// (value / sum)^0.3, with results above 1 or undefined (sum 0) becoming 1.
float normalised(float value, float sum)
{
    // 0 / 0 gives NaN, which would pass a plain comparison with 1, so it has its own test; a
    // positive value over 0 gives infinity and is caught by the second one. For 1 of a sum of 8
    // the result is about 0.54.
    const double t = std::pow(double(value / sum), kNormPower);
    if (std::isnan(t) || t > 1.0) return 1.0f;
    return float(t);
}

}  // namespace

TEyeHMaxFeatures::TEyeHMaxFeatures()
    : Energy(4 * kPlane), S1Filters(size_t(kOrientations) * kScaleSlots * kPlane),
      S1Responses(new float[size_t(kOrientations) * kScaleSlots * kPlane]), Discs(size_t(kScaleSlots) * kPlane)
{
}

// Takes over the filter and disc spectra and the disc counts, but no responses or C1 values; those
// must be computed for the copy's own picture. The FFT spec is created anew because each object
// frees its own.
TEyeHMaxFeatures::TEyeHMaxFeatures(TEyeHMaxFeatures& other)
    : Energy(4 * kPlane), S1Filters(other.S1Filters),
      S1Responses(new float[size_t(kOrientations) * kScaleSlots * kPlane]), Discs(other.Discs)
{
    std::memcpy(DiscCounts, other.DiscCounts, sizeof DiscCounts);
    EnsureFFTSpec();
}

TEyeHMaxFeatures::~TEyeHMaxFeatures()
{
    FreeC1Features();
    ippiFFTFree_R_32f(FFTSpec);
}

void TEyeHMaxFeatures::EnsureFFTSpec()
{
    if (FFTSpec) return;
    // The quotient of logarithms may fall just short of 5, so it is rounded rather than truncated.
    const int order = int(std::lround(std::log(32.0) / std::log(2.0)));
    if (ippiFFTInitAlloc_R_32f(&FFTSpec, order, order, 2, 1) != kitOk) throw std::bad_alloc();
}

// Reads row-by-row pixels into Pic, which is indexed column first. Larger pictures are cut to
// their top left 32 x 32, smaller ones fill only part of it, and a null pointer leaves both planes
// as Reset made them.
void TEyeHMaxFeatures::SetPic(unsigned char* pixels, int width, int height)
{
    Pic.Reset(kSide, kSide);
    PicSquares.Reset(kSide, kSide);
    if (!pixels) return;
    const int columns = width < kSide ? width : kSide, rows = height < kSide ? height : kSide;
    for (int x = 0; x < columns; ++x)
        for (int y = 0; y < rows; ++y) Pic[x][y] = pixels[size_t(y) * width + x];
    for (int x = 0; x < kSide; ++x)
        for (int y = 0; y < kSide; ++y) PicSquares[x][y] = float(Pic[x][y] * Pic[x][y]);
}

void TEyeHMaxFeatures::CreateS1Filters()
{
    if (Pic.Width > 0) {
        Width = Pic.Width;
        Height = Pic.Height;
    }
    // BuildKernel and BuildDisc transform their planes in place, so the spec must exist first.
    EnsureFFTSpec();
    for (int o = 0; o < kOrientations; ++o)
        for (int s = 0; s < kFilledScales; ++s) BuildKernel(o, s);
    for (int s = 0; s < kFilledScales; ++s) BuildDisc(s);
}

// A zero-mean cosine grating inside a disc of one wavelength, centred on position 0 so
// that the circular convolution needs no shift, scaled by its sum of squares.
void TEyeHMaxFeatures::BuildKernel(int o, int s)
{
    const int cx = Width / 2, cy = Height / 2;
    const double lambda = eyeFilterLambda[s];
    // Orientations are pi / 8 apart, so o = 2 is 45 degrees; u runs along the grating's direction
    // of change and v across it.
    const float theta = 0.125f * (kPiSingle * float(o));
    const double c = std::cos(double(theta)), sn = std::sin(double(theta));
    float* plane = Filter(o, s);
    std::vector<bool> inside(kPlane, false);
    float sum = 0.f;
    int count = 0;
    for (int x = 0; x < Width; ++x) {
        for (int y = 0; y < Height; ++y) {
            const double dx = x - cx, dy = y - cy;
            const float u = float(dx * c + dy * sn), v = float(dy * c - dx * sn);
            // Cells outside the disc are skipped, not written, so the code relies on the plane
            // being zero on entry.
            if (double(u) * u + double(v) * v > lambda * lambda) continue;
            // Moves the centre to index 0 with wraparound: with a side of 32, (16, 16) goes to
            // column 0, row 0 and (15, 16) to column 31, row 0.
            const int at = ((y + cy) % Height) * Width + (x + cx) % Width;
            plane[at] = float(std::cos(double(kTwoPi) / lambda * double(u)));
            inside[at] = true;
            sum += plane[at];
            ++count;
        }
    }
    // The mean is taken off inside the disc alone, so the outside stays 0 and a flat area gives no
    // response.
    for (int i = 0; i < kPlane; ++i)
        if (inside[i]) plane[i] = float(double(plane[i]) - double(sum / float(count)));
    float squares = 0.f;
    for (int i = 0; i < kPlane; ++i) squares += plane[i] * plane[i];
    for (int i = 0; i < kPlane; ++i) plane[i] /= squares;
    ippiFFTFwd_RToPack_32f_C1IR(plane, kRowBytes, FFTSpec, nullptr);
}

// Builds a disc of ones, wrapped around index 0 like the kernels, so that multiplying by its
// spectrum sums a picture over the disc at every position. DiscCounts keeps the number of ones, 37
// for radius 3.5, which ApplyS1Filters needs for the mean.
void TEyeHMaxFeatures::BuildDisc(int s)
{
    const int cx = Width / 2, cy = Height / 2;
    const double lambda = eyeFilterLambda[s];
    float* plane = &Discs[size_t(s) * kPlane];
    DiscCounts[s] = 0;
    for (int x = 0; x < Width; ++x) {
        for (int y = 0; y < Height; ++y) {
            const double dx = x - cx, dy = y - cy;
            const bool in = dx * dx + dy * dy <= lambda * lambda;
            plane[((y + cy) % Height) * Width + (x + cx) % Width] = in ? 1.f : 0.f;
            DiscCounts[s] += in;
        }
    }
    ippiFFTFwd_RToPack_32f_C1IR(plane, kRowBytes, FFTSpec, nullptr);
}

void TEyeHMaxFeatures::ApplyS1Filters()
{
    if (Pic.Width == 0) SetPic(nullptr, 0, 0);
    EnsureFFTSpec();
    std::vector<float> p(kPlane), q(kPlane), a(kPlane), b(kPlane);
    for (int x = 0; x < kSide; ++x) {
        for (int y = 0; y < kSide; ++y) {
            // The factors are 1/256 and its square, so q holds exactly the squares of p's scale
            // and the two can be combined in the energy.
            p[y * kSide + x] = float(Pic[x][y] * 0.00390625);
            q[y * kSide + x] = PicSquares[x][y] * 1.5258789e-5f;
        }
    }
    ippiFFTFwd_RToPack_32f_C1IR(p.data(), kRowBytes, FFTSpec, nullptr);
    ippiFFTFwd_RToPack_32f_C1IR(q.data(), kRowBytes, FFTSpec, nullptr);
    for (int k = 0; k < kFilledScales; ++k) {
        const float* disc = &Discs[size_t(k) * kPlane];
        // The multiplication and the inverse transform work in place, so each scale starts from
        // fresh copies of the two spectra.
        a = p;
        b = q;
        ippiMulPack_32f_C1IR(disc, kRowBytes, a.data(), kRowBytes, kPlaneSize);
        ippiMulPack_32f_C1IR(disc, kRowBytes, b.data(), kRowBytes, kPlaneSize);
        ippiFFTInv_PackToR_32f_C1IR(a.data(), kRowBytes, FFTSpec, nullptr);
        ippiFFTInv_PackToR_32f_C1IR(b.data(), kRowBytes, FFTSpec, nullptr);
        float* energy = &Energy[size_t(k) * kPlane];
        const int n = DiscCounts[k];
        // Sum of squares minus squared sum over n, which is n times the variance inside the disc.
        // Values 1 and 3 would give 10 - 16 / 2 = 2.
        for (int i = 0; i < kPlane; ++i) energy[i] = double(n) > 1e-6 ? b[i] - a[i] * a[i] / float(n) : 0.f;
        for (int o = 0; o < kOrientations; ++o) {
            float* response = Response(o, k);
            std::memcpy(response, p.data(), kPlane * sizeof(float));
            ippiMulPack_32f_C1IR(Filter(o, k), kRowBytes, response, kRowBytes, kPlaneSize);
            ippiFFTInv_PackToR_32f_C1IR(response, kRowBytes, FFTSpec, nullptr);
            ippsAbs_32f_I(response, kPlane);
            // The division is by the energy itself, not its root, so doubling the contrast halves
            // the result. Nearly flat areas stay undivided, which avoids dividing by a value near
            // 0.
            for (int i = 0; i < kPlane; ++i)
                if (double(energy[i]) > 1e-6) response[i] /= energy[i];
        }
    }
}

void TEyeHMaxFeatures::ComputeC1Features()
{
    FreeC1Features();
    const size_t count = size_t(kOrientations) * kC1Bands * kC1Plane;
    C1Features = static_cast<float*>(std::calloc(count, sizeof(float)));
    if (!C1Features) throw std::bad_alloc();
    // Every orientation of a band must be pooled before the band is normalised, because
    // normalising needs the sum over orientations and rewrites responses that pooling reads.
    // Entries outside bands 0 and 1 keep the zeros from calloc.
    for (int o = 0; o < kOrientations; ++o)
        for (int b = 0; b < 2; ++b) PoolBand(o, b);
    for (int b = 0; b < 2; ++b) NormaliseAcrossOrientations(b);
}

// Takes the larger of two neighbouring scales at each pixel, then the maximum over a w x w window
// around it.
void TEyeHMaxFeatures::PoolBand(int o, int b)
{
    const int w = eyeC1FeatureWidth[b], h = w / 2;
    const int side = kSide + 2 * h;
    std::vector<float> merged(kPlane), bordered(size_t(side) * side, 0.f), pooled(kPlane);
    ippsAbs_32f(Response(o, 2 * b), merged.data(), kPlane);
    std::vector<float> other(kPlane);
    ippsAbs_32f(Response(o, 2 * b + 1), other.data(), kPlane);
    ippsMaxEvery_32f_I(other.data(), merged.data(), kPlane);
    // The integer copy moves the float bits unchanged, and integer 0 is also 0.0f. It writes 36 x
    // 36 values of a 40 x 40 block when h is 4; the last rows and columns keep the zeros they were
    // created with. Zeros cannot raise a maximum of absolute values.
    ippiCopyConstBorder_32s_C1R(reinterpret_cast<const int32_t*>(merged.data()), kRowBytes, kPlaneSize,
                                reinterpret_cast<int32_t*>(bordered.data()), side * 4, {kSide + h, kSide + h}, h, h,
                                0);
    ippiFilterMax_32f_C1R(&bordered[size_t(h) * side + h], side * 4, pooled.data(), kRowBytes, kPlaneSize, {w, w}, h,
                          h);
    float* band = C1Band(o, b);
    // Turns row-by-row storage into the column-first layout of C1Band.
    for (int x = 0; x < kSide; ++x)
        for (int y = 0; y < kSide; ++y) band[x * kC1Side + y] = pooled[y * kSide + x];
}

void TEyeHMaxFeatures::NormaliseAcrossOrientations(int b)
{
    for (int x = 0; x < kSide; ++x) {
        for (int y = 0; y < kSide; ++y) {
            float sum = 0.f;
            // The sum must be complete before the next loop, which overwrites the values it is
            // made of.
            for (int o = 0; o < kOrientations; ++o) sum += C1Band(o, b)[x * kC1Side + y];
            for (int o = 0; o < kOrientations; ++o) {
                float& s1 = Response(o, 2 * b)[y * kSide + x];
                // The response's fraction is dropped before the division (below 1 gives 0).
                s1 = normalised(float(std::fabs(std::trunc(s1))), sum);
                // C1 keeps its fraction, unlike S1. With a sum of 8, an S1 value of 2.7 counts as
                // 2 and gives about 0.66, while 0.9 gives 0.
                float& c1 = C1Band(o, b)[x * kC1Side + y];
                c1 = normalised(c1, sum);
            }
        }
    }
}

// Returns a newly allocated array with kBands slots per orientation. It is all zeros when C1 has
// not been computed or the position lies outside the 32 x 32 plane.
TEyeC1Vector TEyeHMaxFeatures::GetC1Features(int x, int y)
{
    TEyeC1Vector result{kOrientations * kBands, new float[kOrientations * kBands]()};
    if (!C1Features || x < 0 || y < 0 || x >= kSide || y >= kSide) return result;
    for (int o = 0; o < kOrientations; ++o)
        for (int b = 0; b < kC1Bands; ++b) result.Values[o * kBands + b] = C1Band(o, b)[x * kC1Side + y];
    return result;
}

void TEyeHMaxFeatures::FreeC1Features()
{
    std::free(C1Features);
    // Clearing the pointer makes a repeated call harmless, such as the destructor's after an
    // explicit one, and lets GetC1Features see that there is nothing to read.
    C1Features = nullptr;
}

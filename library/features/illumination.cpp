/*
 * Evens out the lighting of a grey picture by dividing each pixel by a heavily smoothed copy of
 * the picture. diffur builds that copy in 100 sweeps, each blending a pixel's original byte with
 * its neighbours' values from the sweep before; IlluminationReflactanceDecomposition then rewrites
 * the pixels from it. The weights depend on the original bytes, not on the estimate, so they stay
 * the same from sweep to sweep. The globals ro and lam are read throughout and must not change
 * during a call.
 */
#include "features/illumination.h"

#include <cmath>
#include <cstdlib>
#include <vector>

int ro = 3;
float lam = 100.0f;

namespace {

constexpr int kSweeps = 100;

// Weight of neighbour value n seen from centre value c (both picture bytes).
float weight(int c, int n)
{
    switch (ro) {
    // Equal values return early because two black pixels would give 0 / 0. With lam = 100, c = 100
    // and n = 50 weigh 50 * 100 / 150, about 33.
    case 1: return n == c ? 0.f : float(std::abs(c - n)) * lam / float(c + n);
    // The difference is the divisor here, so equal values take a fixed large weight instead.
    case 2: return n == c ? 100000.f : float(c < n ? c : n) * lam / float(std::abs(c - n));
    default: return lam;
    }
}

// One Jacobi update of pixel (x, y) from the previous estimate.
float relaxed(const unsigned char* pixels, const float* previous, int width, int height, int x, int y)
{
    const int at = y * width + x;
    const int c = pixels[at];
    const bool firstOrLastColumn = x == 0 || x == width - 1;
    const bool firstOrLastRow = y == 0 || y == height - 1;
    // Corners keep their own value through every sweep. Other border pixels blend only with the
    // two neighbours along their edge, so no index leaves the picture, even when it is one pixel
    // wide.
    if (firstOrLastColumn && firstOrLastRow) return float(c);
    int neighbours[4];
    int count = 0;
    if (!firstOrLastRow) {
        neighbours[count++] = at - width;
        neighbours[count++] = at + width;
    }
    if (!firstOrLastColumn) {
        neighbours[count++] = at - 1;
        neighbours[count++] = at + 1;
    }
    float numerator = float(c);
    float denominator = 0.f;
    for (int i = 0; i < count; ++i) {
        const float w = weight(c, pixels[neighbours[i]]);
        numerator += w * previous[neighbours[i]];
        // The 1 is the weight of the pixel's own byte, added to the first weight to keep
        // sweepConstant's rounding order.
        denominator = i == 0 ? w + 1.f : denominator + w;
    }
    return numerator / denominator;
}

// Mode 3 (the one in use): constant weights, so each update is a fixed blend. Same
// float operations, in the same order, as relaxed().
void sweepConstant(const unsigned char* pixels, const float* previous, float* next, int width, int height)
{
    const float w = lam;
    // With lam = 100 the divisors are 201 on an edge and 401 inside.
    const float edgeDenominator = (w + 1.f) + w;
    const float innerDenominator = ((edgeDenominator + w) + w);
    for (int y = 0; y < height; ++y) {
        const bool edgeRow = y == 0 || y == height - 1;
        const size_t row = size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const size_t at = row + x;
            const bool edgeColumn = x == 0 || x == width - 1;
            float n = float(pixels[at]);
            if (edgeRow && edgeColumn) {
                next[at] = n;
            } else if (edgeColumn) {
                n += w * previous[at - width];
                n += w * previous[at + width];
                next[at] = n / edgeDenominator;
            } else if (edgeRow) {
                n += w * previous[at - 1];
                n += w * previous[at + 1];
                next[at] = n / edgeDenominator;
            } else {
                n += w * previous[at - width];
                n += w * previous[at + width];
                n += w * previous[at - 1];
                n += w * previous[at + 1];
                next[at] = n / innerDenominator;
            }
        }
    }
}

}  // namespace

void diffur(unsigned char* pixels, float* illumination, int width, int height)
{
    if (!pixels || !illumination || width <= 0 || height <= 0) return;
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) illumination[i] = float(pixels[i]);
    std::vector<float> next(count);
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
        if (ro == 3) {
            // Every sweep reads only the previous one, so the visiting order is free.
            sweepConstant(pixels, illumination, next.data(), width, height);
        } else {
            for (int x = 0; x < width; ++x)
                for (int y = 0; y < height; ++y)
                    next[size_t(y) * width + x] = relaxed(pixels, illumination, width, height, x, y);
        }
        for (size_t i = 0; i < count; ++i) illumination[i] = next[i];
    }
}

void IlluminationReflactanceDecomposition(unsigned char* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0) return;
    std::vector<float> illumination(size_t(width) * size_t(height));
    diffur(pixels, illumination.data(), width, height);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            const size_t at = size_t(y) * width + x;
            if (pixels[at] == 0) continue;
            const float estimate = illumination[at];
            if (double(estimate) < 1e-8) {
                pixels[at] = 255;
                continue;
            }
            // A pixel equal to its estimate becomes 100, and 120 over an estimate of 80 becomes
            // 150. Beyond 2.55 times the estimate the result saturates at 255, and the cast drops
            // any fraction.
            float r = float(pixels[at]) * 100.f / estimate;
            if (r < 0.f) r = 0.f;
            if (r > 255.f) r = 255.f;
            pixels[at] = (unsigned char)r;
        }
    }
}

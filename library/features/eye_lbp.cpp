/*
 * Reduces a byte picture to one small pattern number per pixel. The circle offsets are worked out
 * once; then, for each pixel, every sample is interpolated and compared with the centre, which
 * yields one bit of a 64-bit word, and that word is turned into the label.
 */
#include "features/eye_lbp.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kit/pi.h"

namespace {

int clampIndex(int v, int size)
{
    return v < 0 ? 0 : (v > size - 1 ? size - 1 : v);
}

// The bilinear value of the circle sample at (sx, sy); coordinates below 0 fold onto
// the first column or row.
float sampleAt(const unsigned char* pixels, int width, int height, float sx, float sy)
{
    const int ix = int(sx), iy = int(sy);
    const float fx = sx - float(ix), fy = sy - float(iy);
    const int x0 = clampIndex(ix, width), y0 = clampIndex(iy, height);
    const int x1 = ix < 0 ? 0 : (ix + 1 < width - 1 ? ix + 1 : width - 1);
    const int y1 = iy < 0 ? 0 : (iy + 1 < height - 1 ? iy + 1 : height - 1);
    auto p = [&](int x, int y) { return float(pixels[size_t(y) * width + x]); };
    float v = (1 - fy) * (1 - fx) * p(x0, y0);
    v += (1 - fy) * fx * p(x1, y0);
    v += (1 - fx) * fy * p(x0, y1);
    v += fx * fy * p(x1, y1);
    return v;
}

// With 8 samples and bits 2, 3 and 4 set, start is 2 and set is 3, so the label is 3 + 2 * 7 + 2 =
// 19; the largest is 7 + 7 * 7 + 2 = 58.
int uniformLabel(uint64_t bits, int samples)
{
    int transitions = 0, start = 0, set = 0;
    for (int i = 0; i < samples; ++i) {
        const bool now = (bits >> i) & 1;
        // Bit 0 follows the last bit, so a run that wraps round counts once.
        const bool before = (bits >> (i == 0 ? samples - 1 : i - 1)) & 1;
        set += now;
        if (now && !before) {
            ++transitions;
            start = i;
        }
    }
    if (transitions > 1) return 0;
    if (set == 0) return 1;
    if (set == samples) return 2;
    return set + start * (samples - 1) + 2;
}

}  // namespace

void Calc_LBP(unsigned char* pixels, int* labels, int width, int height, int samples, int radius)
{
    if (!pixels || !labels || width <= 0 || height <= 0) return;
    std::memset(labels, 0, sizeof(int) * size_t(width) * size_t(height));
    if (samples > 64) samples = 64;
    double dx[64], dy[64];
    for (int p = 0; p < samples; ++p) {
        const float a = 2.f * (float(p) / float(samples)) * kPiSingle;
        dx[p] = radius * std::cos(double(a));
        dy[p] = radius * std::sin(double(a));
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int& label = labels[size_t(y) * width + x];
            if (samples < 1) {
                label = 1;
                continue;
            }
            const int c = pixels[size_t(y) * width + x];
            uint64_t bits = 0;
            for (int p = 0; p < samples; ++p) {
                // Rounding in the cosine can put a sample just below a whole pixel; the small
                // addition, made in double, stops the cast to int from dropping it to the pixel
                // before.
                const float sx = float(dx[p] + x + 1e-6), sy = float(dy[p] + y + 1e-6);
                if (double(sampleAt(pixels, width, height, sx, sy)) > c + 1e-6) bits |= uint64_t(1) << p;
            }
            label = uniformLabel(bits, samples);
        }
    }
}

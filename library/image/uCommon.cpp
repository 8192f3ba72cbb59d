/*
 * Allocates, copies, frees and contrast-stretches integer pictures held as separately allocated
 * lines, and sorts float lines. A picture's W, H and Data change together: allocation sets them
 * before filling the lines, and freeing resets them, so cleanup can rely on W as the length of the
 * line array. The stretch works in place in two passes, first a histogram of clamped levels, then
 * a remapping between two clip levels found from its ends.
 */
#include "image/uCommon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

void InitIntPic(TIntPic& pic, int w, int h)
{
    pic = TIntPic();
    if (w < 0 || h < 0) return;
    // At least one element is requested, because calloc may return null for zero bytes, which
    // would look like a failure.
    int** lines = static_cast<int**>(std::calloc(size_t(std::max(w, 1)), sizeof(int*)));
    if (!lines) return;
    pic.W = w;
    pic.H = h;
    pic.Data = lines;
    for (int i = 0; i < w; ++i) {
        lines[i] = static_cast<int*>(std::calloc(size_t(std::max(h, 1)), sizeof(int)));
        if (!lines[i]) {
            // The line array began as all nulls, so freeing all W entries is fine when only some
            // lines were allocated.
            FreeIntPic(pic);
            return;
        }
    }
}

void InitIntPic(TIntPic (&pics)[3], int w, int h)
{
    for (TIntPic& pic : pics) InitIntPic(pic, w, h);
}

void FreeIntPic(TIntPic& pic)
{
    if (pic.Data) {
        for (int i = 0; i < pic.W; ++i) {
            std::free(pic.Data[i]);
            pic.Data[i] = nullptr;
        }
        std::free(pic.Data);
    }
    pic = TIntPic();
}

void FreeIntPic(TIntPic (&pics)[3])
{
    for (TIntPic& pic : pics) FreeIntPic(pic);
}

void CopyInt(TIntPic& dst, TIntPic& src)
{
    if (dst.W < src.W || dst.H < src.H) {
        std::fputs("ERROR: in uCommon:CopyInt() destination have size smaller than needed\n", stderr);
        return;
    }
    for (int i = 0; i < src.W; ++i) std::memcpy(dst.Data[i], src.Data[i], sizeof(int) * size_t(src.H));
}

void CopyInt(TIntPic (&dst)[3], TIntPic (&src)[3])
{
    for (int i = 0; i < 3; ++i) CopyInt(dst[i], src[i]);
}

namespace {

// Levels outside 0..255 count as the nearest end, so no bin is addressed outside.
int level(int v)
{
    return std::clamp(v, 0, 255);
}

// First bin, walking from `from` by `dir`, at which the running share exceeds 1/256;
// `none` when there is none.
int clipLevel(const float (&bins)[256], int from, int dir, int none)
{
    float sum = 0;
    for (int b = from; b >= 0 && b < 256; b += dir) {
        sum += bins[b];
        // The share must be exceeded: with 1024 values, four at level 0 make exactly 1/256 and the
        // walk goes on.
        if (sum > 1.0f / 256) return b;
    }
    return none;
}

}  // namespace

void NormalizeImage(TIntPic& pic)
{
    if (pic.W == 0 || pic.H == 0 || !pic.Data) return;
    float bins[256] = {};
    for (int i = 0; i < pic.W; ++i)
        for (int j = 0; j < pic.H; ++j) bins[level(pic.Data[i][j])] += 1;
    const float total = float(pic.W) * float(pic.H);
    for (float& bin : bins) bin /= total;
    const int low = clipLevel(bins, 0, 1, 256), high = clipLevel(bins, 255, -1, -1);
    // Equal or adjacent clip levels give a uniform picture, which also keeps the division below
    // from having a zero divisor.
    const bool flat = std::abs(low - high) <= 1;
    for (int i = 0; i < pic.W; ++i) {
        for (int j = 0; j < pic.H; ++j) {
            int& v = pic.Data[i][j];
            if (flat) {
                v = low;
                continue;
            }
            // Clamped before rounding: levels far outside 0..255 must not overflow.
            const float stretched = float(int64_t(v) - low) / float(high - low) * 255;
            // With low 50 and high 200, level 80 becomes 30 / 150 * 255 = 51.
            v = int(std::lrint(std::clamp(stretched, 0.0f, 255.0f)));
        }
    }
}

void qsort_TPicLine_desc(TPicLine& line, int lo, int hi)
{
    if (line.Count <= 0 || !line.Values) return;
    if (lo == 0 && hi == 0) hi = line.Count - 1;
    // Bounds beyond the line would send the scans past its ends.
    lo = std::max(lo, 0);
    hi = std::min(hi, line.Count - 1);
    float* v = line.Values;
    while (lo < hi) {
        const float pivot = v[lo + (hi - lo) / 2];
        int i = lo, j = hi;
        do {
            while (v[i] > pivot) ++i;
            while (pivot > v[j]) --j;
            if (i <= j) std::swap(v[i++], v[j--]);
        } while (i <= j);
        // The test also keeps the recursion from passing 0 and 0, which would mean the whole line
        // again.
        if (lo < j) qsort_TPicLine_desc(line, lo, j);
        lo = i;
    }
}

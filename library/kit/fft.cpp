/*
 * Transforms real float planes to packed spectra and back, computing in double. The forward
 * direction runs the rows, keeps columns 0 .. N/2, runs those columns and packs the result over
 * the input; the inverse unpacks, runs the columns, then rebuilds and runs the rows. Both only
 * read the spec, which must be allocated first and freed last, and both allocate their own work
 * vectors, so the buffer argument is ignored. Spectra multiplied in between must have the same
 * dimensions.
 */
#include "kit/fft.h"

#include <cmath>
#include <complex>
#include <new>
#include <vector>

#include "kit/pi.h"

using Complex = std::complex<double>;

// Filled once by ippiFFTInitAlloc_R_32f and passed as const afterwards. The root tables must match
// width and height, because transform() indexes them by the length it is given.
struct KitFFTSpec {
    int width = 0;   // N, horizontal points
    int height = 0;  // M, vertical points
    int flag = 0;
    std::vector<Complex> rootsX, rootsY;  // e^{-2 pi i k / n}, k < n / 2
};

namespace {

// Bits that scaleFor tests one by one, so they can be combined.
constexpr int kDivForward = 1, kDivInverse = 2, kDivSqrt = 4;

// Half a turn is enough, since the butterflies get the other half by subtraction. Each root is
// computed directly rather than by repeated multiplication, so rounding errors don't build up
// along the table.
std::vector<Complex> rootsOf(int n)
{
    std::vector<Complex> r(n / 2);
    for (int k = 0; k < n / 2; ++k) r[k] = std::polar(1.0, -2.0 * kPi * k / n);
    return r;
}

// Iterative radix-2 transform in place; the inverse uses conjugate roots, unscaled.
void transform(Complex* a, int n, const std::vector<Complex>& roots, bool inverse)
{
    // Puts the input in bit-reversed order: j tracks the reversal of i by adding one from the top
    // bit down. For n = 8, i = 1, 2, 3, 4 gives j = 4, 2, 6, 1. The test i < j swaps each pair
    // once; without it a second swap would undo the first.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (int len = 2; len <= n; len <<= 1) {
        // One table serves all stages: for n = 8 and len = 4 the stride is 2, so k = 0, 1 use
        // roots 0 and 2.
        const int stride = n / len;
        for (int i = 0; i < n; i += len) {
            for (int k = 0; k < len / 2; ++k) {
                Complex w = roots[k * stride];
                if (inverse) w = std::conj(w);
                const Complex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

float* rowAt(float* base, int step, int row)
{
    return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(base) + intptr_t(row) * step);
}

// The square-root flag wins over the others and applies in both directions, so a round trip
// divides by the number of points in total. A flag for the other direction alone leaves the scale
// at 1.
double scaleFor(const KitFFTSpec& s, bool inverse)
{
    const double points = double(s.width) * s.height;
    if (s.flag & kDivSqrt) return 1.0 / std::sqrt(points);
    if (inverse && (s.flag & kDivInverse)) return 1.0 / points;
    if (!inverse && (s.flag & kDivForward)) return 1.0 / points;
    return 1.0;
}

// The half spectrum (columns l = 0..N/2) into the packed plane; the parts that the
// symmetry F(-k,-l) = conj F(k,l) determines are left out.
void pack(const std::vector<Complex>& halfSpectrum, int n, int m, float* plane, int step)
{
    const int half = n / 2 + 1;
    auto at = [&](int k, int l) { return halfSpectrum[size_t(k) * half + l]; };
    // Positions run through the plane as if its rows were joined without padding, so a packed
    // column may span several rows.
    auto put = [&](int flat, double v) { rowAt(plane, step, flat / n)[flat % n] = float(v); };
    // For real input these two columns mirror themselves, so k = 0 and M/2 are real and only k = 1
    // .. M/2-1 need storing as complex values.
    for (int c = 0; c < 2; ++c) {
        const int l = c == 0 ? 0 : n / 2, base = c * m;
        put(base, at(0, l).real());
        put(base + 1, at(m / 2, l).real());
        for (int k = 1; k < m / 2; ++k) {
            put(base + 2 * k, at(k, l).real());
            put(base + 2 * k + 1, at(k, l).imag());
        }
    }
    for (int l = 1; l < n / 2; ++l)
        for (int k = 0; k < m; ++k) {
            // For n = 8, m = 4, the entry l = 2, k = 1 goes to 8 + (4 + 1) * 2 = 18, which is row
            // 2, column 2. The last pair lands at 30 and 31, exactly filling the 32 floats.
            const int flat = 2 * m + ((l - 1) * m + k) * 2;
            put(flat, at(k, l).real());
            put(flat + 1, at(k, l).imag());
        }
}

// Reads the positions pack() writes; the two must change together. The lower halves of columns 0
// and N/2 are restored as conjugates.
std::vector<Complex> unpack(const float* plane, int step, int n, int m)
{
    const int half = n / 2 + 1;
    std::vector<Complex> spectrum(size_t(m) * half);
    auto get = [&](int flat) { return double(rowAt(const_cast<float*>(plane), step, flat / n)[flat % n]); };
    for (int c = 0; c < 2; ++c) {
        const int l = c == 0 ? 0 : n / 2, base = c * m;
        spectrum[l] = Complex(get(base), 0);
        spectrum[size_t(m / 2) * half + l] = Complex(get(base + 1), 0);
        for (int k = 1; k < m / 2; ++k) {
            const Complex v(get(base + 2 * k), get(base + 2 * k + 1));
            spectrum[size_t(k) * half + l] = v;
            spectrum[size_t(m - k) * half + l] = std::conj(v);
        }
    }
    for (int l = 1; l < n / 2; ++l)
        for (int k = 0; k < m; ++k) {
            const int flat = 2 * m + ((l - 1) * m + k) * 2;
            spectrum[size_t(k) * half + l] = Complex(get(flat), get(flat + 1));
        }
    return spectrum;
}

}  // namespace

KitStatus ippiFFTInitAlloc_R_32f(KitFFTSpec** spec, int orderX, int orderY, int flag, int)
{
    if (!spec) return kitNullPtrErr;
    *spec = nullptr;
    // An order of 0 would give a single point, where columns 0 and N/2 coincide and the packed
    // layout no longer works.
    if (orderX < 1 || orderX > 10 || orderY < 1 || orderY > 10) return kitBadArgErr;
    KitFFTSpec* s = new (std::nothrow) KitFFTSpec;
    if (!s) return kitNullPtrErr;
    s->width = 1 << orderX;
    s->height = 1 << orderY;
    s->flag = flag;
    s->rootsX = rootsOf(s->width);
    s->rootsY = rootsOf(s->height);
    *spec = s;
    return kitOk;
}

// A null spec is accepted, as deleting null does nothing.
KitStatus ippiFFTFree_R_32f(KitFFTSpec* spec)
{
    delete spec;
    return kitOk;
}

KitStatus ippiFFTFwd_RToPack_32f_C1IR(float* plane, int step, const KitFFTSpec* spec, uint8_t*)
{
    if (!plane || !spec) return kitNullPtrErr;
    const int n = spec->width, m = spec->height, half = n / 2 + 1;
    // The line is shared by the row and column passes, so it takes the longer dimension.
    std::vector<Complex> spectrum(size_t(m) * half), line(std::max(n, m));
    for (int y = 0; y < m; ++y) {
        const float* row = rowAt(plane, step, y);
        for (int x = 0; x < n; ++x) line[x] = Complex(row[x], 0);
        transform(line.data(), n, spec->rootsX, false);
        // The dropped values are conjugates of kept ones: for n = 8, five of eight are stored.
        for (int l = 0; l < half; ++l) spectrum[size_t(y) * half + l] = line[l];
    }
    const double scale = scaleFor(*spec, false);
    for (int l = 0; l < half; ++l) {
        for (int y = 0; y < m; ++y) line[y] = spectrum[size_t(y) * half + l];
        transform(line.data(), m, spec->rootsY, false);
        for (int k = 0; k < m; ++k) spectrum[size_t(k) * half + l] = line[k] * scale;
    }
    pack(spectrum, n, m, plane, step);
    return kitOk;
}

KitStatus ippiFFTInv_PackToR_32f_C1IR(float* plane, int step, const KitFFTSpec* spec, uint8_t*)
{
    if (!plane || !spec) return kitNullPtrErr;
    const int n = spec->width, m = spec->height, half = n / 2 + 1;
    std::vector<Complex> spectrum = unpack(plane, step, n, m), line(std::max(n, m));
    for (int l = 0; l < half; ++l) {
        for (int k = 0; k < m; ++k) line[k] = spectrum[size_t(k) * half + l];
        transform(line.data(), m, spec->rootsY, true);
        for (int y = 0; y < m; ++y) spectrum[size_t(y) * half + l] = line[y];
    }
    const double scale = scaleFor(*spec, true);
    for (int y = 0; y < m; ++y) {
        for (int l = 0; l < half; ++l) line[l] = spectrum[size_t(y) * half + l];
        // Rebuilds the upper half from values already loaded: for n = 8, entries 5, 6, 7 come from
        // 3, 2, 1. This symmetry makes the row's result real, so only the real part is written
        // back.
        for (int l = half; l < n; ++l) line[l] = std::conj(line[n - l]);
        transform(line.data(), n, spec->rootsX, true);
        float* row = rowAt(plane, step, y);
        for (int x = 0; x < n; ++x) row[x] = float(line[x].real() * scale);
    }
    return kitOk;
}

KitStatus ippiMulPack_32f_C1IR(const float* src, int srcStep, float* srcDst, int srcDstStep, KitSize roi)
{
    if (!src || !srcDst) return kitNullPtrErr;
    // Even dimensions keep each pair within one row and make the second edge column start at an
    // even position.
    if (kitEmpty(roi) || roi.width % 2 || roi.height % 2) return kitSizeErr;
    const int n = roi.width, m = roi.height, total = n * m;
    auto a = [&](int flat) { return rowAt(const_cast<float*>(src), srcStep, flat / n)[flat % n]; };
    auto b = [&](int flat) -> float& { return rowAt(srcDst, srcDstStep, flat / n)[flat % n]; };
    // Two real pairs per edge column (F(0,l), F(M/2,l)); complex pairs everywhere else.
    for (int flat = 0; flat < total; flat += 2) {
        // For n = 8, m = 4 the pairs at 0 and 4 each hold two independent real values; a complex
        // product would mix them.
        const bool realPair = flat == 0 || flat == m;
        if (realPair) {
            b(flat) *= a(flat);
            b(flat + 1) *= a(flat + 1);
        } else {
            // Both parts are computed before either is stored, because b refers to the plane
            // itself and im still needs the old real part.
            const float re = a(flat) * b(flat) - a(flat + 1) * b(flat + 1);
            const float im = a(flat) * b(flat + 1) + a(flat + 1) * b(flat);
            b(flat) = re;
            b(flat + 1) = im;
        }
    }
    return kitOk;
}

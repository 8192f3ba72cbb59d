// The shape modes: principal directions of the aligned training grids about the mean grid,
// made orthonormal around the 24 values the locator's first, second and last modes are
// known to start with. Nodes a set does not mark are missing data: their moments are
// estimated from the modes themselves (expectation-maximisation of probabilistic
// principal components), so Caltech's eyes and nose count as much as a full grid's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "features/grid.h"
#include "locator_training.h"

namespace {

constexpr int kDims = 80;
constexpr int kModes = 32;
constexpr int kRounds = 12;

const float kEigenvalues[kModes] = {113.036f, 75.7185f, 35.1483f, 30.7707f, 26.0522f, 24.4643f, 19.1502f, 15.5305f,
                                    15.1789f, 14.16f,   11.8276f, 11.7808f, 11.3155f, 10.2677f, 9.63387f, 9.51171f,
                                    8.62985f, 8.52741f, 8.31742f, 7.80618f, 7.51397f, 7.20406f, 7.12278f, 6.83946f,
                                    6.5041f,  6.11059f, 5.91469f, 5.54226f, 5.51173f, 5.08786f, 4.90113f, 4.717f};

struct FixedStart {
    int row;
    double values[8];
};
const FixedStart kFixed[3] = {
    {0, {0.04600, 0.19463, -0.02029, 0.19463, 0.03010, 0.22172, 0.04164, 0.10077}},
    {1, {0.14218, -0.00993, 0.16800, -0.00993, 0.23897, -0.02200, 0.17984, -0.02476}},
    {31, {-0.04433, 0.05608, -0.03676, 0.05608, 0.07817, -0.17911, 0.02592, -0.05817}},
};

using Vec = std::vector<double>;
using Mat = std::vector<Vec>;

double dot(const Vec& a, const Vec& b, int from = 0)
{
    double s = 0;
    for (size_t i = size_t(from); i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// Cyclic Jacobi: eigenvectors of a symmetric matrix as rows, by decreasing eigenvalue.
Mat eigenvectors(Mat a, Vec& values)
{
    const int n = int(a.size());
    Mat v(size_t(n), Vec(size_t(n), 0.0));
    for (int i = 0; i < n; ++i) v[size_t(i)][size_t(i)] = 1;
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) off += a[size_t(p)][size_t(q)] * a[size_t(p)][size_t(q)];
        if (off < 1e-22) break;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) {
                const double apq = a[size_t(p)][size_t(q)];
                if (std::fabs(apq) < 1e-300) continue;
                const double theta = (a[size_t(q)][size_t(q)] - a[size_t(p)][size_t(p)]) / (2 * apq);
                const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < n; ++k) {
                    const double akp = a[size_t(k)][size_t(p)], akq = a[size_t(k)][size_t(q)];
                    a[size_t(k)][size_t(p)] = c * akp - s * akq;
                    a[size_t(k)][size_t(q)] = s * akp + c * akq;
                }
                for (int k = 0; k < n; ++k) {
                    const double apk = a[size_t(p)][size_t(k)], aqk = a[size_t(q)][size_t(k)];
                    a[size_t(p)][size_t(k)] = c * apk - s * aqk;
                    a[size_t(q)][size_t(k)] = s * apk + c * aqk;
                }
                for (int k = 0; k < n; ++k) {
                    const double vkp = v[size_t(p)][size_t(k)], vkq = v[size_t(q)][size_t(k)];
                    v[size_t(p)][size_t(k)] = c * vkp - s * vkq;
                    v[size_t(q)][size_t(k)] = s * vkp + c * vkq;
                }
            }
    }
    std::vector<int> order(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) order[size_t(i)] = i;
    std::sort(order.begin(), order.end(),
              [&](int x, int y) { return a[size_t(x)][size_t(x)] > a[size_t(y)][size_t(y)]; });
    Mat out;
    values.clear();
    for (int i : order) {
        out.push_back(v[size_t(i)]);
        values.push_back(a[size_t(i)][size_t(i)]);
    }
    return out;
}

// Solves the small symmetric system m x = b (Gaussian elimination with pivoting).
Vec solve(Mat m, Vec b)
{
    const size_t n = b.size();
    for (size_t c = 0; c < n; ++c) {
        size_t p = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        std::swap(m[c], m[p]);
        std::swap(b[c], b[p]);
        for (size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = m[r][c] / m[c][c];
            for (size_t k = c; k < n; ++k) m[r][k] -= f * m[c][k];
            b[r] -= f * b[c];
        }
    }
    for (size_t c = 0; c < n; ++c) b[c] /= m[c][c];
    return b;
}

// A unit vector starting with the fixed values, orthogonal to the rows done, and as
// close to target as that allows.
Vec fixedRow(const FixedStart& fixed, const Vec& target, const Mat& done)
{
    Vec f(kDims, 0.0);
    double fixedNorm = 0;
    for (int i = 0; i < 8; ++i) {
        f[size_t(i)] = fixed.values[i];
        fixedNorm += fixed.values[i] * fixed.values[i];
    }
    // Minimum-norm free part meeting the orthogonality constraints.
    const size_t m = done.size();
    Vec g0(kDims, 0.0);
    if (m > 0) {
        Mat gram(m, Vec(m, 0.0));
        Vec rhs(m, 0.0);
        for (size_t a = 0; a < m; ++a) {
            for (size_t b = 0; b < m; ++b) gram[a][b] = dot(done[a], done[b], 8);
            rhs[a] = -dot(f, done[a]);
        }
        const Vec y = solve(gram, rhs);
        for (size_t a = 0; a < m; ++a)
            for (int i = 8; i < kDims; ++i) g0[size_t(i)] += y[a] * done[a][size_t(i)];
    }
    // The target's free part with the constrained directions removed (Gram-Schmidt on
    // the free parts of the rows done).
    Vec h(kDims, 0.0);
    for (int i = 8; i < kDims; ++i) h[size_t(i)] = target[size_t(i)];
    Mat basis;
    for (const Vec& d : done) {
        Vec b(kDims, 0.0);
        for (int i = 8; i < kDims; ++i) b[size_t(i)] = d[size_t(i)];
        for (const Vec& e : basis) {
            const double k = dot(b, e);
            for (int i = 8; i < kDims; ++i) b[size_t(i)] -= k * e[size_t(i)];
        }
        const double len = std::sqrt(dot(b, b));
        if (len < 1e-12) continue;
        for (double& x : b) x /= len;
        basis.push_back(b);
    }
    for (const Vec& e : basis) {
        const double k = dot(h, e);
        for (int i = 8; i < kDims; ++i) h[size_t(i)] -= k * e[size_t(i)];
    }
    const double room = 1.0 - fixedNorm - dot(g0, g0);
    if (room < 0) {
        std::fprintf(stderr, "shape row %d cannot keep its fixed start\n", fixed.row);
        std::exit(1);
    }
    const double hl = std::sqrt(dot(h, h));
    for (int i = 8; i < kDims; ++i) f[size_t(i)] = g0[size_t(i)] + std::sqrt(room) * h[size_t(i)] / hl;
    return f;
}

Vec orthonormalised(Vec v, const Mat& done)
{
    for (const Vec& d : done) {
        const double k = dot(v, d);
        for (int i = 0; i < kDims; ++i) v[size_t(i)] -= k * d[size_t(i)];
    }
    const double len = std::sqrt(dot(v, v));
    for (double& x : v) x /= len;
    return v;
}

// The grid moved, scaled and turned (least squares) onto the mean grid: what remains is
// shape, since the search's own genes carry position, scale and turn.
Vec alignedResidual(const TGrid& g)
{
    double mx = 0, my = 0, gx = 0, gy = 0;
    for (int n = 0; n < 40; ++n) {
        mx += MeanGrid40.Node(n).x, my += MeanGrid40.Node(n).y;
        gx += g.Node(n).x, gy += g.Node(n).y;
    }
    mx /= 40, my /= 40, gx /= 40, gy /= 40;
    double a = 0, b = 0, norm = 0;
    for (int n = 0; n < 40; ++n) {
        const double ux = g.Node(n).x - gx, uy = g.Node(n).y - gy;
        const double vx = MeanGrid40.Node(n).x - mx, vy = MeanGrid40.Node(n).y - my;
        a += ux * vx + uy * vy;
        b += ux * vy - uy * vx;
        norm += ux * ux + uy * uy;
    }
    a /= norm, b /= norm;
    Vec r(kDims);
    for (int n = 0; n < 40; ++n) {
        const double ux = g.Node(n).x - gx, uy = g.Node(n).y - gy;
        r[size_t(2 * n)] = mx + a * ux - b * uy - MeanGrid40.Node(n).x;
        r[size_t(2 * n + 1)] = my + b * ux + a * uy - MeanGrid40.Node(n).y;
    }
    return r;
}

Mat inverse(Mat m)
{
    const size_t n = m.size();
    Mat inv(n, Vec(n, 0.0));
    for (size_t i = 0; i < n; ++i) inv[i][i] = 1;
    for (size_t c = 0; c < n; ++c) {
        size_t p = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        std::swap(m[c], m[p]);
        std::swap(inv[c], inv[p]);
        const double d = m[c][c];
        for (size_t k = 0; k < n; ++k) m[c][k] /= d, inv[c][k] /= d;
        for (size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = m[r][c];
            for (size_t k = 0; k < n; ++k) m[r][k] -= f * m[c][k], inv[r][k] -= f * inv[c][k];
        }
    }
    return inv;
}

// For the samples that see the same coordinates: how their unseen coordinates follow
// from the seen ones under the modes (rows of pca, variances values, noise elsewhere).
struct Completion {
    Mat fromSeen;   // mode coefficients = fromSeen x residual (seen coordinates only)
    Mat uncertain;  // the unseen coordinates' expected moments beyond their estimates
};

Completion completion(const std::vector<bool>& seen, const Mat& pca, const Vec& values, double noise)
{
    Mat precision(kModes, Vec(kModes, 0.0));
    for (int k = 0; k < kModes; ++k) {
        for (int l = 0; l < kModes; ++l)
            for (int i = 0; i < kDims; ++i)
                if (seen[size_t(i)])
                    precision[size_t(k)][size_t(l)] += pca[size_t(k)][size_t(i)] * pca[size_t(l)][size_t(i)] / noise;
        precision[size_t(k)][size_t(k)] += 1.0 / std::max(values[size_t(k)], noise);
    }
    const Mat spread = inverse(precision);
    Completion c{Mat(kModes, Vec(kDims, 0.0)), Mat(kDims, Vec(kDims, 0.0))};
    for (int k = 0; k < kModes; ++k)
        for (int i = 0; i < kDims; ++i)
            if (seen[size_t(i)])
                for (int l = 0; l < kModes; ++l)
                    c.fromSeen[size_t(k)][size_t(i)] +=
                        spread[size_t(k)][size_t(l)] * pca[size_t(l)][size_t(i)] / noise;
    Mat spreadModes(kModes, Vec(kDims, 0.0));  // spread x pca
    for (int k = 0; k < kModes; ++k)
        for (int l = 0; l < kModes; ++l)
            for (int j = 0; j < kDims; ++j)
                spreadModes[size_t(k)][size_t(j)] += spread[size_t(k)][size_t(l)] * pca[size_t(l)][size_t(j)];
    for (int i = 0; i < kDims; ++i)
        for (int j = 0; j < kDims; ++j) {
            if (seen[size_t(i)] || seen[size_t(j)]) continue;
            double v = i == j ? noise : 0.0;
            for (int k = 0; k < kModes; ++k) v += pca[size_t(k)][size_t(i)] * spreadModes[size_t(k)][size_t(j)];
            c.uncertain[size_t(i)][size_t(j)] = v;
        }
    return c;
}

// The moments of the aligned grids about the mean grid, unmarked nodes completed.
Mat completedMoment(const std::vector<ShapeSample>& shapes, Vec& values)
{
    std::vector<Vec> residuals;
    std::map<std::vector<bool>, std::vector<size_t>> byMask;
    for (const ShapeSample& s : shapes) {
        std::vector<bool> seen(kDims);
        for (int i = 0; i < kDims; ++i) seen[size_t(i)] = s.marked[i / 2];
        byMask[seen].push_back(residuals.size());
        residuals.push_back(alignedResidual(s.truth));
    }
    const double count = double(residuals.size());
    Mat moment(kDims, Vec(kDims, 0.0));
    for (const Vec& d : residuals)  // first round: unmarked nodes at their fitted places
        for (int i = 0; i < kDims; ++i)
            for (int j = 0; j < kDims; ++j) moment[size_t(i)][size_t(j)] += d[size_t(i)] * d[size_t(j)] / count;
    for (int round = 0; round < kRounds; ++round) {
        const Mat pca = eigenvectors(moment, values);
        double noise = 0;
        for (int k = kModes; k < kDims; ++k) noise += std::max(0.0, values[size_t(k)]) / (kDims - kModes);
        noise = std::max(noise, 1e-3);
        Mat next(kDims, Vec(kDims, 0.0));
        for (const auto& [seen, members] : byMask) {
            const Completion c = completion(seen, pca, values, noise);
            for (size_t m : members) {
                Vec& r = residuals[m];
                Vec coeff(kModes);
                for (int k = 0; k < kModes; ++k) coeff[size_t(k)] = dot(c.fromSeen[size_t(k)], r);
                for (int i = 0; i < kDims; ++i) {
                    if (seen[size_t(i)]) continue;
                    r[size_t(i)] = 0;
                    for (int k = 0; k < kModes; ++k) r[size_t(i)] += pca[size_t(k)][size_t(i)] * coeff[size_t(k)];
                }
                for (int i = 0; i < kDims; ++i)
                    for (int j = 0; j < kDims; ++j)
                        next[size_t(i)][size_t(j)] += r[size_t(i)] * r[size_t(j)] / count;
            }
            for (int i = 0; i < kDims; ++i)
                for (int j = 0; j < kDims; ++j)
                    next[size_t(i)][size_t(j)] += c.uncertain[size_t(i)][size_t(j)] * double(members.size()) / count;
        }
        moment = next;
    }
    return moment;
}

}  // namespace

void WriteShapeModes(const std::string& path, const std::vector<ShapeSample>& shapes)
{
    Vec values;
    const Mat moment = completedMoment(shapes, values);
    const Mat pca = eigenvectors(moment, values);
    std::printf("shape spread (sqrt of eigenvalues):");
    for (int k = 0; k < kModes; ++k) std::printf(" %.1f", std::sqrt(std::max(0.0, values[size_t(k)])));
    std::printf("\n");

    Mat rows(kModes);
    Mat done;
    for (const FixedStart& fixed : kFixed) {
        Vec target = pca[size_t(fixed.row)];
        double agree = 0;
        for (int i = 0; i < 8; ++i) agree += target[size_t(i)] * fixed.values[i];
        if (agree < 0)
            for (double& x : target) x = -x;
        rows[size_t(fixed.row)] = fixedRow(fixed, target, done);
        std::printf("mode %d keeps %.3f of its trained direction\n", fixed.row,
                    std::fabs(dot(rows[size_t(fixed.row)], target)));
        done.push_back(rows[size_t(fixed.row)]);
    }
    for (int k = 2; k < kModes - 1; ++k) {
        rows[size_t(k)] = orthonormalised(pca[size_t(k)], done);
        done.push_back(rows[size_t(k)]);
    }
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fprintf(f, "// Generated by tools/train-locator; do not edit.\n");
    std::fprintf(f, "// Shape modes of the training grids (x, y per node) and the ranges the search draws from.\n");
    std::fprintf(f,
                 "#include \"data/locator_tables.h\"\n\nconst float eigengrids[kShapeModes][2 * kGridNodes] = {\n");
    for (const Vec& row : rows) {
        std::fprintf(f, "    {");
        for (int i = 0; i < kDims; ++i)
            std::fprintf(f, "%s%.8ef%s", i % 8 == 0 ? "\n        " : "", row[size_t(i)], i + 1 < kDims ? ", " : "");
        std::fprintf(f, "},\n");
    }
    std::fprintf(f, "};\n\nconst float eigenvalues[kShapeModes] = {");
    for (int k = 0; k < kModes; ++k) std::fprintf(f, "%s%gf", k ? ", " : "", double(kEigenvalues[k]));
    std::fprintf(f, "};\n");
    std::fclose(f);
}

/*
 * Computes, for a whole face grid at once, the node positions that a set of shape parameters gives
 * and the slots where those nodes' scores are cached. The first kernel writes clamped x, y pairs
 * in the layout the second one reads. Both work on fixed-size vectors and keep no state between
 * calls; the two functions at the end return each kernel for a requested processor build.
 */
#include "features/grid_kernels.h"

#include <cstring>

namespace {

using Floats8 = float __attribute__((vector_size(32)));
using Floats16 = float __attribute__((vector_size(64)));
using Ints8 = int32_t __attribute__((vector_size(32)));

constexpr int kCoordinates = 2 * kGridNodes;

KIT_BUILD_BODY void shapeGridBody(const float (*mean)[2], const float* coeff, float dx, float dy, float sx, float sy,
                                  float C, float S, float (*out)[2])
{
    // Across the 80 coordinates: each keeps adding its own terms in mode order.
    constexpr int kBlocks = kCoordinates / 16;
    // Five blocks of 16 floats hold the 40 x, y pairs exactly. The node count must stay a multiple
    // of 8, or the last coordinates would be left out.
    Floats16 value[kBlocks];
    std::memcpy(value, mean, sizeof value);
    for (int k = 0; k < kShapeModes; ++k) {
        const float c = coeff[k];
        for (int b = 0; b < kBlocks; ++b) {
            Floats16 mode;
            std::memcpy(&mode, eigengrids[k] + 16 * b, sizeof mode);
            value[b] += c * mode;
        }
    }
    float shape[kCoordinates];
    std::memcpy(shape, value, sizeof shape);
    float X[kGridNodes];
    float Y[kGridNodes];
    float cx = 0;
    float cy = 0;
    for (int n = 0; n < kGridNodes; ++n) {
        X[n] = shape[2 * n] + dx;
        Y[n] = shape[2 * n + 1] + dy;
        cx += X[n];
        cy += Y[n];
    }
    // The centroid is taken after the shift, so scaling and turning happen about the moved face
    // and leave its centre in place until the clamp.
    cx /= float(kGridNodes);
    cy /= float(kGridNodes);
    for (int n = 0; n < kGridNodes; ++n) {
        const float u = (X[n] - cx) * sx;
        const float v = (Y[n] - cy) * sy;
        const float x = (u * C - S * v) + cx;
        const float y = (u * S + v * C) + cy;
        // A NaN gene (never produced by the search) lands at 0 rather than off the caches.
        out[n][0] = x > 255.0f ? 255.0f : (x >= 0.0f ? x : 0.0f);
        out[n][1] = y > 255.0f ? 255.0f : (y >= 0.0f ? y : 0.0f);
    }
}

KIT_BUILD_BODY void nodeEntriesBody(const float (*nodes)[2], float right, float bottom, int even, int32_t* entry)
{
    constexpr int kHalf = 128;  // cache side / 2
    const Floats8 margin = Floats8{} + 3.0f;
    const Floats8 rightEdge = Floats8{} + right;
    const Floats8 bottomEdge = Floats8{} + bottom;
    const Ints8 ramp = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int n0 = 0; n0 < kGridNodes; n0 += 8) {
        Floats16 pairs;
        std::memcpy(&pairs, nodes[n0], sizeof pairs);
        const Floats8 x = __builtin_shufflevector(pairs, pairs, 0, 2, 4, 6, 8, 10, 12, 14);
        const Floats8 y = __builtin_shufflevector(pairs, pairs, 1, 3, 5, 7, 9, 11, 13, 15);
        // The comparisons are strict, so a node at x = 3 is outside; a NaN coordinate fails them
        // too and ends as -1.
        const Ints8 inside = (margin < x) & (x < rightEdge) & (margin < y) & (y < bottomEdge);
        // Inside the margin both coordinates lie in 3 .. 252, so the conversions and the
        // cache places are in range; outside it the lanes are discarded.
        const Floats8 xs = inside ? x : margin;
        const Floats8 ys = inside ? y : margin;
        const Ints8 X = __builtin_convertvector(xs, Ints8) & even;
        const Ints8 Y = __builtin_convertvector(ys, Ints8) & even;
        // Each node has four planes of 128 x 128, one per parity of X and Y. Node 1 at X = 101, Y
        // = 50 gets plane 4 + 2 + 0 = 6 and place (6 * 128 + 50) * 128 + 25 = 104729.
        const Ints8 plane = ((ramp + n0) << 2) + ((X & 1) << 1) + (Y & 1);
        const Ints8 place = ((plane * kHalf + (X >> 1)) * kHalf) + (Y >> 1);
        const Ints8 result = inside ? place : Ints8{} - 1;
        std::memcpy(entry + n0, &result, sizeof result);
    }
}

}  // namespace

ShapeGridFunction ShapeGridIn(ProcessorBuild build)
{
    return EachBuild<shapeGridBody, ProcessorBuild::Avx512>::In(build);
}

NodeEntriesFunction NodeEntriesIn(ProcessorBuild build)
{
    return EachBuild<nodeEntriesBody, ProcessorBuild::Avx512>::In(build);
}

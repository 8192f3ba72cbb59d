// The row kernels of the 8-bit resize (kit/resize.cpp), in processor builds. Source rows
// go through the horizontal pass kResizeBatch at a time, side by side: turned on their
// side and widened to floats (sample x of row r at [x * kResizeBatch + r]), so that each
// tap is one contiguous load for all the batch's rows. Every output sums its taps in tap
// order from 0 in single precision, as the one-pixel-at-a-time float loop does, so every
// build gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/processor_builds.h"

constexpr int kResizeBatch = 8;

struct ResizeRows {
    // columns[x * kResizeBatch + r] = rows[r][x] for x < samples.
    void (*turn)(const uint8_t* const* rows, int samples, float* columns);
    // For each batch row r, destination pixel d < dstW and channel c < channels (1, 3 or 4):
    // out[r][d * channels + c] = the sum over k < count, from 0 and in order, of
    // weight[d * count + k] * columns[((first[d] + k) * channels + c) * kResizeBatch + r].
    void (*scale)(const float* columns, int channels, const int* first, const float* weight, int count, int dstW,
                  float* const* out);
    // out[i] = the sum over k < taps, from 0 and in order, of weight[k] * lines[k][i],
    // clamped to [0, 255] and rounded half up, for i < n.
    void (*blend)(const float* const* lines, const float* weight, int taps, size_t n, uint8_t* out);
};

// The kernels in the given build, which must run here; the tests hold each equal to plain
// loops.
const ResizeRows& ResizeRowsIn(ProcessorBuild build);

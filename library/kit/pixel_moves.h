// Row and block kernels behind the kit's three-to-four channel moves and its four-byte
// transpose, and both in one pass: the BMP codec moves every pixel of a picture through
// them twice. Each table holds one processor build of the same kernels (built for
// Baseline and AVX2; AVX-512 processors run the AVX2 one). Sources and destinations do
// not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/processor_builds.h"

struct PixelMoves {
    // Three-byte pixels to four-byte ones, channels kept or reversed (c2, c1, c0), the
    // fourth byte fourth.
    void (*expand)(const uint8_t* src, uint8_t* dst, int width, bool reversed, uint8_t fourth);
    // Four-byte pixels to three-byte ones, channels kept or reversed; the fourth dropped.
    void (*pack)(const uint8_t* src, uint8_t* dst, int width, bool reversed);
    // Destination pixel (x, y) = source pixel (y, x) of a width x height source region
    // of four-byte pixels; steps in bytes, either may be negative.
    void (*transpose)(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height);
    // Destination four-byte pixel (x, y) = source three-byte pixel (y, x), channels kept
    // or reversed, the fourth byte fourth: expand fused with transpose.
    void (*expandTranspose)(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height,
                            bool reversed, uint8_t fourth);
    // Destination three-byte pixel (x, y) = source four-byte pixel (y, x), channels kept
    // or reversed: transpose fused with pack.
    void (*transposePack)(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height,
                          bool reversed);
};

// The kernels in the given build, which must run here; the tests hold each equal to plain
// loops.
const PixelMoves& PixelMovesIn(ProcessorBuild build);
// The kernels in the best build this processor runs.
const PixelMoves& VectorPixelMoves();

// Asks for rows x bytes of a region ahead of their turn. A walk in tiles, whose strided
// side the processor cannot foresee, prefetches its next tile while it moves this one.
inline void PrefetchRows(const uint8_t* first, ptrdiff_t step, int rows, int bytes)
{
    for (int y = 0; y < rows; ++y)
        for (int k = 0; k < bytes; k += 64) __builtin_prefetch(first + y * step + k);
}

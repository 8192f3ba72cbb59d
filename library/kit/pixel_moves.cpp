#include "kit/pixel_moves.h"

#include <cstddef>
#include <cstring>

#include "kit/multi_target.h"

namespace {

using Bytes = uint8_t __attribute__((vector_size(16)));
using Quads = uint32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Bytes load(const uint8_t* p)
{
    Bytes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One pixel's three colours, kept or reversed.
[[gnu::always_inline]] inline void moveColours(const uint8_t* p, uint8_t* q, bool reversed)
{
    q[0] = p[reversed ? 2 : 0];
    q[1] = p[1];
    q[2] = p[reversed ? 0 : 2];
}

// Four pixels a step: 12 bytes in, 16 out. A whole 16-byte load is taken while two more
// pixels follow, so that no byte past the row is read.
[[gnu::always_inline]] inline void expandBody(const uint8_t* s, uint8_t* d, int width, bool reversed, uint8_t fourth)
{
    const Bytes colours = {255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0};
    const Bytes alpha = {0, 0, 0, fourth, 0, 0, 0, fourth, 0, 0, 0, fourth, 0, 0, 0, fourth};
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        Bytes v = {};
        if (x + 6 <= width)
            v = load(s + 3 * ptrdiff_t(x));
        else
            std::memcpy(&v, s + 3 * ptrdiff_t(x), 12);
        const Bytes out = reversed ? __builtin_shufflevector(v, v, 2, 1, 0, 0, 5, 4, 3, 0, 8, 7, 6, 0, 11, 10, 9, 0)
                                   : __builtin_shufflevector(v, v, 0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0);
        const Bytes pixels = (out & colours) | alpha;
        std::memcpy(d + 4 * ptrdiff_t(x), &pixels, sizeof pixels);
    }
    for (; x < width; ++x) {
        moveColours(s + 3 * ptrdiff_t(x), d + 4 * ptrdiff_t(x), reversed);
        d[4 * ptrdiff_t(x) + 3] = fourth;
    }
}

// Four pixels a step: 16 bytes in, 12 out; a whole 16-byte store while two more pixels
// follow (the next step writes its last four bytes again).
[[gnu::always_inline]] inline void packBody(const uint8_t* s, uint8_t* d, int width, bool reversed)
{
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const Bytes v = load(s + 4 * ptrdiff_t(x));
        const Bytes out = reversed
                              ? __builtin_shufflevector(v, v, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0, 0, 0, 0)
                              : __builtin_shufflevector(v, v, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0);
        std::memcpy(d + 3 * ptrdiff_t(x), &out, x + 6 <= width ? 16 : 12);
    }
    for (; x < width; ++x) moveColours(s + 4 * ptrdiff_t(x), d + 3 * ptrdiff_t(x), reversed);
}

// Blocks of 4 x 4 pixels turned in registers, the rest one pixel at a time.
[[gnu::always_inline]] inline void transposeBody(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst,
                                                 ptrdiff_t dstStep, int width, int height)
{
    int y = 0;
    for (; y + 4 <= height; y += 4) {
        const uint8_t* s = src + y * srcStep;
        uint8_t* d = dst + 4 * ptrdiff_t(y);
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            Quads r0, r1, r2, r3;
            std::memcpy(&r0, s + 4 * ptrdiff_t(x), 16);
            std::memcpy(&r1, s + srcStep + 4 * ptrdiff_t(x), 16);
            std::memcpy(&r2, s + 2 * srcStep + 4 * ptrdiff_t(x), 16);
            std::memcpy(&r3, s + 3 * srcStep + 4 * ptrdiff_t(x), 16);
            const Quads t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
            const Quads t1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
            const Quads t2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
            const Quads t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
            const Quads c0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
            const Quads c1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
            const Quads c2 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
            const Quads c3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
            std::memcpy(d + x * dstStep, &c0, 16);
            std::memcpy(d + (x + 1) * dstStep, &c1, 16);
            std::memcpy(d + (x + 2) * dstStep, &c2, 16);
            std::memcpy(d + (x + 3) * dstStep, &c3, 16);
        }
        for (; x < width; ++x)
            for (int k = 0; k < 4; ++k) std::memcpy(d + x * dstStep + 4 * k, s + k * srcStep + 4 * ptrdiff_t(x), 4);
    }
    for (; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(dst + x * dstStep + 4 * ptrdiff_t(y), src + y * srcStep + 4 * ptrdiff_t(x), 4);
}

KIT_MULTI_TARGET
void expandVector(const uint8_t* src, uint8_t* dst, int width, bool reversed, uint8_t fourth)
{
    expandBody(src, dst, width, reversed, fourth);
}

KIT_MULTI_TARGET
void packVector(const uint8_t* src, uint8_t* dst, int width, bool reversed)
{
    packBody(src, dst, width, reversed);
}

KIT_MULTI_TARGET
void transposeVector(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height)
{
    transposeBody(src, srcStep, dst, dstStep, width, height);
}

void expandBaseline(const uint8_t* src, uint8_t* dst, int width, bool reversed, uint8_t fourth)
{
    expandBody(src, dst, width, reversed, fourth);
}

void packBaseline(const uint8_t* src, uint8_t* dst, int width, bool reversed)
{
    packBody(src, dst, width, reversed);
}

void transposeBaseline(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height)
{
    transposeBody(src, srcStep, dst, dstStep, width, height);
}

}  // namespace

const PixelMoves& VectorPixelMoves()
{
    static const PixelMoves moves = {expandVector, packVector, transposeVector};
    return moves;
}

const PixelMoves& BaselinePixelMoves()
{
    static const PixelMoves moves = {expandBaseline, packBaseline, transposeBaseline};
    return moves;
}

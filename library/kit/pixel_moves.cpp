#include "kit/pixel_moves.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "kit/processor_builds.h"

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

const Bytes kColours = {255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0};

// Four three-byte pixels as four-byte ones. whole: two more pixels follow, so that a
// 16-byte load reads no byte past the row.
[[gnu::always_inline]] inline Bytes expandFour(const uint8_t* s, bool whole, bool reversed, const Bytes& alpha)
{
    Bytes v = {};
    if (whole)
        v = load(s);
    else
        std::memcpy(&v, s, 12);
    const Bytes out = reversed ? __builtin_shufflevector(v, v, 2, 1, 0, 0, 5, 4, 3, 0, 8, 7, 6, 0, 11, 10, 9, 0)
                               : __builtin_shufflevector(v, v, 0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0);
    return (out & kColours) | alpha;
}

// Four four-byte pixels as three-byte ones in the first 12 bytes. whole: two more pixels
// follow, so that a 16-byte store may run on into bytes written later.
[[gnu::always_inline]] inline void packFour(const Bytes& v, uint8_t* d, bool whole, bool reversed)
{
    const Bytes out = reversed ? __builtin_shufflevector(v, v, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0, 0, 0, 0)
                               : __builtin_shufflevector(v, v, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0);
    if (whole)  // two fixed sizes: one of either size becomes a byte loop
        std::memcpy(d, &out, 16);
    else
        std::memcpy(d, &out, 12);
}

// Four rows of four pixels turned into four columns, in registers.
[[gnu::always_inline]] inline void transposeFour(Quads& r0, Quads& r1, Quads& r2, Quads& r3)
{
    const Quads t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
    const Quads t1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
    const Quads t2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
    const Quads t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
    r0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    r1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    r2 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    r3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

[[gnu::always_inline]] inline Bytes alphaOf(uint8_t fourth)
{
    return Bytes{0, 0, 0, fourth, 0, 0, 0, fourth, 0, 0, 0, fourth, 0, 0, 0, fourth};
}

// Four pixels a step: 12 bytes in, 16 out.
[[gnu::always_inline]] inline void expandBody(const uint8_t* s, uint8_t* d, int width, bool reversed, uint8_t fourth)
{
    const Bytes alpha = alphaOf(fourth);
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        const Bytes pixels = expandFour(s + 3 * ptrdiff_t(x), x + 6 <= width, reversed, alpha);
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
    for (; x + 4 <= width; x += 4)
        packFour(load(s + 4 * ptrdiff_t(x)), d + 3 * ptrdiff_t(x), x + 6 <= width, reversed);
    for (; x < width; ++x) moveColours(s + 4 * ptrdiff_t(x), d + 3 * ptrdiff_t(x), reversed);
}

// Whether two more pixels follow a block's four along a row: then its 16-byte loads and
// stores stay within the row. A type, so that each case is compiled without the test.
using Whole = std::true_type;
using Part = std::false_type;

// Blocks of 4 x 4 pixels turned in registers, the rest one pixel at a time. The source is
// read through readFour(row, x, whole) (four pixels as 16 bytes) and readOne(row, x,
// bytes); the destination written through writeFour(row, y, pixels, whole) and
// writeOne(row, y, bytes).
template <typename ReadFour, typename ReadOne, typename WriteFour, typename WriteOne>
[[gnu::always_inline]] inline void turnBlocks(int width, int height, ReadFour readFour, ReadOne readOne,
                                              WriteFour writeFour, WriteOne writeOne)
{
    // Helpers inlined into each processor build: one compiled apart would be baseline code.
    auto block = [&](int x, int y, auto wholeX, auto wholeY) __attribute__((always_inline))
    {
        Quads r0 = Quads(readFour(y, x, wholeX)), r1 = Quads(readFour(y + 1, x, wholeX)),
              r2 = Quads(readFour(y + 2, x, wholeX)), r3 = Quads(readFour(y + 3, x, wholeX));
        transposeFour(r0, r1, r2, r3);
        writeFour(x, y, Bytes(r0), wholeY);
        writeFour(x + 1, y, Bytes(r1), wholeY);
        writeFour(x + 2, y, Bytes(r2), wholeY);
        writeFour(x + 3, y, Bytes(r3), wholeY);
    };
    auto one = [&](int x, int y) __attribute__((always_inline))
    {
        uint8_t pixel[4];
        readOne(y, x, pixel);
        writeOne(x, y, pixel);
    };
    auto fourRows = [&](int y, auto wholeY) __attribute__((always_inline))
    {
        int x = 0;
        for (; x + 6 <= width; x += 4) block(x, y, Whole(), wholeY);
        for (; x + 4 <= width; x += 4) block(x, y, Part(), wholeY);
        for (; x < width; ++x)
            for (int k = 0; k < 4; ++k) one(x, y + k);
    };
    int y = 0;
    for (; y + 6 <= height; y += 4) fourRows(y, Whole());
    for (; y + 4 <= height; y += 4) fourRows(y, Part());
    for (; y < height; ++y)
        for (int x = 0; x < width; ++x) one(x, y);
}

[[gnu::always_inline]] inline void transposeBody(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst,
                                                 ptrdiff_t dstStep, int width, int height)
{
    turnBlocks(
        width, height, [&](int y, int x, auto) { return load(src + y * srcStep + 4 * ptrdiff_t(x)); },
        [&](int y, int x, uint8_t* pixel) { std::memcpy(pixel, src + y * srcStep + 4 * ptrdiff_t(x), 4); },
        [&](int x, int y, const Bytes& pixels, auto) {
            std::memcpy(dst + x * dstStep + 4 * ptrdiff_t(y), &pixels, 16);
        },
        [&](int x, int y, const uint8_t* pixel) { std::memcpy(dst + x * dstStep + 4 * ptrdiff_t(y), pixel, 4); });
}

template <bool reversed>
[[gnu::always_inline]] inline void expandTransposeTurn(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst,
                                                       ptrdiff_t dstStep, int width, int height, uint8_t fourth)
{
    const Bytes alpha = alphaOf(fourth);
    turnBlocks(
        width, height,
        [&](int y, int x, auto whole) {
            return expandFour(src + y * srcStep + 3 * ptrdiff_t(x), whole, reversed, alpha);
        },
        [&](int y, int x, uint8_t* pixel) {
            moveColours(src + y * srcStep + 3 * ptrdiff_t(x), pixel, reversed);
            pixel[3] = fourth;
        },
        [&](int x, int y, const Bytes& pixels, auto) {
            std::memcpy(dst + x * dstStep + 4 * ptrdiff_t(y), &pixels, 16);
        },
        [&](int x, int y, const uint8_t* pixel) { std::memcpy(dst + x * dstStep + 4 * ptrdiff_t(y), pixel, 4); });
}

template <bool reversed>
[[gnu::always_inline]] inline void transposePackTurn(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst,
                                                     ptrdiff_t dstStep, int width, int height)
{
    turnBlocks(
        width, height, [&](int y, int x, auto) { return load(src + y * srcStep + 4 * ptrdiff_t(x)); },
        [&](int y, int x, uint8_t* pixel) { std::memcpy(pixel, src + y * srcStep + 4 * ptrdiff_t(x), 4); },
        [&](int x, int y, const Bytes& pixels, auto whole) {
            packFour(pixels, dst + x * dstStep + 3 * ptrdiff_t(y), whole, reversed);
        },
        [&](int x, int y, const uint8_t* pixel) {
            moveColours(pixel, dst + x * dstStep + 3 * ptrdiff_t(y), reversed);
        });
}

// The channel order is fixed per build of the walk, so that no step tests it.
[[gnu::always_inline]] inline void expandTransposeBody(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst,
                                                       ptrdiff_t dstStep, int width, int height, bool reversed,
                                                       uint8_t fourth)
{
    if (reversed)
        expandTransposeTurn<true>(src, srcStep, dst, dstStep, width, height, fourth);
    else
        expandTransposeTurn<false>(src, srcStep, dst, dstStep, width, height, fourth);
}

[[gnu::always_inline]] inline void transposePackBody(const uint8_t* src, ptrdiff_t srcStep, uint8_t* dst,
                                                     ptrdiff_t dstStep, int width, int height, bool reversed)
{
    if (reversed)
        transposePackTurn<true>(src, srcStep, dst, dstStep, width, height);
    else
        transposePackTurn<false>(src, srcStep, dst, dstStep, width, height);
}

// The kernels with the table's argument types, compiled once per build.
KIT_BUILD_BODY void expandRow(const uint8_t* src, uint8_t* dst, int width, bool reversed, uint8_t fourth)
{
    expandBody(src, dst, width, reversed, fourth);
}

KIT_BUILD_BODY void packRow(const uint8_t* src, uint8_t* dst, int width, bool reversed)
{
    packBody(src, dst, width, reversed);
}

KIT_BUILD_BODY void transposeBlock(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width, int height)
{
    transposeBody(src, srcStep, dst, dstStep, width, height);
}

KIT_BUILD_BODY void expandTransposeBlock(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                         int height, bool reversed, uint8_t fourth)
{
    expandTransposeBody(src, srcStep, dst, dstStep, width, height, reversed, fourth);
}

KIT_BUILD_BODY void transposePackBlock(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int width,
                                       int height, bool reversed)
{
    transposePackBody(src, srcStep, dst, dstStep, width, height, reversed);
}

PixelMoves movesIn(ProcessorBuild build)
{
    return {EachBuild<expandRow>::In(build), EachBuild<packRow>::In(build), EachBuild<transposeBlock>::In(build),
            EachBuild<expandTransposeBlock>::In(build), EachBuild<transposePackBlock>::In(build)};
}

}  // namespace

const PixelMoves& PixelMovesIn(ProcessorBuild build)
{
    static const PixelMoves baseline = movesIn(ProcessorBuild::Baseline);
    static const PixelMoves wider = movesIn(ProcessorBuild::Avx2);
    return build == ProcessorBuild::Baseline ? baseline : wider;
}

const PixelMoves& VectorPixelMoves()
{
    static const PixelMoves& best = PixelMovesIn(BestBuild());
    return best;
}

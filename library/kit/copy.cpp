/*
 * Copies, pads, fills and converts 8-bit pictures row by row. The public functions mostly just
 * pick a channel count C for a template, which does the checks and the work, so a change in a
 * template reaches each format built on it. The bordered copies share place(), which clips the
 * source to the room left in the destination. Grey conversion hands whole rows to a row function
 * instead of looping over pixels here.
 */
#include "kit/copy.h"

#include <algorithm>
#include <cstring>

#include "kit/grey_row.h"

namespace {

// memmove allows source and destination to overlap within a row. Rows go in ascending order, so a
// destination row that covers a later source row changes what is copied afterwards.
template <int C>
KitStatus copyRows(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!src || !dst) return kitNullPtrErr;
    const size_t bytes = size_t(roi.width) * C;
    for (int y = 0; y < roi.height; ++y)
        std::memmove(dst + ptrdiff_t(y) * dstStep, src + ptrdiff_t(y) * srcStep, bytes);
    return kitOk;
}

// A count of zero writes nothing, which is how copyConstBorder handles a missing left or right
// border.
template <int C>
void fillPixels(uint8_t* row, int count, const uint8_t* value)
{
    for (int x = 0; x < count; ++x)
        for (int c = 0; c < C; ++c) row[x * C + c] = value[c];
}

// The copied part lands at (left, top) of dst; the border is what remains of dstRoi.
// The copied part is clipped to dstRoi so a caller's oversized source never overruns.
struct Placement {
    int top, left, width, height;
};

// Width and height can come out zero or negative when the offset lies at or beyond the edge of
// dstRoi, so callers must test them before copying. With a source 10 wide, a destination 12 wide
// and left = 4, width is min(10, 8) = 8; with left = 15 it is -3.
Placement place(KitSize srcRoi, KitSize dstRoi, int top, int left)
{
    Placement p{std::max(top, 0), std::max(left, 0), 0, 0};
    p.width = std::min(srcRoi.width, dstRoi.width - p.left);
    p.height = std::min(srcRoi.height, dstRoi.height - p.top);
    return p;
}

// Each destination row is either all border or left border, copied pixels and right border in that
// order, so every pixel of dstRoi is written once.
template <int C>
KitStatus copyConstBorder(const uint8_t* src, int srcStep, KitSize srcRoi, uint8_t* dst, int dstStep, KitSize dstRoi,
                          int top, int left, const uint8_t* value)
{
    if (kitEmpty(srcRoi) || kitEmpty(dstRoi) || top < 0 || left < 0) return kitSizeErr;
    if (!src || !dst) return kitNullPtrErr;
    const Placement p = place(srcRoi, dstRoi, top, left);
    for (int y = 0; y < dstRoi.height; ++y) {
        uint8_t* row = dst + ptrdiff_t(y) * dstStep;
        // The width test matters when left exceeds the destination width: without it the left fill
        // would write p.left pixels and run past the row. A height of zero or less makes the row
        // range empty, so the whole region becomes border.
        const bool inside = y >= p.top && y < p.top + p.height && p.width > 0;
        if (!inside) {
            fillPixels<C>(row, dstRoi.width, value);
            continue;
        }
        fillPixels<C>(row, p.left, value);
        std::memmove(row + p.left * C, src + ptrdiff_t(y - p.top) * srcStep, size_t(p.width) * C);
        fillPixels<C>(row + (p.left + p.width) * C, dstRoi.width - p.left - p.width, value);
    }
    return kitOk;
}

// Works like copyConstBorder, but border rows are built in full from the nearest copied row, so
// corners take the nearest corner pixel without a case of their own.
template <int C>
KitStatus copyReplicateBorder(const uint8_t* src, int srcStep, KitSize srcRoi, uint8_t* dst, int dstStep,
                              KitSize dstRoi, int top, int left)
{
    if (kitEmpty(srcRoi) || kitEmpty(dstRoi) || top < 0 || left < 0) return kitSizeErr;
    if (!src || !dst) return kitNullPtrErr;
    const Placement p = place(srcRoi, dstRoi, top, left);
    // With nothing copied there is no pixel to repeat, so this is an error here, whereas the
    // constant border simply fills the region. It also keeps the upper bound of the clamp below
    // from going negative.
    if (p.width <= 0 || p.height <= 0) return kitSizeErr;
    for (int y = 0; y < dstRoi.height; ++y) {
        // With top = 2 and three copied rows, y = 0 .. 6 reads source rows 0, 0, 0, 1, 2, 2, 2.
        const int sy = std::clamp(y - p.top, 0, p.height - 1);
        const uint8_t* srow = src + ptrdiff_t(sy) * srcStep;
        uint8_t* row = dst + ptrdiff_t(y) * dstStep;
        for (int x = 0; x < p.left; ++x) std::memcpy(row + x * C, srow, C);
        std::memmove(row + p.left * C, srow, size_t(p.width) * C);
        // The last pixel that was copied, which is not the last one of the source row when place()
        // clipped the width.
        const uint8_t* last = srow + (p.width - 1) * C;
        for (int x = p.left + p.width; x < dstRoi.width; ++x) std::memcpy(row + x * C, last, C);
    }
    return kitOk;
}

// Written with plain indices so that the vectoriser takes the channels apart.
KIT_BUILD_BODY void greyRow4Body(const uint8_t* __restrict s, uint8_t* __restrict d, int width)
{
    for (int x = 0; x < width; ++x) d[x] = kitGrey(s[4 * x], s[4 * x + 1], s[4 * x + 2]);
}
constexpr EachBuild<greyRow4Body> greyRow4{};

// C is the number of bytes per source pixel and selects the row function; the destination has one
// byte per pixel in both cases.
template <int C>
KitStatus rgbToGray(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!src || !dst) return kitNullPtrErr;
    // Chosen on the first call that passes the checks and kept for later ones; initialisation of a
    // local static is thread-safe.
    static const GreyRowFunction greyRow3 = GreyRow3In(BestBuild());
    for (int y = 0; y < roi.height; ++y) {
        const uint8_t* s = src + ptrdiff_t(y) * srcStep;
        uint8_t* d = dst + ptrdiff_t(y) * dstStep;
        if (C == 3)
            greyRow3(s, d, roi.width);
        else
            greyRow4(s, d, roi.width);
    }
    return kitOk;
}

// Channels stay interleaved, so C only multiplies the number of samples per row. Each value 0 ..
// 255 is exact in a float.
template <int C>
KitStatus convertToFloat(const uint8_t* src, int srcStep, float* dst, int dstStep, KitSize roi)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!src || !dst) return kitNullPtrErr;
    for (int y = 0; y < roi.height; ++y) {
        const uint8_t* s = src + ptrdiff_t(y) * srcStep;
        // dstStep is in bytes, hence the detour through a byte pointer; it must keep every row
        // aligned for float.
        float* d = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(dst) + ptrdiff_t(y) * dstStep);
        for (int i = 0; i < roi.width * C; ++i) d[i] = s[i];
    }
    return kitOk;
}

}  // namespace

KitStatus ippiCopy_8u_C1R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    return copyRows<1>(src, srcStep, dst, dstStep, roi);
}
KitStatus ippiCopy_8u_C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    return copyRows<3>(src, srcStep, dst, dstStep, roi);
}
KitStatus ippiCopy_8u_C4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    return copyRows<4>(src, srcStep, dst, dstStep, roi);
}

KitStatus ippiCopyConstBorder_8u_C1R(const uint8_t* src, int srcStep, KitSize srcRoi, uint8_t* dst, int dstStep,
                                     KitSize dstRoi, int top, int left, uint8_t value)
{
    // The by-value parameter outlives the call, and with C = 1 only value[0] is read, so its
    // address serves as a one-element array.
    return copyConstBorder<1>(src, srcStep, srcRoi, dst, dstStep, dstRoi, top, left, &value);
}
KitStatus ippiCopyConstBorder_8u_C3R(const uint8_t* src, int srcStep, KitSize srcRoi, uint8_t* dst, int dstStep,
                                     KitSize dstRoi, int top, int left, const uint8_t value[3])
{
    return copyConstBorder<3>(src, srcStep, srcRoi, dst, dstStep, dstRoi, top, left, value);
}
KitStatus ippiCopyConstBorder_8u_C4R(const uint8_t* src, int srcStep, KitSize srcRoi, uint8_t* dst, int dstStep,
                                     KitSize dstRoi, int top, int left, const uint8_t value[4])
{
    return copyConstBorder<4>(src, srcStep, srcRoi, dst, dstStep, dstRoi, top, left, value);
}

KitStatus ippiCopyReplicateBorder_8u_C1R(const uint8_t* src, int srcStep, KitSize srcRoi, uint8_t* dst, int dstStep,
                                         KitSize dstRoi, int top, int left)
{
    return copyReplicateBorder<1>(src, srcStep, srcRoi, dst, dstStep, dstRoi, top, left);
}
KitStatus ippiCopyReplicateBorder_8u_C3R(const uint8_t* src, int srcStep, KitSize srcRoi, uint8_t* dst, int dstStep,
                                         KitSize dstRoi, int top, int left)
{
    return copyReplicateBorder<3>(src, srcStep, srcRoi, dst, dstStep, dstRoi, top, left);
}
KitStatus ippiCopyReplicateBorder_8u_C4R(const uint8_t* src, int srcStep, KitSize srcRoi, uint8_t* dst, int dstStep,
                                         KitSize dstRoi, int top, int left)
{
    return copyReplicateBorder<4>(src, srcStep, srcRoi, dst, dstStep, dstRoi, top, left);
}

KitStatus ippiSet_8u_C4CR(uint8_t value, uint8_t* dst, int dstStep, KitSize roi, int channel)
{
    if (kitEmpty(roi)) return kitSizeErr;
    if (!dst) return kitNullPtrErr;
    // A channel outside 0 .. 3 would shift the writes into a neighbouring pixel and, at the end of
    // a row, outside the region.
    if (channel < 0 || channel > 3) return kitBadArgErr;
    for (int y = 0; y < roi.height; ++y) {
        // The channel offset is added once per row; steps of four then stay on that channel and
        // leave the other three as they were.
        uint8_t* d = dst + ptrdiff_t(y) * dstStep + channel;
        for (int x = 0; x < roi.width; ++x) d[x * 4] = value;
    }
    return kitOk;
}

KitStatus ippiRGBToGray_8u_C3C1R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    return rgbToGray<3>(src, srcStep, dst, dstStep, roi);
}
KitStatus ippiRGBToGray_8u_AC4C1R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi)
{
    return rgbToGray<4>(src, srcStep, dst, dstStep, roi);
}

KitStatus ippiConvert_8u32f_C1R(const uint8_t* src, int srcStep, float* dst, int dstStep, KitSize roi)
{
    return convertToFloat<1>(src, srcStep, dst, dstStep, roi);
}
KitStatus ippiConvert_8u32f_C3R(const uint8_t* src, int srcStep, float* dst, int dstStep, KitSize roi)
{
    return convertToFloat<3>(src, srcStep, dst, dstStep, roi);
}
KitStatus ippiConvert_8u32f_C4R(const uint8_t* src, int srcStep, float* dst, int dstStep, KitSize roi)
{
    return convertToFloat<4>(src, srcStep, dst, dstStep, roi);
}

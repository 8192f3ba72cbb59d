// Channel moves between 8-bit layouts: planar to interleaved, three to four channels
// and back, channel reordering, weighted grey and transposition. Rows are addressed as
// stored; a negative step walks the rows backwards, which lets callers flip a picture
// while they copy it. Every function writes nothing and returns kitSizeErr for an empty
// or negative region.
#pragma once

#include "kit/kit_types.h"

// Interleaves planes into pixels; the same plane may be passed several times.
KitStatus ippiCopy_8u_P3C3R(const uint8_t* const src[3], int srcStep, uint8_t* dst, int dstStep, KitSize roi);
KitStatus ippiCopy_8u_P4C4R(const uint8_t* const src[4], int srcStep, uint8_t* dst, int dstStep, KitSize roi);

// Three-channel pixels into the first three channels of four-channel pixels; the
// destination's fourth channel does not change.
KitStatus ippiCopy_8u_C3AC4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi);
// The first three channels of four-channel pixels into three-channel pixels.
KitStatus ippiCopy_8u_AC4C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi);
// The first three channels of four-channel pixels; the destination's fourth is kept.
KitStatus ippiCopy_8u_AC4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi);

// Destination channel k = source channel order[k].
KitStatus ippiSwapChannels_8u_C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi,
                                  const int order[3]);
KitStatus ippiSwapChannels_8u_C4IR(uint8_t* srcDst, int step, KitSize roi, const int order[4]);
// Four channels to three (the fourth source channel may be named or not).
KitStatus ippiSwapChannels_8u_C4C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi,
                                    const int order[3]);
// Three channels to four; the fourth destination channel becomes value.
KitStatus ippiSwapChannels_8u_C3C4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi,
                                    const int order[3], uint8_t value);
// Reorders the first three channels; the destination's fourth channel does not change.
KitStatus ippiSwapChannels_8u_AC4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi,
                                   const int order[3]);

// grey = weights[0] c0 + weights[1] c1 + weights[2] c2, rounded to nearest. The usual
// weights (0.299, 0.587, 0.114), in either order, round exactly as kitGrey does.
KitStatus ippiColorToGray_8u_C3C1R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi,
                                   const float weights[3]);
KitStatus ippiColorToGray_8u_AC4C1R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi,
                                    const float weights[3]);

// Destination pixel (x, y) = source pixel (y, x); roi is the source region, so the
// destination is roi.height wide and roi.width high.
KitStatus ippiTranspose_8u_C1R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi);
KitStatus ippiTranspose_8u_C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi);
KitStatus ippiTranspose_8u_C4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi);

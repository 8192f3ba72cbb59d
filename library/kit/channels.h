// Moving samples between interleaved pixels and separate channel planes. Steps are in
// bytes; rows are addressed as stored. Empty or negative regions: kitSizeErr.
#pragma once

#include "kit/kit_types.h"

// Splits four-channel float pixels into four planes (plane i gets channel i).
KitStatus ippiCopy_32f_C4P4R(const float* src, int srcStep, float* const dst[4], int dstStep, KitSize roi);
// Interleaves four float planes into four-channel pixels.
KitStatus ippiCopy_32f_P4C4R(const float* const src[4], int srcStep, float* dst, int dstStep, KitSize roi);
// Copies a one-channel picture into one channel of a four-channel picture: dst points
// at that channel's byte of the first pixel; the other three channels are kept.
KitStatus ippiCopy_8u_C1C4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi);
// Copies one channel of a four-channel picture into a one-channel picture: src points
// at that channel's byte of the first pixel.
KitStatus ippiCopy_8u_C4C1R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi);

// Pixel copies, borders, fills, flips and per-pixel conversions of 8-bit pictures.
// Rows are addressed as stored: row 0 is the first row in memory. Every function
// writes nothing and returns kitSizeErr for an empty or negative region.
#pragma once

#include "kit/kit_types.h"

KitStatus ippiCopy_8u_C1R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi);
KitStatus ippiCopy_8u_C3R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi);
KitStatus ippiCopy_8u_C4R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi);

// Copies the source region into dst at (leftBorderWidth, topBorderHeight) and fills
// the rest of dstRoi with the border value (every channel, alpha included).
KitStatus ippiCopyConstBorder_8u_C1R(const uint8_t* src, int srcStep, KitSize srcRoi, uint8_t* dst, int dstStep,
                                     KitSize dstRoi, int topBorderHeight, int leftBorderWidth, uint8_t value);
KitStatus ippiCopyConstBorder_8u_C3R(const uint8_t* src, int srcStep, KitSize srcRoi, uint8_t* dst, int dstStep,
                                     KitSize dstRoi, int topBorderHeight, int leftBorderWidth,
                                     const uint8_t value[3]);
KitStatus ippiCopyConstBorder_8u_C4R(const uint8_t* src, int srcStep, KitSize srcRoi, uint8_t* dst, int dstStep,
                                     KitSize dstRoi, int topBorderHeight, int leftBorderWidth,
                                     const uint8_t value[4]);

// As the constant-border copy, but the border repeats the nearest copied pixel.
KitStatus ippiCopyReplicateBorder_8u_C1R(const uint8_t* src, int srcStep, KitSize srcRoi, uint8_t* dst, int dstStep,
                                         KitSize dstRoi, int topBorderHeight, int leftBorderWidth);
KitStatus ippiCopyReplicateBorder_8u_C3R(const uint8_t* src, int srcStep, KitSize srcRoi, uint8_t* dst, int dstStep,
                                         KitSize dstRoi, int topBorderHeight, int leftBorderWidth);
KitStatus ippiCopyReplicateBorder_8u_C4R(const uint8_t* src, int srcStep, KitSize srcRoi, uint8_t* dst, int dstStep,
                                         KitSize dstRoi, int topBorderHeight, int leftBorderWidth);

// Sets one channel (0-based) of every pixel of a four-channel region.
KitStatus ippiSet_8u_C4CR(uint8_t value, uint8_t* dst, int dstStep, KitSize roi, int channel);

// grey = 0.299 R + 0.587 G + 0.114 B, rounded to nearest (white 255, red 76, blue 29).
// The AC4 form reads four-byte pixels and ignores the fourth byte.
KitStatus ippiRGBToGray_8u_C3C1R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi);
KitStatus ippiRGBToGray_8u_AC4C1R(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, KitSize roi);

// 0..255 samples to the same float values.
KitStatus ippiConvert_8u32f_C1R(const uint8_t* src, int srcStep, float* dst, int dstStep, KitSize roi);
KitStatus ippiConvert_8u32f_C3R(const uint8_t* src, int srcStep, float* dst, int dstStep, KitSize roi);
KitStatus ippiConvert_8u32f_C4R(const uint8_t* src, int srcStep, float* dst, int dstStep, KitSize roi);

// The one grey formula, for callers that convert single pixels.
inline uint8_t kitGrey(unsigned r, unsigned g, unsigned b)
{
    // 16-bit fixed point weights summing to 65536, so white stays 255.
    return static_cast<uint8_t>((r * 19595u + g * 38470u + b * 7471u + 32768u) >> 16);
}

// Picture scaling. The mapping is anchored at the first column and the first stored
// row: destination pixel x covers source [x / xFactor, (x + 1) / xFactor). The
// destination size cuts whatever the factor maps beyond it.
//
// kitInterSuper (factors below 1): each destination pixel is the exact area average of
// the source pixels it covers. kitInterLanczos: 3-lobe Lanczos with normalised weights
// and replicated edges. Results of 8-bit pictures are rounded to nearest and clamped.
#pragma once

#include "kit/kit_types.h"

KitStatus ippiResize_8u_C1R(const uint8_t* src, KitSize srcSize, int srcStep, KitRect srcRoi, uint8_t* dst,
                            int dstStep, KitSize dstRoi, double xFactor, double yFactor, int interpolation);
KitStatus ippiResize_8u_C3R(const uint8_t* src, KitSize srcSize, int srcStep, KitRect srcRoi, uint8_t* dst,
                            int dstStep, KitSize dstRoi, double xFactor, double yFactor, int interpolation);
KitStatus ippiResize_8u_C4R(const uint8_t* src, KitSize srcSize, int srcStep, KitRect srcRoi, uint8_t* dst,
                            int dstStep, KitSize dstRoi, double xFactor, double yFactor, int interpolation);
KitStatus ippiResize_32f_C1R(const float* src, KitSize srcSize, int srcStep, KitRect srcRoi, float* dst, int dstStep,
                             KitSize dstRoi, double xFactor, double yFactor, int interpolation);
KitStatus ippiResize_32f_C3R(const float* src, KitSize srcSize, int srcStep, KitRect srcRoi, float* dst, int dstStep,
                             KitSize dstRoi, double xFactor, double yFactor, int interpolation);
KitStatus ippiResize_32f_C4R(const float* src, KitSize srcSize, int srcStep, KitRect srcRoi, float* dst, int dstStep,
                             KitSize dstRoi, double xFactor, double yFactor, int interpolation);

// The 8-bit grey picture that ippiRGBToGray_8u_C3C1R (AC4C1R) would make of src, resized
// as ippiResize_8u_C1R resizes it, without the full-size grey picture: the same values.
KitStatus ippiResizeToGray_8u_C3C1R(const uint8_t* src, KitSize srcSize, int srcStep, KitRect srcRoi, uint8_t* dst,
                                    int dstStep, KitSize dstRoi, double xFactor, double yFactor, int interpolation);
KitStatus ippiResizeToGray_8u_AC4C1R(const uint8_t* src, KitSize srcSize, int srcStep, KitRect srcRoi, uint8_t* dst,
                                     int dstStep, KitSize dstRoi, double xFactor, double yFactor, int interpolation);

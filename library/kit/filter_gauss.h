// Gaussian smoothing of one-channel float pictures with a border of our choosing.
//
// The kernel has kernelSize taps (odd, at least 3) with weights exp(-i^2 / (2 sigma^2))
// for i = -r .. r, r = kernelSize / 2, normalised to sum 1. The filter is separable:
// columns first, then rows, each pass a direct convolution. Wide kernels cost about
// kernelSize / 2 multiply-adds per sample and pass, several outputs per instruction.
#pragma once

#include "kit/kit_types.h"

enum KitBorderType : int {
    kitBorderConst = 0,  // pixels outside the picture take the border value
};

// Bytes of work buffer that ippiFilterGaussBorder_32f_C1R needs for roi and kernelSize.
KitStatus ippiFilterGaussGetBufferSize_32f_C1R(KitSize roi, int kernelSize, int* bufferSize);

// Smooths src into dst (steps in bytes, each a whole number of floats; dst must not
// overlap src). Only the constant border is offered. kitBadArgErr for an even or too
// small kernelSize, a sigma that is not a positive finite number, another border type
// or a step that is not a whole number of floats; dst is then not written.
KitStatus ippiFilterGaussBorder_32f_C1R(const float* src, int srcStep, float* dst, int dstStep, KitSize roi,
                                        int kernelSize, float sigma, int borderType, float borderValue,
                                        uint8_t* buffer);

// The builds of the filter's loops. The plain one walks rows of outputs and is the
// definition; the vector ones (128-bit, AVX2, AVX-512) put outputs side by side in the
// lanes. All add the same terms in the same order, so they give the same bits.
enum KitGaussBuild : int { kitGaussPlain, kitGaussBaseline, kitGaussAvx2, kitGaussAvx512 };

// Whether this build of the library and this processor can run the build.
bool kitGaussBuildRuns(KitGaussBuild build);

// ippiFilterGaussBorder_32f_C1R in the given build (which it uses the fastest one that
// runs); kitBadArgErr also for a build that does not run here.
KitStatus kitFilterGaussBorderWith(KitGaussBuild build, const float* src, int srcStep, float* dst, int dstStep,
                                   KitSize roi, int kernelSize, float sigma, int borderType, float borderValue,
                                   uint8_t* buffer);

// Gaussian smoothing of one-channel float pictures with a border of our choosing.
//
// The kernel has kernelSize taps (odd, at least 3) with weights exp(-i^2 / (2 sigma^2))
// for i = -r .. r, r = kernelSize / 2, normalised to sum 1. The filter is separable:
// columns first, then rows, each pass a direct convolution. Wide kernels cost about
// kernelSize / 2 multiply-adds per sample and pass, several outputs per instruction.
#pragma once

#include "kit/kit_types.h"
#include "kit/processor_builds.h"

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

// The filter in its plain form, which defines the result: one output at a time, a row
// of outputs after another. Otherwise as ippiFilterGaussBorder_32f_C1R.
KitStatus kitFilterGaussBorderPlain(const float* src, int srcStep, float* dst, int dstStep, KitSize roi,
                                    int kernelSize, float sigma, int borderType, float borderValue, uint8_t* buffer);

// The filter in one processor build (ippiFilterGaussBorder_32f_C1R runs the best one that
// runs here): outputs side by side in the lanes, each adding the same terms in the same
// order as the plain form, so every build gives its bits. kitBadArgErr also for a build
// that does not run here.
KitStatus kitFilterGaussBorderIn(ProcessorBuild build, const float* src, int srcStep, float* dst, int dstStep,
                                 KitSize roi, int kernelSize, float sigma, int borderType, float borderValue,
                                 uint8_t* buffer);

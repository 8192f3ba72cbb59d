// Two-dimensional real FFTs of power-of-two float planes, with spectra kept in a packed
// form of exactly width x height floats so they fit the plane they came from.
//
// Packed layout (N = width, M = height, k the vertical and l the horizontal frequency):
//   [0, M)      column l = 0:     F(0,0), F(M/2,0) (both real), then Re, Im of F(k,0), k = 1..M/2-1
//   [M, 2M)     column l = N/2:   the same for F(k,N/2)
//   [2M, N*M)   columns l = 1..N/2-1, each k = 0..M-1: Re, Im of F(k,l)
// The other half of the spectrum follows from F(-k,-l) = conj F(k,l). Only the product
// and the inverse read this layout, so any pair of packed spectra multiplies element
// by element as complex numbers.
#pragma once

#include "kit/kit_types.h"

struct KitFFTSpec;

// flag 2: the inverse divides by the number of points (forward then inverse is the
// identity). The hint is accepted and ignored. Orders from 1 to 10.
KitStatus ippiFFTInitAlloc_R_32f(KitFFTSpec** spec, int orderX, int orderY, int flag, int hint);
KitStatus ippiFFTFree_R_32f(KitFFTSpec* spec);

// In place; step is the plane's row step in bytes.
KitStatus ippiFFTFwd_RToPack_32f_C1IR(float* plane, int step, const KitFFTSpec* spec, uint8_t* buffer);
KitStatus ippiFFTInv_PackToR_32f_C1IR(float* plane, int step, const KitFFTSpec* spec, uint8_t* buffer);

// srcDst = src * srcDst, element by element as complex numbers of the packed layout.
KitStatus ippiMulPack_32f_C1IR(const float* src, int srcStep, float* srcDst, int srcDstStep, KitSize roi);

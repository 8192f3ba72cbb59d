// Filling one-channel 8-bit regions. Rows are addressed as stored; steps are in bytes.
#pragma once

#include "kit/kit_types.h"

// Sets every byte of the region.
KitStatus ippiSet_8u_C1R(uint8_t value, uint8_t* dst, int dstStep, KitSize roi);

// The colour-to-grey row behind ippiRGBToGray_8u_C3C1R (kit/copy.h), in processor builds:
// the detector's grey copy of a photo passes every pixel through it.
#pragma once

#include <cstdint>

#include "kit/processor_builds.h"

// grey[x] = kitGrey(rgb[3x], rgb[3x + 1], rgb[3x + 2]) for x < width; nothing else is read
// or written.
using GreyRowFunction = void (*)(const uint8_t* rgb, uint8_t* grey, int width);

// The row in the given build; every build gives the plain formula's bytes.
GreyRowFunction GreyRow3In(ProcessorBuild build);

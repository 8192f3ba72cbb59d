// Rotation of 8-bit pictures about a centre, in stored-row coordinates (row 0 on top):
// a positive angle (degrees) turns the content counterclockwise in that frame.
// Bilinear sampling; with kitSmoothEdge, pixels within one pixel of the picture's edge
// blend with what the destination already holds. Destination pixels no source pixel
// covers are left as they are.
#pragma once

#include "kit/kit_types.h"

KitStatus ippiRotateCenter_8u_C1R(const uint8_t* src, KitSize srcSize, int srcStep, KitRect srcRoi, uint8_t* dst,
                                  int dstStep, KitRect dstRoi, double angle, double xCenter, double yCenter,
                                  int interpolation);
KitStatus ippiRotateCenter_8u_C3R(const uint8_t* src, KitSize srcSize, int srcStep, KitRect srcRoi, uint8_t* dst,
                                  int dstStep, KitRect dstRoi, double angle, double xCenter, double yCenter,
                                  int interpolation);
KitStatus ippiRotateCenter_8u_C4R(const uint8_t* src, KitSize srcSize, int srcStep, KitRect srcRoi, uint8_t* dst,
                                  int dstStep, KitRect dstRoi, double angle, double xCenter, double yCenter,
                                  int interpolation);

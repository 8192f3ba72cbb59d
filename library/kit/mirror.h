// In-place flips of 8-bit pictures.
#pragma once

#include "kit/kit_types.h"

enum KitAxis : int {
    kitAxsHorizontal = 0,  // reverses the order of the rows
    kitAxsVertical = 1,    // reverses the order of the pixels in each row
    kitAxsBoth = 2,
};

KitStatus ippiMirror_8u_C1IR(uint8_t* srcDst, int step, KitSize roi, KitAxis axis);
KitStatus ippiMirror_8u_C3IR(uint8_t* srcDst, int step, KitSize roi, KitAxis axis);
KitStatus ippiMirror_8u_C4IR(uint8_t* srcDst, int step, KitSize roi, KitAxis axis);
// As C4IR, but the fourth channel of every pixel stays where it is.
KitStatus ippiMirror_8u_AC4IR(uint8_t* srcDst, int step, KitSize roi, KitAxis axis);

// The region feature pipeline on an image handle, for the exports and the eye-based
// face frame (which the Windows build needs without the exports).
#pragma once

#include "portrim.h"

// -2 before initialisation, -4 for an invalid handle, a null face or points, or a face
// position no detector reports; otherwise the pipeline's 0.
int RegionFeatures(unsigned int image, TFacePosition* face, TPoint (*points)[40], float (*confidences)[40], int ctx);

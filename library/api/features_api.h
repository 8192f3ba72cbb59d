// The feature pipeline behind the feature exports: on a grey picture after a detection,
// and on a given face of an image handle.
#pragma once

#include "features/grid.h"
#include "image/TIppiImage.h"
#include "portrim.h"

// Detects one face on a grey picture and runs the pipeline on it: -4 for a null picture
// or points, -6 for a picture under 20 pixels in a direction, the detection's code (all
// points 0) when it finds no face.
int DetectFacialFeatures(TIppiImage* image, TPoint (*points)[kGridNodes], float (*confidences)[kGridNodes], int ctx);

// -2 before initialisation, -4 for an invalid handle, a null face or points, or a face
// position no detector reports; otherwise the pipeline's 0.
int RegionFeatures(unsigned int image, TFacePosition* face, TPoint (*points)[kGridNodes],
                   float (*confidences)[kGridNodes], int ctx);

// Pasting a picture with transparency onto another after matching its local colours.
#pragma once

#include "image/TIppiImage.h"

// Taps of the Gaussian kernel used for a blur of the given sigma: lrint(1.5 sigma),
// at least 3 and always odd. 0 when sigma is too large or not a number.
int GaussianKernelSize(float sigma);

// out becomes picture with overlay (both timRGBA8u) composited over it at (x, y), the
// overlay's colours first matched to the part of picture it covers. out may be the
// overlay or the picture itself: both are read before out changes. False (out
// unchanged) when memory runs out.
bool PutOverMatchingColours(TIppiImage& overlay, int x, int y, TIppiImage& picture, TIppiImage& out);

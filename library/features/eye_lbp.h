// Uniform local binary patterns of byte pictures.
#pragma once

// Labels every pixel of a row-major byte picture (width x height) by the uniform
// pattern of `samples` bilinear samples on a circle of `radius` around it: 0 for a
// non-uniform pattern, 1 for no sample brighter than the centre, 2 for all, otherwise
// 2 + set bits + (P - 1) x the position of the 0-to-1 transition. At most 64 samples.
void Calc_LBP(unsigned char* pixels, int* labels, int width, int height, int samples, int radius);

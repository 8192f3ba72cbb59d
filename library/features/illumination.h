// Illumination normalisation of small grey pictures: the slowly varying illumination is
// estimated by a strong diffusion and divided out, leaving the reflectance.
#pragma once

// Weight mode of the diffusion (3: a constant weight lam) and its strength.
extern int ro;
extern float lam;

// Fills illumination (width x height floats, row-major) with the diffused estimate of
// the picture; pixels is only read.
void diffur(unsigned char* pixels, float* illumination, int width, int height);

// Replaces every pixel by 100 x pixel / illumination, limited to 0..255, in place.
void IlluminationReflactanceDecomposition(unsigned char* pixels, int width, int height);

// The eye search: a square face region scaled to 128 x 128, a fixed 32 x 32 window in
// its upper left part scored position by position with a linear table over LBP, S1,
// C1 and position features; the lowest sum of three horizontal neighbours is the eye.
// The mirrored face gives the other eye.
#pragma once

#include <memory>

#include "features/eye_hmax.h"
#include "features/eye_score.h"
#include "image/TIppiImage.h"
#include "portrim.h"

constexpr int kEyeCropSize = 128;
constexpr int kEyeWindowLeft = 23;
constexpr int kEyeWindowTop = 16;
constexpr int kEyeWindowSide = 32;

// Built at initialisation, read-only afterwards.
extern TEyeHMaxFeatures* EyeHMaxPrototype;
extern eyeFeature EyeSVMTable[kEyeTableFloats];

// One search window described as the scorer reads it.
struct TEyeWindow {
    int Full[32 * 32];
    int Half[16 * 16];
    int Quarter[8 * 8];
    std::unique_ptr<TEyeHMaxFeatures> Features;
};

// True when the face position can be searched in a picture of this size: a positive
// width no more than twice the picture's larger side, the centre within one face
// width of the picture.
bool EyeFaceRegionValid(const TIppiImage& image, const TFacePosition& face);

// Writes the two eye centres into points 0 and 1. 0, or -4 for a face position that
// EyeFaceRegionValid refuses. Memory exhaustion throws.
int DetectEyesInRegion(TIppiImage* image, TFacePosition* face, TPoint* points);

// Replaces image by the square face crop scaled to size x size; moves count points
// into crop coordinates; returns the scale and the crop's top-left corner.
int CropFaceAdjustFeatures(TIppiImage* image, TFacePosition face, int size, TPoint* points, int count, float* scale,
                           int* left, int* top);

// Cuts, normalises and describes the search window of a 128 x 128 face crop (mirrored
// left to right first when asked), with features computed on a copy of prototype.
void PrepareEyeWindow(TIppiImage* faceCrop, bool mirror, TEyeHMaxFeatures& prototype, TEyeWindow& window);

// Window-position scores for columns 2..29 (others 0), row-major 32 x 32.
void ScoreEyeWindow(TEyeWindow& window, const eyeFeature* table, float* scores);

// The lowest three-neighbour sum over columns 3..28; first minimum in column-then-row
// order. Returns false (and leaves x, y at 0) when no sum is below 1e10.
bool SelectEyePosition(const float* scores, int* x, int* y);

int FindRightEye(TIppiImage* faceCrop, int* x, int* y, bool mirror);

float eyeCalcValue(int width, int height, TEyeHMaxFeatures* features, int* full, int* half, int* quarter, int x,
                   int y, eyeFeature* table);

// Unused file-name helper of the module; the result is released with delete[].
char* ChangeFileExt(char* name, char* extension);

// From a face position to 40 feature points: the mean grid is placed on the face, the
// face is cut out, levelled by its eye line and scaled to about 256 pixels, the locator
// searches it, and the nodes are mapped back into the picture.
#pragma once

#include "features/grid.h"
#include "image/TIppiImage.h"
#include "portrim.h"

// One face brought to the locator's frame, and the steps that lead back.
struct FaceNormalisation {
    TIppiImage Face{timGray8u};  // about 256 x 256, eye line level
    TGrid StartGrid;             // the placed mean grid, in Face's coordinates
    int Frame1X = 0;             // first crop's corner (margin included), picture coordinates
    int Frame1Y = 0;
    int Frame1Height = 0;
    float Scale1 = 1;
    int TurnWidth = 0;  // size of the picture that was turned
    int TurnHeight = 0;
    float EyeAngle = 0;  // radians; the face picture is turned by -EyeAngle
    int Frame2X = 0;     // second crop's corner in the turned picture
    int Frame2Y = 0;
    int Frame2Height = 0;
    float Scale2 = 1;
};

// True when the face position is usable on a picture of this size: a positive width the
// picture can hold and a centre not far outside it.
bool FacePositionUsable(const TFacePosition& face, int width, int height);

// Cuts and levels the face of a grey picture. False when a working picture cannot be
// allocated.
bool NormaliseFace(TIppiImage& grey, const TFacePosition& face, FaceNormalisation* out);

// Picture coordinates to the face picture's, and back, following each step exactly as
// the pixels went: the scalings are anchored where the kit anchors them (first column,
// bottom row) and the turn is undone about the centre the picture was turned about.
// The way back clamps into the picture.
void MapToFace(const FaceNormalisation& norm, TGrid& g);
void MapToPicture(const FaceNormalisation& norm, TGrid& g, int width, int height);

// The region pipeline on a grey picture: 0, or -4 for an unusable face position (or
// before initialisation); memory exhaustion throws.
int DetectFacialFeaturesInRegion(TIppiImage* image, TFacePosition* face, TPoint (*points)[kGridNodes],
                                 float (*confidences)[kGridNodes], int ctx);

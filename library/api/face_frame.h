// The portrait frame around a face: its arithmetic, kept apart from detection so the
// numbers can be checked on their own.
#pragma once

#include "image/TIppiImage.h"
#include "portrim.h"

struct FaceFrame {
    int x1, y1, x2, y2;  // inclusive corner pixels
};

// The frame for a width x height output around face in an imgW x imgH picture, scaled
// by scale (> 0) and shifted by shiftX, shiftY (fractions of the frame's size).
FaceFrame ComputeFaceFrame(const TFacePosition& face, int imgW, int imgH, int width, int height, double scale,
                           double shiftX, double shiftY);

// Centre and width of a face derived from its two eye centres (the angle is kept).
void PlaceFaceByEyeCentres(TFacePosition& face, TPoint eye0, TPoint eye1);

// Replaces the face's centre and width by those its eyes give (feature points 0 and 1
// found in that face of the grey picture).
void PlaceFaceByEyes(TIppiImage* grey, TFacePosition& face, int ctx);

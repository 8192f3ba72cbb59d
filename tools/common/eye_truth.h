// The annotated face photos beside the project (../shared/data/faces): reading the eye
// annotations, the fixed train/held-out split, grey JPEG loading and the face position
// that stands for a detection when only the eyes are known.
#pragma once

#include <string>
#include <vector>

#include "image/TIppiImage.h"
#include "portrim.h"

struct EyeTruth {
    float leftX, leftY;    // the eye on the picture's left
    float rightX, rightY;
};

struct FaceSample {
    std::string path;  // the picture
    std::string set;   // "imm" or "caltech"
    EyeTruth eyes;
    bool heldOut;
};

// Every annotated face of both sets under dataDir (.../shared/data). Held out: every
// fifth Caltech picture in name order (all its faces) and IMM people 05, 10, ..., 40.
std::vector<FaceSample> LoadFaceSamples(const std::string& dataDir);

// Decodes a JPEG into a grey picture; false when it cannot be read.
bool ReadGreyJpeg(const std::string& path, TIppiImage& grey);

// A face position like a detection's for these eyes: width 2.3 x the eye distance,
// centre 0.13 x the width below the eyes' midpoint, upright.
TFacePosition FaceFromEyes(const EyeTruth& eyes);

float EyeDistance(const EyeTruth& eyes);

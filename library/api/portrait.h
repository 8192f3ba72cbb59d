// The portrait frame and crop on pictures: the work behind the face-crop exports, which
// only open their handles and take their settings.
#pragma once

#include "api/face_frame.h"
#include "api/image_table.h"

// What a portrait asks for: the output's size and the caller's frame settings.
struct PortraitRequest {
    int width, height;
    double scale, shiftX, shiftY;
    bool useEyes;  // place the frame by the eyes instead of the detector's square
};

// The frame around the widest face of entry's picture, found with ctx's detection
// parameters: on the picture itself when it is in colour and the frame is not placed by
// the eyes (detection reads it as its grey copy would read), else on its grey copy. -4
// for a request without a frame (a size under 1, a scale that is not positive, a shift
// that is not finite) or a grey copy that cannot be made, then the detection's codes
// (-6, -2, -7).
int FindPortraitFrame(ippiImgStruct& entry, const PortraitRequest& request, FaceFrame& frame, int ctx);

// Replaces destination's picture by the request's portrait cut from source: the frame,
// resized and cut to exactly width x height from its middle. Codes as FindPortraitFrame,
// then -4 when a picture cannot be made. A failure before the frame is cut leaves
// destination as it was; a later one leaves it holding the frame.
int CutPortrait(ippiImgStruct& source, ippiImgStruct& destination, const PortraitRequest& request, int ctx);

// The two on image handles, opening them first (-2, then -4 for an invalid handle or a
// missing corner pointer).
int FacePositionOfHandle(unsigned int image, const PortraitRequest& request, int* x1, int* y1, int* x2, int* y2,
                         int ctx);
int PortraitOfHandle(unsigned int image, unsigned int destination, const PortraitRequest& request, int ctx);

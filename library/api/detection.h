// Face detection on a grey picture (or an 8-bit colour one, searched as its grey copy
// would be), with the library's result codes (0, -4, -6, -7); -4 also refuses a picture
// whose working pictures or buffers would be too large. The context's detection
// parameters are read once, when the detection starts.
#pragma once

#include "image/TIppiImage.h"
#include "portrim.h"

// Pictures narrower or lower than this are not scanned (-6).
constexpr int kMinDetectionSize = 20;

// Every face into faces (bufferBytes bytes); *count receives the number written.
int DetectMultipleFaces(TIppiImage* image, int* count, TFacePosition* faces, int bufferBytes, int context);
// The most confident face, and the number of hits that confirmed it.
int DetectFace(TIppiImage* image, TFacePosition* face, int& confidence, int context);

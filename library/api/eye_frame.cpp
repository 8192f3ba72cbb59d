// The eye-based face frame: the face's centre and width from its eye centres.
#include "api/face_frame.h"

void PlaceFaceByEyes(unsigned int, TFacePosition&, int)
{
    // Until feature points can be located the detector's centre and width stand.
}

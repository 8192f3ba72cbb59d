// The eye-based face frame: the face's centre and width from its eye centres.
#include "api/face_frame.h"

#include "api/features_api.h"

void PlaceFaceByEyes(unsigned int image, TFacePosition& face, int ctx)
{
    TPoint points[40] = {};
    TFacePosition region = face;
    // The pipeline refuses only face positions no detector reports; the detector's face
    // then stands.
    if (RegionFeatures(image, &region, &points, nullptr, ctx) != 0) return;
    PlaceFaceByEyeCentres(face, points[0], points[1]);
}

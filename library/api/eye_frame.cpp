// The eye-based face frame: the face's centre and width from its eye centres.
#include "api/face_frame.h"

#include "api/guard.h"
#include "features/feature_pipeline.h"

void PlaceFaceByEyes(TIppiImage* grey, TFacePosition& face, int ctx)
{
    TPoint points[kGridNodes] = {};
    TFacePosition region = face;
    // The pipeline refuses only face positions no detector reports, and a search that
    // runs out of memory costs only the eyes: either way the detector's face stands.
    if (Guarded([&] { return DetectFacialFeaturesInRegion(grey, &region, &points, nullptr, ctx); }) != 0) return;
    PlaceFaceByEyeCentres(face, points[0], points[1]);
}

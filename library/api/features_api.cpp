// Facial features of a detected or a given face, and face extraction.
#include <climits>
#include <cmath>

#include "api/features_api.h"

#include "api/detection.h"
#include "api/errors.h"
#include "api/guard.h"
#include "api/image_access.h"
#include "features/feature_pipeline.h"
#include "features/grid.h"
#include "portrim.h"

namespace {

#if !defined(_WIN32)  // helpers of the exports below, which the Windows build lacks
// Missing points are refused, but confidences may be null and are passed on as they are. The grey
// picture behind the handle is searched for a face first, and the pipeline then runs on what was
// found.
int detectedFeatures(unsigned int image, TPoint (*points)[kGridNodes], float (*confidences)[kGridNodes], int ctx)
{
    TIppiImage* grey = nullptr;
    const int opened = OpenGreyImage(image, points != nullptr, &grey);
    if (opened != kOk) return opened;
    return DetectFacialFeatures(grey, points, confidences, ctx);
}

// Drops the fraction towards zero: 12.9 gives 12 and -12.9 gives -12. Converting a double outside
// the range of int is undefined in C++, so 3e9 is held at INT_MAX.
int truncatedPoint(double v)
{
    // The negated comparison also catches NaN, for which v > x is false, and turns it into
    // INT_MIN.
    if (!(v > double(INT_MIN))) return INT_MIN;
    if (!(v < double(INT_MAX))) return INT_MAX;
    return int(v);
}

// Cuts the frame from the picture and scales it into the new handle's picture.
int cutFace(TIppiImage& picture, int x1, int y1, int x2, int y2, double factor, TIppiImage& face)
{
    // The frame is cut in the picture's own mode and scaled afterwards, so Resize works on the
    // frame's pixels alone. On failure the caller has to free the handle that owns face.
    TIppiImage frame(picture.Mode);
    if (!picture.CopyTo(frame, x1, y1, x2, y2)) return kErrInvalidArgument;
    return frame.Resize(face, factor) ? kOk : kErrInvalidArgument;
}
#endif

}  // namespace

// The first two refusals leave points untouched, while a failed detection zeroes them. None of
// these paths writes confidences, so callers must go by the return code.
int DetectFacialFeatures(TIppiImage* image, TPoint (*points)[kGridNodes], float (*confidences)[kGridNodes], int ctx)
{
    if (!image || !points) return kErrInvalidArgument;
    if (image->Width < kMinDetectionSize || image->Height < kMinDetectionSize) return kErrImageTooSmall;
    TFacePosition face{};
    int confidence = 0;  // feature calls leave the last detection's confidence alone
    const int detected = DetectFace(image, &face, confidence, ctx);
    if (detected != kOk) {
        // Without this, old coordinates in a reused array could be taken for a result.
        for (TPoint& p : *points) p = TPoint{0, 0};
        return detected;
    }
    return DetectFacialFeaturesInRegion(image, &face, points, confidences, ctx);
}

// Runs no detection and hands on the caller's face. A null face is refused together with null
// points, after the handle has been looked up. The guard is in here, so the exports that call this
// function add none.
int RegionFeatures(unsigned int image, TFacePosition* face, TPoint (*points)[kGridNodes],
                   float (*confidences)[kGridNodes], int ctx)
{
    return Guarded([&]() -> int {
        TIppiImage* grey = nullptr;
        const int opened = OpenGreyImage(image, points && face, &grey);
        if (opened != kOk) return opened;
        return DetectFacialFeaturesInRegion(grey, face, points, confidences, ctx);
    });
}

// The Windows build exports no feature functions.
#if !defined(_WIN32)

PORTRIM_API int VZRK_DetectFacialFeatures_C(unsigned int image, TPoint (*points)[kGridNodes], int ctx)
{
    // detectedFeatures has no guard of its own, so the export supplies it.
    return Guarded([&] { return detectedFeatures(image, points, nullptr, ctx); });
}

PORTRIM_API int VZRK_DetectFacialFeatures(unsigned int image, TPoint (*points)[kGridNodes])
{
    return VZRK_DetectFacialFeatures_C(image, points, 0);
}

PORTRIM_API int VZRK_DetectFacialFeaturesEx_C(unsigned int image, TPoint (*points)[kGridNodes],
                                              float (*confidences)[kGridNodes], int ctx)
{
    return Guarded([&] { return detectedFeatures(image, points, confidences, ctx); });
}

PORTRIM_API int VZRK_DetectFacialFeaturesEx(unsigned int image, TPoint (*points)[kGridNodes],
                                            float (*confidences)[kGridNodes])
{
    return VZRK_DetectFacialFeaturesEx_C(image, points, confidences, 0);
}

PORTRIM_API int VZRK_DetectFacialFeaturesInRegion_C(unsigned int image, TFacePosition* face,
                                                    TPoint (*points)[kGridNodes], int ctx)
{
    return RegionFeatures(image, face, points, nullptr, ctx);
}

PORTRIM_API int VZRK_DetectFacialFeaturesInRegion(unsigned int image, TFacePosition* face,
                                                  TPoint (*points)[kGridNodes])
{
    return VZRK_DetectFacialFeaturesInRegion_C(image, face, points, 0);
}

PORTRIM_API int VZRK_DetectFacialFeaturesInRegionEx_C(unsigned int image, TFacePosition* face,
                                                      TPoint (*points)[kGridNodes], float (*confidences)[kGridNodes],
                                                      int ctx)
{
    return RegionFeatures(image, face, points, confidences, ctx);
}

PORTRIM_API int VZRK_DetectFacialFeaturesInRegionEx(unsigned int image, TFacePosition* face,
                                                    TPoint (*points)[kGridNodes], float (*confidences)[kGridNodes])
{
    return VZRK_DetectFacialFeaturesInRegionEx_C(image, face, points, confidences, 0);
}

// Computes a frame from the feature points, cuts it into a new handle and gives the points again
// in the new picture's coordinates. The caller's outputs are written only after every step has
// succeeded.
PORTRIM_API int VZRK_ExtractFaceImage(unsigned int image, TPoint (*points)[kGridNodes], int width, int height,
                                      unsigned int* faceImage, TPoint (*facePoints)[kGridNodes])
{
    return Guarded([&]() -> int {
        ippiImgStruct* entry = nullptr;
        const int opened = OpenImage(image, points && faceImage && facePoints, &entry);
        if (opened != kOk) return opened;
        TIppiImage* picture = entry->Image;
        if (width <= 0) return kErrInvalidArgument;
        TGrid g;
        // Nodes are added in array order, so node i below is still point i. The grid holds its own
        // values, which lets points and facePoints be the same array.
        for (const TPoint& p : *points) g.AddNode(TSPoint{float(p.x), float(p.y)});
        int x1, y1, x2, y2;
        CalculateFaceFramePositionNB(g, &x1, &y1, &x2, &y2, width, height);
        // The side is taken as x2 - x1: a frame of no width has no scale.
        if (x2 - x1 <= 0) return kErrInvalidArgument;
        // With x1 = 10, x2 = 110 and width 200 the factor is 2, and a point at x = 35 moves to (35
        // - 10) * 2 = 50. The same factor serves both directions; height counts only in the frame
        // calculation.
        const double factor = double(width) / double(x2 - x1);
        // The shift has to come before the scaling because x1 and y1 are in pixels of the source
        // picture.
        g.Shift(-float(x1), -float(y1));
        g.Scale(float(factor));
        unsigned int handle = 0;
        TIppiImage* face = nullptr;
        const int created = CreateHandleFor(&handle, picture->Mode, &face);
        if (created != kOk) return created;
        const int cut = cutFace(*picture, x1, y1, x2, y2, factor, *face);
        if (cut != kOk) {
            // The caller has not received this handle yet, so it could not free it.
            FreeImageHandle(handle);
            return cut;
        }
        for (int i = 0; i < kGridNodes; ++i)
            (*facePoints)[i] = TPoint{truncatedPoint(g.Node(i).x), truncatedPoint(g.Node(i).y)};
        *faceImage = handle;
        return kOk;
    });
}

#endif

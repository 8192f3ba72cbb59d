// Eye centres inside a caller's face position (Linux build only).
#include "api/errors.h"
#include "api/guard.h"
#include "api/image_table.h"
#include "api/lifecycle.h"
#include "features/eye_detector.h"
#include "portrim.h"

#if !defined(_WIN32)

PORTRIM_API int VZRK_DetectEyesInRegion_C(unsigned int image, TFacePosition* face, TPoint (*points)[40], int)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        ImageLookup lookup;
        ippiImgStruct* entry = lookup.Entry(image);
        if (!entry || !face || !points) return kErrInvalidArgument;
        lookup.Close();
        TIppiImage* grey = AcquireGrayImage(entry);
        if (!grey) return kErrInvalidArgument;
        return DetectEyesInRegion(grey, face, *points);
    });
}

PORTRIM_API int VZRK_DetectEyesInRegion(unsigned int image, TFacePosition* face, TPoint (*points)[40])
{
    return VZRK_DetectEyesInRegion_C(image, face, points, 0);
}

#endif

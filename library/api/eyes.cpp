// Eye centres inside a caller's face position (Linux build only).
#include "api/errors.h"
#include "api/guard.h"
#include "api/image_access.h"
#include "features/eye_detector.h"
#include "features/grid.h"
#include "portrim.h"

#if !defined(_WIN32)

// The context parameter is unnamed and ignored, so every context gives the same search. The caller
// must supply a whole array of kGridNodes points, which is handed on directly without a copy.
PORTRIM_API int VZRK_DetectEyesInRegion_C(unsigned int image, TFacePosition* face, TPoint (*points)[kGridNodes], int)
{
    return Guarded([&]() -> int {
        TIppiImage* grey = nullptr;
        const int opened = OpenGreyImage(image, face && points, &grey);
        if (opened != kOk) return opened;
        return DetectEyesInRegion(grey, face, *points);
    });
}

PORTRIM_API int VZRK_DetectEyesInRegion(unsigned int image, TFacePosition* face, TPoint (*points)[kGridNodes])
{
    return VZRK_DetectEyesInRegion_C(image, face, points, 0);
}

#endif

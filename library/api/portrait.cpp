// The portrait frame around the widest face, and the crop to an exact output size.
#include <cmath>

#include "api/errors.h"
#include "api/face_frame.h"
#include "api/guard.h"
#include "api/image_access.h"
#include "portrim.h"

namespace {

constexpr int kMaxFaces = 512;

// Sizes below one pixel, and scales that are not positive numbers, give no frame.
bool validRequest(int width, int height, double scale, double shiftX, double shiftY)
{
    return width >= 1 && height >= 1 && scale > 0 && !std::isnan(scale) && std::isfinite(shiftX) &&
           std::isfinite(shiftY);
}

// The first of the widest faces.
TFacePosition widestFace(const TFacePosition* faces, int count)
{
    TFacePosition widest = faces[0];
    for (int i = 1; i < count; ++i)
        if (faces[i].Width > widest.Width) widest = faces[i];
    return widest;
}

}  // namespace

PORTRIM_API int VZRK_GetFacePosition_C(unsigned int image, int width, int height, double scale, double shiftX,
                                       double shiftY, bool useEyes, int* x1, int* y1, int* x2, int* y2, int ctx)
{
    return Guarded([&]() -> int {
        ippiImgStruct* entry = nullptr;
        const int opened = OpenImage(image, x1 && y1 && x2 && y2, &entry);
        if (opened != kOk) return opened;
        if (!validRequest(width, height, scale, shiftX, shiftY)) return kErrInvalidArgument;
        TFacePosition faces[kMaxFaces];
        int count = 0;
        const int detected = VZRK_DetectMultipleFaces_C(image, &count, faces, int(sizeof faces), ctx);
        if (detected != kOk) return detected;
        if (count < 1) return kErrNoFace;
        TFacePosition face = widestFace(faces, count);
        if (useEyes) PlaceFaceByEyes(image, face, ctx);
        int imgW = 0, imgH = 0;
        VZRK_GetImageWidth(image, &imgW);
        VZRK_GetImageHeight(image, &imgH);
        const FaceFrame f = ComputeFaceFrame(face, imgW, imgH, width, height, scale, shiftX, shiftY);
        *x1 = f.x1;
        *y1 = f.y1;
        *x2 = f.x2;
        *y2 = f.y2;
        return kOk;
    });
}

PORTRIM_API int VZRK_GetFacePosition(unsigned int image, int width, int height, double scale, double shiftX,
                                     double shiftY, bool useEyes, int* x1, int* y1, int* x2, int* y2)
{
    return VZRK_GetFacePosition_C(image, width, height, scale, shiftX, shiftY, useEyes, x1, y1, x2, y2, 0);
}

PORTRIM_API int VZRK_Portrim_C(unsigned int image, int width, int height, double scale, double shiftX, double shiftY,
                               bool useEyes, unsigned int destination, int ctx)
{
    return Guarded([&]() -> int {
        ippiImgStruct* entries[2];
        const int opened = OpenImages({image, destination}, true, entries);
        if (opened != kOk) return opened;
        int x1, y1, x2, y2;
        const int framed =
            VZRK_GetFacePosition_C(image, width, height, scale, shiftX, shiftY, useEyes, &x1, &y1, &x2, &y2, ctx);
        if (framed != kOk) return framed;
        VZRK_CopyRect(image, x1, y1, x2, y2, destination);
        unsigned int temporary;
        const int created = VZRK_CreateEmptyImage(&temporary);
        if (created != kOk) return created;
        // The 0.4 keeps the resized frame at least width x height: the resize rounds
        // whole-number sizes down by one.
        const double factor = std::max((width + 0.4) / (x2 + 1 - x1), (height + 0.4) / (y2 + 1 - y1));
        const int resized = VZRK_ResizeImage(destination, factor, temporary);
        if (resized != kOk) {
            VZRK_FreeImage(temporary);
            return resized;
        }
        int tw = 0, th = 0;
        VZRK_GetImageWidth(temporary, &tw);
        VZRK_GetImageHeight(temporary, &th);
        const int cropped = VZRK_CopyRect(temporary, tw / 2 - width / 2, th / 2 - height / 2,
                                          tw / 2 + (width - 1) / 2, th / 2 + (height - 1) / 2, destination);
        VZRK_FreeImage(temporary);
        return cropped;
    });
}

PORTRIM_API int VZRK_Portrim(unsigned int image, int width, int height, double scale, double shiftX, double shiftY,
                             bool useEyes, unsigned int destination)
{
    return VZRK_Portrim_C(image, width, height, scale, shiftX, shiftY, useEyes, destination, 0);
}

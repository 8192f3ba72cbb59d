// The portrait frame around the widest face, and the crop to an exact output size.
#include "api/portrait.h"

#include <algorithm>
#include <cmath>

#include "api/detection.h"
#include "api/errors.h"
#include "api/guard.h"
#include "api/image_access.h"
#include "portrim.h"

namespace {

constexpr int kMaxFaces = 512;

// Sizes below one pixel, and scales that are not positive numbers, give no frame.
bool validRequest(const PortraitRequest& r)
{
    return r.width >= 1 && r.height >= 1 && r.scale > 0 && !std::isnan(r.scale) && std::isfinite(r.shiftX) &&
           std::isfinite(r.shiftY);
}

// The first of the widest faces.
TFacePosition widestFace(const TFacePosition* faces, int count)
{
    TFacePosition widest = faces[0];
    for (int i = 1; i < count; ++i)
        if (faces[i].Width > widest.Width) widest = faces[i];
    return widest;
}

// Puts picture into the entry, whose grey copy no longer matches it.
void replacePicture(ippiImgStruct& entry, TIppiImage& picture)
{
    entry.Image->Swap(picture);
    DiscardGrayImage(&entry);
}

// Makes destination's picture the frame cut from source: -4 when it cannot be made,
// destination then unchanged.
int holdFrame(ippiImgStruct& source, ippiImgStruct& destination, const FaceFrame& f)
{
    TIppiImage frame(source.Image->Mode);
    if (!source.Image->CopyTo(frame, f.x1, f.y1, f.x2, f.y2)) return kErrInvalidArgument;
    replacePicture(destination, frame);
    return kOk;
}

}  // namespace

int FindPortraitFrame(ippiImgStruct& entry, const PortraitRequest& request, FaceFrame& frame, int ctx)
{
    if (!validRequest(request)) return kErrInvalidArgument;
    // Detection reads a colour picture as its grey copy would read, so the full-size copy
    // is made only for the eyes, which need it.
    const TIppiImageMode mode = entry.Image->Mode;
    const bool fromColour = (mode == timRGB8u || mode == timRGBA8u) && !request.useEyes;
    TIppiImage* picture = fromColour ? entry.Image : AcquireGrayImage(&entry);
    if (!picture) return kErrInvalidArgument;
    TFacePosition faces[kMaxFaces];
    int count = 0;
    const int detected = DetectMultipleFaces(picture, &count, faces, int(sizeof faces), ctx);
    if (detected != kOk) return detected;
    TFacePosition face = widestFace(faces, count);
    if (request.useEyes) PlaceFaceByEyes(picture, face, ctx);
    frame = ComputeFaceFrame(face, entry.Image->Width, entry.Image->Height, request.width, request.height,
                             request.scale, request.shiftX, request.shiftY);
    return kOk;
}

int CutPortrait(ippiImgStruct& source, ippiImgStruct& destination, const PortraitRequest& request, int ctx)
{
    FaceFrame f;
    const int framed = FindPortraitFrame(source, request, f, ctx);
    if (framed != kOk) return framed;
    const TIppiImageMode mode = source.Image->Mode;
    // The 0.4 keeps the resized frame at least width x height: the resize rounds
    // whole-number sizes down by one.
    const int width = request.width, height = request.height;
    const double factor = std::max((width + 0.4) / (f.x2 + 1 - f.x1), (height + 0.4) / (f.y2 + 1 - f.y1));
    // A frame inside the picture is resized where it lies; a frame reaching outside it (or
    // one whose resize fails) is first copied into destination, with its zero border.
    // Either way a failure after the frame is cut leaves destination holding the frame.
    TIppiImage resized(mode);
    const bool inPlace = source.Image->ResizeRegion(resized, factor, f.x1, f.y1, f.x2, f.y2);
    if (!inPlace) {
        const int held = holdFrame(source, destination, f);
        if (held != kOk) return held;
        if (!destination.Image->Resize(resized, factor)) return kErrInvalidArgument;
    }
    const int tw = resized.Width, th = resized.Height;
    TIppiImage portrait(mode);
    if (!resized.CopyTo(portrait, tw / 2 - width / 2, th / 2 - height / 2, tw / 2 + (width - 1) / 2,
                        th / 2 + (height - 1) / 2)) {
        if (inPlace) holdFrame(source, destination, f);
        return kErrInvalidArgument;
    }
    replacePicture(destination, portrait);
    return kOk;
}

int FacePositionOfHandle(unsigned int image, const PortraitRequest& request, int* x1, int* y1, int* x2, int* y2,
                         int ctx)
{
    ippiImgStruct* entry = nullptr;
    const int opened = OpenImage(image, x1 && y1 && x2 && y2, &entry);
    if (opened != kOk) return opened;
    FaceFrame f;
    const int framed = FindPortraitFrame(*entry, request, f, ctx);
    if (framed != kOk) return framed;
    *x1 = f.x1;
    *y1 = f.y1;
    *x2 = f.x2;
    *y2 = f.y2;
    return kOk;
}

int PortraitOfHandle(unsigned int image, unsigned int destination, const PortraitRequest& request, int ctx)
{
    ippiImgStruct* entries[2];
    const int opened = OpenImages({image, destination}, true, entries);
    if (opened != kOk) return opened;
    return CutPortrait(*entries[0], *entries[1], request, ctx);
}

PORTRIM_API int VZRK_GetFacePosition_C(unsigned int image, int width, int height, double scale, double shiftX,
                                       double shiftY, bool useEyes, int* x1, int* y1, int* x2, int* y2, int ctx)
{
    return Guarded([&] {
        return FacePositionOfHandle(image, {width, height, scale, shiftX, shiftY, useEyes}, x1, y1, x2, y2, ctx);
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
    return Guarded([&] {
        return PortraitOfHandle(image, destination, {width, height, scale, shiftX, shiftY, useEyes}, ctx);
    });
}

PORTRIM_API int VZRK_Portrim(unsigned int image, int width, int height, double scale, double shiftX, double shiftY,
                             bool useEyes, unsigned int destination)
{
    return VZRK_Portrim_C(image, width, height, scale, shiftX, shiftY, useEyes, destination, 0);
}

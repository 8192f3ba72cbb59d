// Geometric copies from one handle into another. Each result is built aside and then
// swapped into the destination, so a source that is also the destination is read
// whole, and a destination that cannot be allocated keeps its picture.
#include <cmath>
#include <cstdint>

#include "api/errors.h"
#include "api/guard.h"
#include "api/image_access.h"
#include "portrim.h"

namespace {

template <typename Make>
int intoDestination(unsigned int sourceImage, unsigned int destImage, Make make)
{
    ippiImgStruct* entries[2];
    const int opened = OpenImages({sourceImage, destImage}, true, entries);
    if (opened != kOk) return opened;
    ippiImgStruct* source = entries[0];
    ippiImgStruct* dest = entries[1];
    TIppiImage result(source->Image->Mode);
    if (!make(*source->Image, result)) return kErrInvalidArgument;
    dest->Image->Swap(result);
    DiscardGrayImage(dest);
    return kOk;
}

}  // namespace

PORTRIM_API int VZRK_CopyRect(unsigned int sourceImage, int x1, int y1, int x2, int y2, unsigned int destImage)
{
    return Guarded([&] {
        return intoDestination(sourceImage, destImage, [&](TIppiImage& src, TIppiImage& dst) {
            const int64_t width = int64_t(x2) - x1 + 1, height = int64_t(y2) - y1 + 1;
            if (width < 1 || height < 1 || !ImageFits(src.Mode, width, height)) return false;
            return src.CopyTo(dst, x1, y1, x2, y2);
        });
    });
}

PORTRIM_API int VZRK_RotateImageCenter(unsigned int sourceImage, double angle, double xCenter, double yCenter,
                                       unsigned int destImage)
{
    return Guarded([&] {
        return intoDestination(sourceImage, destImage, [&](TIppiImage& src, TIppiImage& dst) {
            return src.RotateCenter(dst, angle, xCenter, yCenter);
        });
    });
}

PORTRIM_API int VZRK_RotateImage(unsigned int sourceImage, double angle, unsigned int destImage)
{
    return Guarded([&] {
        return intoDestination(sourceImage, destImage,
                               [&](TIppiImage& src, TIppiImage& dst) { return src.Rotate(dst, angle); });
    });
}

PORTRIM_API int VZRK_ResizeImage(unsigned int sourceImage, double ratio, unsigned int destImage)
{
    return Guarded([&] {
        return intoDestination(sourceImage, destImage, [&](TIppiImage& src, TIppiImage& dst) {
            // Every ratio of 0 or below (and NaN) is refused, also for an empty source.
            if (!(ratio > 0)) return false;
            return src.Resize(dst, ratio);
        });
    });
}

PORTRIM_API int VZRK_CopyImage(unsigned int sourceImage, unsigned int destImage)
{
    return Guarded([&] {
        return intoDestination(sourceImage, destImage,
                               [&](TIppiImage& src, TIppiImage& dst) { return dst.Assign(src); });
    });
}

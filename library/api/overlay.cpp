// Pasting one picture onto another with colour matching (Linux build only).
#include "api/errors.h"
#include "api/guard.h"
#include "api/image_access.h"
#include "image/colour_match.h"
#include "portrim.h"

#if !defined(_WIN32)

PORTRIM_API int VZRK_PutImageAdjustColors(unsigned int overlay, int x, int y, unsigned int picture,
                                          unsigned int result)
{
    return Guarded([&]() -> int {
        ippiImgStruct* entries[3];
        const int opened = OpenImages({overlay, picture, result}, true, entries);
        if (opened != kOk) return opened;
        TIppiImage* over = entries[0]->Image;
        TIppiImage* under = entries[1]->Image;
        ippiImgStruct* target = entries[2];
        if (over->Mode != timRGBA8u || under->Mode != timRGBA8u) return kErrInvalidArgument;
        // result may be the overlay or the picture: both are read before it changes.
        if (!PutOverMatchingColours(*over, x, y, *under, *target->Image)) return kErrInvalidArgument;
        DiscardGrayImage(target);
        return kOk;
    });
}

#endif

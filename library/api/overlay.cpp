// Pasting one picture onto another with colour matching (Linux build only).
#include "api/errors.h"
#include "api/guard.h"
#include "api/image_table.h"
#include "api/lifecycle.h"
#include "image/colour_match.h"
#include "portrim.h"

#if !defined(_WIN32)

PORTRIM_API int VZRK_PutImageAdjustColors(unsigned int overlay, int x, int y, unsigned int picture,
                                          unsigned int result)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        TIppiImage* over;
        TIppiImage* under;
        ippiImgStruct* target;
        {
            ImageLookup lookup;
            over = lookup.Image(overlay);
            under = lookup.Image(picture);
            target = lookup.Entry(result);
            if (!over || !under || !target || over->Mode != timRGBA8u || under->Mode != timRGBA8u)
                return kErrInvalidArgument;
        }
        // result may be the overlay or the picture: both are read before it changes.
        if (!PutOverMatchingColours(*over, x, y, *under, *target->Image)) return kErrInvalidArgument;
        DiscardGrayImage(target);
        return kOk;
    });
}

#endif

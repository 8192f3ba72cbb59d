#include "api/image_access.h"

#include "api/errors.h"

ippiImgStruct* FindImageEntry(unsigned int handle)
{
    ImageLookup lookup;
    return lookup.Entry(handle);
}

int CreateHandleFor(unsigned int* handle, TIppiImageMode mode, TIppiImage** picture)
{
    unsigned int created = 0;
    if (CreateImageHandle(&created) != 0) return kErrInvalidArgument;
    ImageLookup lookup;
    TIppiImage* image = lookup.Image(created);
    lookup.Close();
    if (!image) return kErrInvalidArgument;
    image->Mode = mode;
    *handle = created;
    *picture = image;
    return kOk;
}

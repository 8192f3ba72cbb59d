/*
 * Turns handles into table entries, grey copies or new pictures, checking initialisation first,
 * then handles and pointers. Entries are used after the lookup has closed, so no other thread may
 * free a handle during the call.
 */
#include "api/image_access.h"

#include "api/lifecycle.h"

int OpenImages(std::initializer_list<unsigned int> handles, bool pointersGiven, ippiImgStruct** entries)
{
    if (!IsInitialised()) return kErrNotInitialised;
    bool valid = true;
    {
        ImageLookup lookup;
        for (unsigned int handle : handles) {
            *entries = lookup.Entry(handle);
            // The entries are meaningful only when the function returns kOk.
            valid = valid && *entries++;
        }
    }
    return valid && pointersGiven ? kOk : kErrInvalidArgument;
}

int OpenImage(unsigned int handle, bool pointersGiven, ippiImgStruct** entry)
{
    return OpenImages({handle}, pointersGiven, entry);
}

int OpenGreyImage(unsigned int handle, bool pointersGiven, TIppiImage** grey, int refusal)
{
    ippiImgStruct* entry = nullptr;
    const int opened = OpenImage(handle, pointersGiven, &entry);
    if (opened != kOk) return opened;
    // Checked after the handle, so an invalid handle outranks a bad argument, and before a grey
    // copy is built for nothing.
    if (refusal != kOk) return refusal;
    *grey = AcquireGrayImage(entry);
    return *grey ? kOk : kErrInvalidArgument;
}

int CreateHandleFor(unsigned int* handle, TIppiImageMode mode, TIppiImage** picture)
{
    unsigned int created = 0;
    if (CreateImageHandle(&created) != kOk) return kErrInvalidArgument;
    ImageLookup lookup;
    TIppiImage* image = lookup.Image(created);
    lookup.Close();
    // Null when the handle was freed again between its creation and this lookup.
    if (!image) return kErrInvalidArgument;
    image->Mode = mode;
    *handle = created;
    *picture = image;
    return kOk;
}

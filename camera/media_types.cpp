/*
 * Frees media types on two levels, the contents alone or the record as well, and reads a format
 * block as a video header.
 */
#include "com_ref.h"

void FreeMediaTypeContents(AM_MEDIA_TYPE& type)
{
    if (type.cbFormat != 0 || type.pbFormat) {
        CoTaskMemFree(type.pbFormat);
        type.cbFormat = 0;
        type.pbFormat = nullptr;
    }
    if (type.pUnk) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

void FreeMediaType(AM_MEDIA_TYPE* type)
{
    if (!type) return;
    // Contents first: their pointers live in the record freed next.
    FreeMediaTypeContents(*type);
    CoTaskMemFree(type);
}

const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE& type)
{
    // A short or missing block would be read past its end.
    if (!IsEqualGUID(type.formattype, FORMAT_VideoInfo) || !type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    // Points into the type's own block, so it is valid only until that block is freed.
    return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
}

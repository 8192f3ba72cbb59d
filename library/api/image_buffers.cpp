// Pictures from and into memory: JPEG and PNG data, raw pixel buffers (top row first),
// and the picture's size and own pixel memory.
#include <cstdint>

#include "api/errors.h"
#include "api/guard.h"
#include "api/image_access.h"
#include "api/lifecycle.h"
#include "kit/copy.h"
#include "kit/pixel_layout.h"
#include "portrim.h"

namespace {

// The usual luma weights for red, green and blue, in channel order. They add up to 1, so white
// stays 255, while pure red gives 0.299 * 255, about 76.
const float kGreyWeights[3] = {0.299f, 0.587f, 0.114f};

// A layout that is neither grey nor RGBA counts as three bytes, matching the final else branches
// of the import and the export.
int bytesPerPixel(VZRK_IMAGEMODE layout)
{
    return layout == VZRK_IMAGEMODE_GRAY ? 1 : layout == VZRK_IMAGEMODE_RGBA ? 4 : 3;
}

// Here decode fills the new handle's picture and returns 0 on success. The handle is created
// before decoding, so after kErrDecodeOrWrite the caller has a handle to free; after the earlier
// refusals it has none.
template <typename Decode>
int loadEncoded(unsigned int* imageHandle, unsigned char* buffer, TIppiImageMode mode, Decode decode)
{
    if (!IsInitialised()) return kErrNotInitialised;
    if (!imageHandle || !buffer) return kErrInvalidArgument;
    TIppiImage* picture = nullptr;
    if (CreateHandleFor(imageHandle, mode, &picture) != kOk) return kErrInvalidArgument;
    if (decode(*picture) == 0) return kOk;
    picture->Clear();  // the handle stays with the caller, holding an empty picture
    return kErrDecodeOrWrite;
}

// Builds a picture from a caller's buffer; false for a bad geometry or no memory.
bool importBuffer(TIppiImage& picture, const unsigned char* buffer, int width, int height, int rowStep,
                  VZRK_IMAGEMODE layout)
{
    if (width < 0 || height < 0) return false;
    // A picture of zero area reads no row, so its row step does not matter.
    const int64_t rowBytes = int64_t(width) * bytesPerPixel(layout);
    // Rows may carry padding but may not overlap: an RGB row of width 5 takes 15 bytes, so a step
    // of 16 passes and 14 is refused, as is a negative step. The 64-bit product keeps a huge width
    // from wrapping.
    if (width > 0 && height > 0 && rowStep < rowBytes) return false;
    // Grey input is stored as RGB. AllocNew receives only the sides, so the mode has to be set
    // before it.
    picture.Mode = layout == VZRK_IMAGEMODE_RGBA ? timRGBA8u : timRGB8u;
    if (!picture.AllocNew(width, height)) return false;
    if (width == 0 || height == 0) return true;
    // Buffer row y goes to stored row Height - 1 - y: walking the picture backwards
    // flips it during the one copy.
    uint8_t* lastRow = picture.Data + ptrdiff_t(height - 1) * picture.Step;
    // With a height of 3, the copy reads buffer rows 0, 1, 2 and writes stored rows 2, 1, 0.
    const int backwards = -picture.Step;
    if (layout == VZRK_IMAGEMODE_GRAY) {
        // One grey plane serves as all three sources, so the stored channels of a pixel are equal.
        const uint8_t* planes[3] = {buffer, buffer, buffer};
        ippiCopy_8u_P3C3R(planes, rowStep, lastRow, backwards, picture.Size);
    } else if (layout == VZRK_IMAGEMODE_RGBA) {
        ippiCopy_8u_C4R(buffer, rowStep, lastRow, backwards, picture.Size);
    } else {
        ippiCopy_8u_C3R(buffer, rowStep, lastRow, backwards, picture.Size);
    }
    return true;
}

// Bytes that exporting the picture in this layout writes, or -1 beyond int.
int64_t exportBytes(const TIppiImage& picture, VZRK_IMAGEMODE layout)
{
    const int64_t row = int64_t(picture.Width) * bytesPerPixel(layout);
    // Dividing tests the limit without forming the large product. For 30000 x 30000 in RGB a row
    // is 90000 bytes, above 2147483647 / 30000 = 71582, so the answer is -1; in grey the row is
    // 30000 and 900000000 is returned.
    if (picture.Height > 0 && row > INT32_MAX / picture.Height) return -1;
    return row * picture.Height;
}

// Writes the top row first and leaves no padding between rows. The layout picks the branch, and
// the stored mode picks the copy that steps over three or four source bytes.
void exportPicture(const TIppiImage& picture, unsigned char* buffer, VZRK_IMAGEMODE layout)
{
    if (picture.Width == 0 || picture.Height == 0 || !picture.Data) return;
    const uint8_t* topRow = picture.Data + ptrdiff_t(picture.Height - 1) * picture.Step;
    const int backwards = -picture.Step;
    // Fits in int because the caller has already had exportBytes accept this picture and layout.
    const int rowBytes = picture.Width * bytesPerPixel(layout);
    const bool rgba = picture.Mode == timRGBA8u;
    if (layout == VZRK_IMAGEMODE_GRAY) {
        rgba ? ippiColorToGray_8u_AC4C1R(topRow, backwards, buffer, rowBytes, picture.Size, kGreyWeights)
             : ippiColorToGray_8u_C3C1R(topRow, backwards, buffer, rowBytes, picture.Size, kGreyWeights);
    } else if (layout == VZRK_IMAGEMODE_RGBA) {
        if (rgba) {
            ippiCopy_8u_C4R(topRow, backwards, buffer, rowBytes, picture.Size);
        } else {
            ippiCopy_8u_C3AC4R(topRow, backwards, buffer, rowBytes, picture.Size);
            // The copy above fills only the colour channels. The source has no alpha, so channel 3
            // is set to opaque here instead of keeping what the buffer held.
            ippiSet_8u_C4CR(255, buffer, rowBytes, picture.Size, 3);
        }
    } else {
        rgba ? ippiCopy_8u_AC4C3R(topRow, backwards, buffer, rowBytes, picture.Size)
             : ippiCopy_8u_C3R(topRow, backwards, buffer, rowBytes, picture.Size);
    }
}

// The member pointer selects Width or Height, so both exports share one set of checks.
int readSide(unsigned int image, int* out, int TIppiImage::*side)
{
    ippiImgStruct* entry = nullptr;
    const int opened = OpenImage(image, out != nullptr, &entry);
    if (opened != kOk) return opened;
    *out = entry->Image->*side;
    return kOk;
}

}  // namespace

PORTRIM_API int VZRK_LoadImageFromJpegBuffer(unsigned int* imageHandle, unsigned char* buffer,
                                             unsigned int bufferLength)
{
    return Guarded([&] {
        return loadEncoded(imageHandle, buffer, timRGB8u,
                           [&](TIppiImage& p) { return p.LoadFromJpegBuffer(buffer, bufferLength); });
    });
}

PORTRIM_API int VZRK_LoadImageFromPngBuffer(unsigned int* imageHandle, unsigned char* buffer,
                                            unsigned int bufferLength)
{
    return Guarded([&] {
        return loadEncoded(imageHandle, buffer, timRGB8u,
                           [&](TIppiImage& p) { return p.LoadFromPngBuffer(buffer, bufferLength); });
    });
}

// Uses the same decoder call as the loader above; only the mode set on the picture beforehand
// differs.
PORTRIM_API int VZRK_LoadImageFromPngBufferWithAlpha(unsigned int* imageHandle, unsigned char* buffer,
                                                     unsigned int bufferLength)
{
    return Guarded([&] {
        return loadEncoded(imageHandle, buffer, timRGBA8u,
                           [&](TIppiImage& p) { return p.LoadFromPngBuffer(buffer, bufferLength); });
    });
}

PORTRIM_API int VZRK_LoadImageFromBuffer(unsigned int* imageHandle, unsigned char* buffer, int width, int height,
                                         int rowStep, VZRK_IMAGEMODE imageMode)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        if (!imageHandle || !buffer) return kErrInvalidArgument;
        TIppiImage imported;
        // Imported before a handle exists, so a refused buffer leaves the caller nothing to free,
        // unlike a failed JPEG or PNG decode.
        if (!importBuffer(imported, buffer, width, height, rowStep, imageMode)) return kErrInvalidArgument;
        TIppiImage* picture = nullptr;
        if (CreateHandleFor(imageHandle, imported.Mode, &picture) != kOk) return kErrInvalidArgument;
        picture->Swap(imported);
        return kOk;
    });
}

PORTRIM_API int VZRK_AssignImageFromBuffer(unsigned int image, unsigned char* buffer, int width, int height,
                                           int rowStep, VZRK_IMAGEMODE imageMode)
{
    return Guarded([&]() -> int {
        ippiImgStruct* entry = nullptr;
        const int opened = OpenImage(image, buffer != nullptr, &entry);
        if (opened != kOk) return opened;
        // Built aside and swapped in: the buffer may be this handle's own pixels.
        TIppiImage imported;
        if (!importBuffer(imported, buffer, width, height, rowStep, imageMode)) return kErrInvalidArgument;
        entry->Image->Swap(imported);
        // AcquireGrayImage returns a stored copy without comparing it with the picture, so the old
        // one must go. Doing this before the swap would let another thread store a grey copy of
        // the old pixels in between.
        DiscardGrayImage(entry);
        return kOk;
    });
}

// No buffer length is passed in, so the caller must provide at least the bytes that
// VZRK_GetImageBufferSize reports for the same layout.
PORTRIM_API int VZRK_SaveImageToBuffer(unsigned int image, unsigned char* buffer, VZRK_IMAGEMODE imageMode)
{
    return Guarded([&]() -> int {
        ippiImgStruct* entry = nullptr;
        const int opened = OpenImage(image, buffer != nullptr, &entry);
        if (opened != kOk) return opened;
        const TIppiImage& picture = *entry->Image;
        const bool colour = picture.Mode == timRGB8u || picture.Mode == timRGBA8u;  // what handles hold
        if (!colour || exportBytes(picture, imageMode) < 0) return kErrInvalidArgument;
        exportPicture(picture, buffer, imageMode);
        return kOk;
    });
}

// Gives the unpadded size in the requested layout, whatever the stored mode: 100 x 50 needs 5000
// bytes in grey, 15000 in RGB and 20000 in RGBA. An empty picture gives 0.
PORTRIM_API int VZRK_GetImageBufferSize(unsigned int image, int* bufferSize, VZRK_IMAGEMODE imageMode)
{
    return Guarded([&]() -> int {
        ippiImgStruct* entry = nullptr;
        const int opened = OpenImage(image, bufferSize != nullptr, &entry);
        if (opened != kOk) return opened;
        const int64_t bytes = exportBytes(*entry->Image, imageMode);
        if (bytes < 0) return kErrInvalidArgument;  // a size that int cannot carry
        *bufferSize = int(bytes);
        return kOk;
    });
}

// Hands out the picture's own memory, not a copy, so the pointer must not be used after the handle
// is freed or given another picture. Rows lie bottom row first, the reverse of what the buffer
// import expects, and rowStep may exceed the bytes of a row.
PORTRIM_API int VZRK_GetImageData(unsigned int image, unsigned char** data, int* width, int* height, int* rowStep,
                                  VZRK_IMAGEMODE* imageMode)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        if (!data || !width || !height || !rowStep || !imageMode) return kErrInvalidArgument;
        ImageLookup lookup;  // held while the values are read
        TIppiImage* picture = lookup.Image(image);
        if (!picture) return kErrInvalidArgument;
        *data = picture->Data;
        *width = picture->Width;
        *height = picture->Height;
        *rowStep = picture->Step;
        *imageMode = picture->Mode == timRGBA8u ? VZRK_IMAGEMODE_RGBA : VZRK_IMAGEMODE_RGB;
        return kOk;
    });
}

PORTRIM_API int VZRK_GetImageWidth(unsigned int image, int* width)
{
    return Guarded([&] { return readSide(image, width, &TIppiImage::Width); });
}

PORTRIM_API int VZRK_GetImageHeight(unsigned int image, int* height)
{
    return Guarded([&] { return readSide(image, height, &TIppiImage::Height); });
}

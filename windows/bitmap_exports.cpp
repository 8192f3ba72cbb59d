// The bitmap forms of the face-crop set: the input bitmap becomes a temporary image
// handle, the same crop or frame as for files runs on it, and a crop's result becomes a
// new bitmap that belongs to the caller.
#include <climits>

#include "api/errors.h"
#include "api/guard.h"
#include "api/lifecycle.h"
#include "bitmap_bridge.h"
#include "portrim.h"

namespace {

// An image handle this call made, freed when the call leaves by any path.
class TemporaryHandle {
public:
    TemporaryHandle() = default;
    ~TemporaryHandle()
    {
        if (handle_ != kNone) VZRK_FreeImage(handle_);
    }
    TemporaryHandle(const TemporaryHandle&) = delete;
    TemporaryHandle& operator=(const TemporaryHandle&) = delete;
    unsigned int* out() { return &handle_; }
    unsigned int get() const { return handle_; }
    // Hands the handle to a callee that frees it.
    unsigned int release()
    {
        const unsigned int h = handle_;
        handle_ = kNone;
        return h;
    }

private:
    static constexpr unsigned int kNone = UINT_MAX;
    unsigned int handle_ = kNone;
};

// Crops the picture of source into a new bitmap written through destination.
int cropToBitmap(const TemporaryHandle& source, HBITMAP* destination, int width, int height, int ctx)
{
    TemporaryHandle cropped;
    int result = VZRK_CreateEmptyImage(cropped.out());
    if (result == kOk) result = ptPortrim_HImageToHImage_C(source.get(), cropped.get(), width, height, ctx);
    if (result == kOk) result = VZRK_SaveImageToHBitmap(cropped.get(), destination);
    return result;
}

}  // namespace

PORTRIM_API int ptPortrim_HBITMAPToHBITMAP_C(HBITMAP* source, HBITMAP* destination, int width, int height, int ctx)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        if (!source || !destination) return kErrInvalidArgument;
        TemporaryHandle input;
        const int loaded = VZRK_LoadImageFromHBitmap(input.out(), *source);
        if (loaded != kOk) return loaded;
        return cropToBitmap(input, destination, width, height, ctx);
    });
}

PORTRIM_API int ptPortrim_HBITMAPToHBITMAP(HBITMAP* source, HBITMAP* destination, int width, int height)
{
    return ptPortrim_HBITMAPToHBITMAP_C(source, destination, width, height, 0);
}

PORTRIM_API int ptPortrim_FileToHBITMAP_C(char* file, HBITMAP* destination, int width, int height, int ctx)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        if (!destination) return kErrInvalidArgument;
        TemporaryHandle input;  // also frees what a failed load leaves behind
        const int loaded = VZRK_LoadImageFromFile(input.out(), file);
        if (loaded != kOk) return loaded;
        return cropToBitmap(input, destination, width, height, ctx);
    });
}

PORTRIM_API int ptPortrim_FileToHBITMAP(char* file, HBITMAP* destination, int width, int height)
{
    return ptPortrim_FileToHBITMAP_C(file, destination, width, height, 0);
}

PORTRIM_API int ptGetFacePosition_HBITMAP_C(HBITMAP* bitmap, int width, int height, int* x1, int* y1, int* x2,
                                            int* y2, int ctx)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        if (!bitmap) return kErrInvalidArgument;
        TemporaryHandle input;
        const int loaded = VZRK_LoadImageFromHBitmap(input.out(), *bitmap);
        if (loaded != kOk) return loaded;
        return ptGetFacePositionInHImageAndFree_C(input.release(), width, height, x1, y1, x2, y2, ctx);
    });
}

PORTRIM_API int ptGetFacePosition_HBITMAP(HBITMAP* bitmap, int width, int height, int* x1, int* y1, int* x2, int* y2)
{
    return ptGetFacePosition_HBITMAP_C(bitmap, width, height, x1, y1, x2, y2, 0);
}

PORTRIM_API int DisplayHelloFromDLL(int* a, int* b)
{
    if (a && b) {
        *a = 1;
        *b = 2;
    }
    return 0;
}

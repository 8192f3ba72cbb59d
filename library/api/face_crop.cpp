// The face-crop set: crop settings per context, and the file and handle crops.
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "api/errors.h"
#include "api/guard.h"
#include "api/lifecycle.h"
#include "api/params.h"
#include "api/portrait.h"
#include "portrim.h"

namespace {

// A context's crop settings, kept in its user field (malloc'd: the context frees it).
struct TCropSettings {
    float FaceScale;
    float FaceShiftX;
    float FaceShiftY;
    int DetectionPerformance;
};

// A context's record starts with these, and a context without a record crops with them.
constexpr TCropSettings kRecordDefaults{1.0f, 0.0f, 0.0f, 0};

// Context 0's settings. Meant to be set before threads crop; atomics keep a careless
// caller's concurrent set and read defined. Its performance starts at 1, not 0.
std::atomic<float> processFaceScale{kRecordDefaults.FaceScale};
std::atomic<float> processFaceShiftX{kRecordDefaults.FaceShiftX};
std::atomic<float> processFaceShiftY{kRecordDefaults.FaceShiftY};
std::atomic<int> processPerformance{1};

constexpr unsigned int kNoHandle = UINT_MAX;

// Runs change on ctx's record, making the record first when the context has none.
// Returns the user-field lookup's code (-2, -4) when ctx names no context.
int withRecord(int ctx, void (*change)(TCropSettings&, const void*), const void* arg)
{
    if (!IsInitialised()) return kErrNotInitialised;
    bool allocated = true;
    const bool found = WithContext(ctx, [&](TParamsEntry& e) {
        if (!e.UserField) {
            auto* fresh = static_cast<TCropSettings*>(std::malloc(sizeof(TCropSettings)));
            if (!fresh) {
                allocated = false;
                return;
            }
            *fresh = kRecordDefaults;
            e.UserField = fresh;
        }
        change(*static_cast<TCropSettings*>(e.UserField), arg);
    });
    if (!found || ctx == 0) return kErrInvalidArgument;
    return allocated ? kOk : kErrInvalidArgument;
}

// The context's crop settings as a request for a width x height portrait; -2 or -4 when
// ctx names no context.
int takeSettings(int ctx, int width, int height, PortraitRequest& out)
{
    TCropSettings record = kRecordDefaults;
    if (ctx == 0) {
        record = {processFaceScale.load(), processFaceShiftX.load(), processFaceShiftY.load(),
                  processPerformance.load()};
    } else {
        if (!IsInitialised()) return kErrNotInitialised;
        const bool found = WithContext(ctx, [&](TParamsEntry& e) {
            if (e.UserField) record = *static_cast<const TCropSettings*>(e.UserField);
        });
        if (!found) return kErrInvalidArgument;
    }
    out = {width, height, record.FaceScale, record.FaceShiftX, record.FaceShiftY, record.DetectionPerformance == 2};
    return kOk;
}

int portraitWithSettings(unsigned int source, unsigned int destination, int width, int height, int ctx)
{
    PortraitRequest request;
    const int taken = takeSettings(ctx, width, height, request);
    if (taken != kOk) return taken;
    return PortraitOfHandle(source, destination, request, ctx);
}

// The handle is freed on every path, also when the settings cannot be taken.
int facePositionAndFree(unsigned int image, int width, int height, int* x1, int* y1, int* x2, int* y2, int ctx)
{
    PortraitRequest request;
    int result = takeSettings(ctx, width, height, request);
    if (result == kOk) result = FacePositionOfHandle(image, request, x1, y1, x2, y2, ctx);
    VZRK_FreeImage(image);
    return result;
}

// Detection parameters each performance stands for.
struct PerformanceParams {
    bool rotations, angle;
    int width;
};
const PerformanceParams kPerformance[] = {{false, false, 100}, {true, false, 256}, {true, true, 384}};

}  // namespace

PORTRIM_API int ptInitialize()
{
    static char noPath[] = "";
    return VZRK_Initialize(noPath);
}

PORTRIM_API int ptFinalize()
{
    return VZRK_Finalize();
}

PORTRIM_API int ptCreateContextID(int* id)
{
    return VZRK_CreateContext_ID(id);
}

PORTRIM_API int ptFreeContextID(int id)
{
    return VZRK_FreeContext_ID(id);
}

PORTRIM_API int ptSetJpegQuality_C(int quality, int ctx)
{
    return VZRK_SetJpegCompressionQuality_C(quality, ctx);
}

PORTRIM_API int ptSetJpegQuality(int quality)
{
    return ptSetJpegQuality_C(quality, 0);
}

PORTRIM_API int ptSetDetectionThreshold_C(int threshold, int ctx)
{
    return VZRK_SetFaceDetectionThreshold_C(threshold, ctx);
}

PORTRIM_API int ptSetDetectionThreshold(int threshold)
{
    return ptSetDetectionThreshold_C(threshold, 0);
}

PORTRIM_API int ptSetFaceScale_C(float scale, int ctx)
{
    return Guarded([&]() -> int {
        // NaN fails the comparison; an infinite scale would crop from a 1 x 1 frame.
        if (!(double(scale) > 1e-5) || !std::isfinite(scale)) return kErrInvalidArgument;
        if (ctx == 0) {
            processFaceScale = scale;
            return kOk;
        }
        return withRecord(
            ctx, [](TCropSettings& r, const void* v) { r.FaceScale = *static_cast<const float*>(v); }, &scale);
    });
}

PORTRIM_API int ptSetFaceScale(float scale)
{
    return ptSetFaceScale_C(scale, 0);
}

PORTRIM_API int ptSetFaceShift_C(float shiftX, float shiftY, int ctx)
{
    return Guarded([&]() -> int {
        // Refused here rather than by every crop that would use them later.
        if (!std::isfinite(shiftX) || !std::isfinite(shiftY)) return kErrInvalidArgument;
        if (ctx == 0) {
            processFaceShiftX = shiftX;
            processFaceShiftY = shiftY;
            return kOk;
        }
        const float shift[2] = {shiftX, shiftY};
        return withRecord(
            ctx,
            [](TCropSettings& r, const void* v) {
                r.FaceShiftX = static_cast<const float*>(v)[0];
                r.FaceShiftY = static_cast<const float*>(v)[1];
            },
            shift);
    });
}

PORTRIM_API int ptSetFaceShift(float shiftX, float shiftY)
{
    return ptSetFaceShift_C(shiftX, shiftY, 0);
}

PORTRIM_API int ptSetDetectionPerformance_C(int performance, int ctx)
{
    return Guarded([&]() -> int {
        const int value = performance;
        if (ctx == 0) {
            processPerformance = value;
        } else if (withRecord(
                       ctx,
                       [](TCropSettings& r, const void* v) { r.DetectionPerformance = *static_cast<const int*>(v); },
                       &value) != kOk) {
            return kErrInvalidArgument;
        }
        // Any other value is kept (it turns the eye-based frame off) but sets no parameters.
        if (value < 0 || value > 2) return kErrInvalidArgument;
        const PerformanceParams& p = kPerformance[value];
        return VZRK_SetFaceDetectionParameters_C(p.rotations, p.angle, p.width, ctx);
    });
}

PORTRIM_API int ptSetDetectionPerformance(int performance)
{
    return ptSetDetectionPerformance_C(performance, 0);
}

PORTRIM_API int ptPortrim_HImageToHImage_C(unsigned int source, unsigned int destination, int width, int height,
                                           int ctx)
{
    return Guarded([&] { return portraitWithSettings(source, destination, width, height, ctx); });
}

PORTRIM_API int ptPortrim_C(char* inFile, char* outFile, int width, int height, int ctx)
{
    return Guarded([&]() -> int {
        unsigned int source = kNoHandle, destination = kNoHandle;
        int result = VZRK_LoadImageFromFile(&source, inFile);
        if (result == kOk) result = VZRK_CreateEmptyImage(&destination);
        if (result == kOk) result = portraitWithSettings(source, destination, width, height, ctx);
        if (result == kOk) result = VZRK_SaveImageToFile_C(destination, outFile, ctx);
        // A failed load may leave its handle behind; freeing an unknown handle is harmless.
        if (source != kNoHandle) VZRK_FreeImage(source);
        if (destination != kNoHandle) VZRK_FreeImage(destination);
        return result;
    });
}

PORTRIM_API int ptPortrim(char* inFile, char* outFile, int width, int height)
{
    return ptPortrim_C(inFile, outFile, width, height, 0);
}

PORTRIM_API int ptGetFacePositionInHImageAndFree_C(unsigned int image, int width, int height, int* x1, int* y1,
                                                   int* x2, int* y2, int ctx)
{
    return Guarded([&] { return facePositionAndFree(image, width, height, x1, y1, x2, y2, ctx); });
}

PORTRIM_API int ptGetFacePosition_C(char* file, int width, int height, int* x1, int* y1, int* x2, int* y2, int ctx)
{
    return Guarded([&]() -> int {
        unsigned int image = kNoHandle;
        const int loaded = VZRK_LoadImageFromFile(&image, file);
        if (loaded != kOk) {
            if (image != kNoHandle) VZRK_FreeImage(image);
            return loaded;
        }
        return facePositionAndFree(image, width, height, x1, y1, x2, y2, ctx);
    });
}

PORTRIM_API int ptGetFacePosition(char* file, int width, int height, int* x1, int* y1, int* x2, int* y2)
{
    return ptGetFacePosition_C(file, width, height, x1, y1, x2, y2, 0);
}

/*
 * Builds the process-wide objects at start-up and tears them down again, with one atomic flag
 * telling other calls which state holds. When a start-up step fails, the detector and locator
 * built so far are deleted and the flag stays false, so initialisation can be tried again.
 * Tear-down clears the flag before it deletes anything.
 */
#include "api/lifecycle.h"

#include <atomic>

#include "api/errors.h"
#include "api/guard.h"
#include "api/image_table.h"
#include "image/pixel_buffers.h"
#include "kit/init.h"
#include "portrim.h"

namespace {
std::atomic<bool> initialised{false};
}

bool IsInitialised()
{
    return initialised.load(std::memory_order_acquire);
}

PORTRIM_API int VZRK_Initialize(char*)
{
    return Guarded([]() -> int {
        if (IsInitialised()) return kOk;  // a second call changes nothing
        ippStaticInit();
        // The nine mutexes exist from load on (see api/mutex.h).
        if (!CreateFaceDetector()) return kErrInvalidArgument;
        if (!CreateFeatureLocator()) {
            DestroyFaceDetector();
            return kErrInvalidArgument;
        }
        ClearImageTable();
        InitResources();
        if (!InitEyes()) {
            DestroyFeatureLocator();
            DestroyFaceDetector();
            return kErrInvalidArgument;
        }
        // Set last: the release pairs with the acquire in IsInitialised, so a thread that reads
        // true also sees everything built above.
        initialised.store(true, std::memory_order_release);
        return kOk;
    });
}

PORTRIM_API int VZRK_Finalize()
{
    return Guarded([]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        initialised.store(false, std::memory_order_release);
        ClearImageTable();
        FinalizeEyes();
        DestroyFaceDetector();
        DestroyFeatureLocator();
        ReleaseCachedPixelBuffers();
        return kOk;
    });
}

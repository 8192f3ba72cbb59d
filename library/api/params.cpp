/*
 * Keeps the detection and JPEG settings in two places: process-wide values, each behind its own
 * mutex, and a table of contexts behind mutex_params. Id 0 selects the process-wide values;
 * another id is looked up in the table, and when it names no context, readers of settings fall
 * back to fixed values while writers return an error. Exported functions check that the library is
 * initialised before they touch either place. Readers get copies made under the lock, so they hold
 * no lock while using the values.
 */
#include "api/params.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "api/errors.h"
#include "api/guard.h"
#include "api/lifecycle.h"
#include "api/mutex.h"
#include "portrim.h"

namespace {

constexpr TParamsEntry kDefaults{};

// An id that names no context reads the defaults with stricter thresholds than a new
// context's.
constexpr TParamsEntry fallbackEntry()
{
    // Only the thresholds differ from the defaults: 4 and 5 instead of 2 and 3, the pair that
    // VZRK_SetFaceDetectionThreshold_C stores for a threshold of 5.
    TParamsEntry entry{};
    entry.Threshold1 = 4;
    entry.Threshold2 = 5;
    return entry;
}
constexpr TParamsEntry kFallback = fallbackEntry();

bool paramHandleArbitraryRotations = kDefaults.HandleArbitraryRotations;
bool paramDetermineFaceRotationAngle = kDefaults.DetermineFaceRotationAngle;
int paramInternalResizeWidth = kDefaults.InternalResizeWidth;
int paramThreshold1 = kDefaults.Threshold1;
int paramThreshold2 = kDefaults.Threshold2;
int JpegQuality = kDefaults.JpegQuality;

// Context id n is slot n - 1; a freed slot is null until reused.
std::vector<TParamsEntry*> Params;

template <typename T>
T getLocked(LibMutex& mutex, const T& value)
{
    // The result is copied before lock is destroyed, so the read happens under the mutex. Taking
    // value by reference matters: by value it would be read at the call, before locking.
    TMutexLock lock(mutex);
    return value;
}

template <typename T>
void setLocked(LibMutex& mutex, T& value, T newValue)
{
    TMutexLock lock(mutex);
    value = newValue;
}

// Holding mutex_params.
TParamsEntry* findContext(int id)
{
    // The id > 0 test keeps 0 away from the index, where size_t(0) - 1 would wrap round. With
    // three slots, id 3 reads slot 2 and id 4 gives null, as does the id of a freed slot.
    return id > 0 && size_t(id) <= Params.size() ? Params[size_t(id) - 1] : nullptr;
}

}  // namespace

bool get_paramHandleArbitraryRotations()
{
    return getLocked(mutex_paramHandleArbitraryRotations, paramHandleArbitraryRotations);
}
void set_paramHandleArbitraryRotations(bool v)
{
    setLocked(mutex_paramHandleArbitraryRotations, paramHandleArbitraryRotations, v);
}
bool get_paramDetermineFaceRotationAngle()
{
    return getLocked(mutex_paramDetermineFaceRotationAngle, paramDetermineFaceRotationAngle);
}
void set_paramDetermineFaceRotationAngle(bool v)
{
    setLocked(mutex_paramDetermineFaceRotationAngle, paramDetermineFaceRotationAngle, v);
}
int get_paramInternalResizeWidth()
{
    return getLocked(mutex_paramInternalResizeWidth, paramInternalResizeWidth);
}
void set_paramInternalResizeWidth(int v)
{
    setLocked(mutex_paramInternalResizeWidth, paramInternalResizeWidth, v);
}
int get_paramThreshold1()
{
    return getLocked(mutex_paramThreshold1, paramThreshold1);
}
void set_paramThreshold1(int v)
{
    setLocked(mutex_paramThreshold1, paramThreshold1, v);
}
int get_paramThreshold2()
{
    return getLocked(mutex_paramThreshold2, paramThreshold2);
}
void set_paramThreshold2(int v)
{
    setLocked(mutex_paramThreshold2, paramThreshold2, v);
}
int get_JpegQuality()
{
    return getLocked(mutex_JpegQuality, JpegQuality);
}
void set_JpegQuality(int v)
{
    setLocked(mutex_JpegQuality, JpegQuality, v);
}

bool GetParamsByID(int id, TParamsEntry* out)
{
    TMutexLock lock(mutex_params);
    const TParamsEntry* entry = findContext(id);
    if (entry) *out = *entry;
    return entry != nullptr;
}

bool WithContext(int id, const std::function<void(TParamsEntry&)>& change)
{
    TMutexLock lock(mutex_params);
    TParamsEntry* entry = findContext(id);
    if (entry) change(*entry);
    return entry != nullptr;
}

DetectionParams GetDetectionParams(int ctx)
{
    if (ctx == 0)
        return {get_paramHandleArbitraryRotations(), get_paramDetermineFaceRotationAngle(),
                get_paramInternalResizeWidth(), get_paramThreshold1(), get_paramThreshold2()};
    TParamsEntry entry;
    if (!GetParamsByID(ctx, &entry)) entry = kFallback;
    return {entry.HandleArbitraryRotations, entry.DetermineFaceRotationAngle, entry.InternalResizeWidth,
            entry.Threshold1, entry.Threshold2};
}

int GetJpegQuality(int ctx)
{
    if (ctx == 0) return get_JpegQuality();
    TParamsEntry entry;
    return GetParamsByID(ctx, &entry) ? entry.JpegQuality : kFallback.JpegQuality;
}

int SetFaceDetectionThreshold(int threshold1, int threshold2, int ctx)
{
    if (threshold1 < 1 || threshold2 < 1) return kErrInvalidArgument;
    if (ctx == 0) {
        set_paramThreshold1(threshold1);
        set_paramThreshold2(threshold2);
        return kOk;
    }
    // Both thresholds change under one hold of mutex_params, so GetParamsByID cannot copy a
    // half-updated pair.
    const bool found = WithContext(ctx, [&](TParamsEntry& e) {
        e.Threshold1 = threshold1;
        e.Threshold2 = threshold2;
    });
    return found ? kOk : kErrInvalidArgument;
}

int SetFaceDetectionParameters(bool rotations, bool angle, int internalResizeWidth, int ctx)
{
    // Refused before anything is stored, so a failed call leaves all three settings as they were;
    // 20 itself is accepted.
    if (internalResizeWidth < 20) return kErrInvalidArgument;
    if (ctx == 0) {
        set_paramHandleArbitraryRotations(rotations);
        set_paramDetermineFaceRotationAngle(angle);
        set_paramInternalResizeWidth(internalResizeWidth);
        return kOk;
    }
    const bool found = WithContext(ctx, [&](TParamsEntry& e) {
        e.HandleArbitraryRotations = rotations;
        e.DetermineFaceRotationAngle = angle;
        e.InternalResizeWidth = internalResizeWidth;
    });
    return found ? kOk : kErrInvalidArgument;
}

PORTRIM_API int VZRK_CreateContext_ID(int* id)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        if (!id) return kErrInvalidArgument;
        TParamsEntry* entry = new TParamsEntry;
        TMutexLock lock(mutex_params);
        // The lowest freed slot is reused before the table grows: with ids 1, 2 and 3 in use,
        // freeing 2 leaves slot 1 null, and the next context gets id 2 again.
        size_t slot = 0;
        while (slot < Params.size() && Params[slot]) ++slot;
        if (slot == Params.size()) {
            try {
                Params.push_back(entry);
            } catch (...) {
                // push_back can throw while growing; the table then holds no pointer to entry, so
                // it is deleted here before the exception goes on.
                delete entry;
                throw;
            }
        } else {
            Params[slot] = entry;
        }
        *id = int(slot + 1);
        return kOk;
    });
}

PORTRIM_API int VZRK_FreeContext_ID(int id)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        TParamsEntry* entry;
        {
            TMutexLock lock(mutex_params);
            entry = findContext(id);
            if (!entry) return kErrInvalidArgument;
            // Only the last slot is removed; an earlier one is set to null, because erasing it
            // would shift later contexts to other ids.
            if (size_t(id) == Params.size())
                Params.pop_back();
            else
                Params[size_t(id) - 1] = nullptr;
        }
        // The entry is already out of the table, so no lookup can reach it and no lock is needed.
        // UserField must come from malloc or its relatives; free accepts the null of a context
        // that had none set.
        std::free(entry->UserField);
        delete entry;
        return kOk;
    });
}

PORTRIM_API int VZRK_SetContextUserField(int id, void* field)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        if (id == 0 || !field) return kErrInvalidArgument;
        return WithContext(id, [&](TParamsEntry& e) { e.UserField = field; }) ? kOk : kErrInvalidArgument;
    });
}

PORTRIM_API int VZRK_GetContextUserField(int id, void** field)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        if (id == 0 || !field) return kErrInvalidArgument;
        return WithContext(id, [&](TParamsEntry& e) { *field = e.UserField; }) ? kOk : kErrInvalidArgument;
    });
}

PORTRIM_API int VZRK_SetJpegCompressionQuality_C(int quality, int ctx)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        // The cast turns a negative quality into a value far above 100, so one comparison accepts
        // exactly 0 to 100.
        if (unsigned(quality) > 100u) return kErrInvalidArgument;
        if (ctx == 0) {
            set_JpegQuality(quality);
            return kOk;
        }
        return WithContext(ctx, [&](TParamsEntry& e) { e.JpegQuality = quality; }) ? kOk : kErrInvalidArgument;
    });
}

PORTRIM_API int VZRK_SetJpegCompressionQuality(int quality)
{
    return VZRK_SetJpegCompressionQuality_C(quality, 0);
}

PORTRIM_API int VZRK_SetFaceDetectionThreshold_C(int threshold, int ctx)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        // The first threshold is one less than the second, but at least 1: 5 gives 4 and 5, 2
        // gives 1 and 2, 1 gives 1 and 1. For 0 the second stays 0, which
        // SetFaceDetectionThreshold refuses.
        return SetFaceDetectionThreshold(threshold > 2 ? threshold - 1 : 1, threshold, ctx);
    });
}

PORTRIM_API int VZRK_SetFaceDetectionThreshold(int threshold)
{
    return VZRK_SetFaceDetectionThreshold_C(threshold, 0);
}

PORTRIM_API int VZRK_SetFaceDetectionParameters_C(bool rotations, bool angle, int internalResizeWidth, int ctx)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        return SetFaceDetectionParameters(rotations, angle, internalResizeWidth, ctx);
    });
}

PORTRIM_API int VZRK_SetFaceDetectionParameters(bool rotations, bool angle, int internalResizeWidth)
{
    return VZRK_SetFaceDetectionParameters_C(rotations, angle, internalResizeWidth, 0);
}

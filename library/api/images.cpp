// Creating and freeing image handles.
#include "api/errors.h"
#include "api/guard.h"
#include "api/image_table.h"
#include "api/lifecycle.h"
#include "portrim.h"

PORTRIM_API int VZRK_CreateEmptyImage(unsigned int* handle)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        // A null pointer is refused before the call, so no entry is created whose handle the
        // caller could not learn.
        if (!handle) return kErrInvalidArgument;
        return CreateImageHandle(handle);
    });
}

PORTRIM_API int VZRK_FreeImage(unsigned int handle)
{
    return Guarded([&]() -> int {
        if (!IsInitialised()) return kErrNotInitialised;
        // FreeImageHandle reports nothing back, so an invalid handle also ends in kOk.
        FreeImageHandle(handle);
        return kOk;
    });
}

// Keeps C++ exceptions from crossing the exported interface.
#pragma once

#include <new>

#include "api/errors.h"

// Runs body and returns its code. Running out of memory becomes -4 (the request asked
// for more than the library can give). Any other exception is a fault of the library:
// debug, sanitiser and fuzzing builds let it end the process (it cannot leave a noexcept
// function), release builds answer -4 like before.
template <typename Body>
int Guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kErrInvalidArgument;
    }
#if defined(NDEBUG) && !defined(PORTRIM_LOUD_FAULTS) && !defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
    catch (...) {
        return kErrInvalidArgument;
    }
#endif
}

// Keeps C++ exceptions from crossing the exported interface.
#pragma once

#include <new>

#include "api/errors.h"

// Runs body and returns its code; an allocation failure or any other exception becomes
// -4 (the request asked for more than the library can give).
template <typename Body>
int Guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return kErrInvalidArgument;
    }
}

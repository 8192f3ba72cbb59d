// Rounding to the nearest integer in face detection. The Windows build rounds halves
// upward; the Linux build rounds halves to even (the default floating-point mode).
#pragma once

#include <cmath>

inline int RoundNearest(double value)
{
#if defined(PORTRIM_ROUND_HALF_UP) && PORTRIM_ROUND_HALF_UP
    return int(std::floor(value + 0.5));
#else
    return int(std::nearbyint(value));
#endif
}

// Single-precision quantities are rounded from their float value (widening is exact).
inline int RoundNearest(float value)
{
    return RoundNearest(double(value));
}

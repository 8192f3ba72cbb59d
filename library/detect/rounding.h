// Rounding to the nearest integer in face detection. The Windows build rounds halves
// upward; the Linux build rounds halves to even (the default floating-point mode).
#pragma once

#include <cmath>

template <bool HalfUp>
int RoundNearestWith(double value)
{
    if (HalfUp) return int(std::floor(value + 0.5));
    return int(std::nearbyint(value));
}

#if defined(PORTRIM_ROUND_HALF_UP) && PORTRIM_ROUND_HALF_UP
constexpr bool kRoundHalfUp = true;
#else
constexpr bool kRoundHalfUp = false;
#endif

inline int RoundNearest(double value)
{
    return RoundNearestWith<kRoundHalfUp>(value);
}

// Single-precision quantities are rounded from their float value (widening is exact).
inline int RoundNearest(float value)
{
    return RoundNearest(double(value));
}

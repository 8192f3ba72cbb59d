// Shared types of the imaging kit: pixel regions and status codes.
#pragma once

#include <cstddef>
#include <cstdint>

// Width and height of a region of interest, in pixels.
struct KitSize {
    int width;
    int height;
};

// A rectangle of a picture: first column, first stored row, width, height.
struct KitRect {
    int x;
    int y;
    int width;
    int height;
};

// Kit status: 0 on success, negative when the call did nothing.
enum KitStatus : int {
    kitOk = 0,
    kitSizeErr = -6,  // empty or negative region
    kitNullPtrErr = -8,
    kitBadArgErr = -5,
};

// Interpolation codes understood by the resize and rotate functions.
enum KitInterpolation : int {
    kitInterLinear = 2,
    kitInterSuper = 8,
    kitInterLanczos = 16,
    kitSmoothEdge = int(1u << 31),
};

inline bool kitEmpty(KitSize s)
{
    return s.width <= 0 || s.height <= 0;
}

// The library keeps up to 512 MB of large pixel buffers for the pictures that follow.
// In a fuzzing run they would pile up against the memory limit input after input, and
// libFuzzer's leak check, which runs an input again, would find the first run's buffer
// kept: a picture that asks for a zero-filled buffer then touches every page of it,
// where a fresh mapping costs nothing until it is written. Handed back after each
// input, the limit measures what one input costs.
#pragma once

#include "image/pixel_buffers.h"

struct KeptBuffersReleased {
    ~KeptBuffersReleased() { ReleaseCachedPixelBuffers(); }
};

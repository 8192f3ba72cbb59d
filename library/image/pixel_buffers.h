// The pixel buffers of pictures. Large buffers are kept when their picture is freed and
// handed to the next picture that fits, so a decode of a photo does not pay again for
// fresh pages (tens of milliseconds at 12 megapixels, and a lock in the kernel that
// threads decoding side by side queue on). At most kMaxCachedBuffers buffers of
// kMaxCachedBytes in all are kept; ReleaseCachedPixelBuffers gives them back.
#pragma once

#include <cstddef>

// Buffers from this size on are kept for reuse.
constexpr size_t kSmallestCachedBuffer = size_t(1) << 20;
constexpr int kMaxCachedBuffers = 32;
constexpr size_t kMaxCachedBytes = size_t(512) << 20;

// A zero-filled buffer of at least bytes bytes, or null when memory runs out.
void* AllocatePixels(size_t bytes);
// As AllocatePixels, but a kept buffer comes as its last picture left it: for callers
// that write every byte before they read it.
void* AllocatePixelsForOverwrite(size_t bytes);
// Frees a buffer of AllocatePixels (null is allowed); large ones may be kept.
void FreePixels(void* pixels);
// Frees every kept buffer.
void ReleaseCachedPixelBuffers();
// The number and the bytes of the buffers kept now (for tests).
size_t CachedPixelBuffers(size_t* bytes = nullptr);

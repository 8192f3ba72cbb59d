// Bounds on what a decoder allocates for a file's declared size. Every decoder checks
// them right after reading the header, before any large allocation.
#pragma once

#include <cstdint>

#include "image/TIppiImage.h"

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzzing wants many small executions, not a few that fill gigabytes.
constexpr int64_t kMaxDecodedBytes = int64_t(4) << 20;
#else
constexpr int64_t kMaxDecodedBytes = kMaxImageBytes;
#endif

// libjpeg's working memory (coefficient buffers of progressive files, mostly).
constexpr long kMaxJpegWorkingBytes = long(kMaxDecodedBytes < (int64_t(1) << 30) ? kMaxDecodedBytes : (1L << 30));
// A progressive file rereads its coefficients once a scan; real files have few scans.
constexpr int kMaxJpegScans = 500;

// True when a picture of this mode and size, and any buffer of bytesPerRow x height
// the decoder needs beside it, stays within the bounds.
inline bool DecodedImageFits(int mode, int64_t width, int64_t height, int64_t bytesPerRow = 0)
{
    if (!ImageFits(mode, width, height)) return false;
    const int64_t step = 4 * ((width + 31) / 4) * BytesPerPixel(mode);
    if (height > 0 && step > kMaxDecodedBytes / height) return false;
    return bytesPerRow <= 0 || height == 0 || bytesPerRow <= kMaxDecodedBytes / height;
}

// Bounds on what a decoder allocates and works through for a file's declared size.
// Every decoder checks them right after reading the header, before any large
// allocation: a file of a few bytes can declare a picture of gigabytes.
#pragma once

#include <cstdint>

#include "image/TIppiImage.h"

// The pixel ceiling the public header states as PORTRIM_MAX_IMAGE_PIXELS (the API layer
// checks that the two agree). Kept here so the codecs need not include the public
// header, which brings windows.h with it in the Windows build.
constexpr int64_t kMaxImagePixels = int64_t(1) << 28;

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzzing wants many small executions, not a few that fill gigabytes.
constexpr int64_t kMaxDecodedBytes = int64_t(4) << 20;
constexpr int64_t kMaxDecodedPixels = int64_t(1) << 20;
#else
constexpr int64_t kMaxDecodedBytes = kMaxImageBytes;
constexpr int64_t kMaxDecodedPixels = kMaxImagePixels;
#endif

// libjpeg's working memory (coefficient buffers of progressive files, mostly).
constexpr long kMaxJpegWorkingBytes = long(kMaxDecodedBytes < (int64_t(1) << 30) ? kMaxDecodedBytes : (1L << 30));
// A progressive file rereads every coefficient once a scan, so its work grows with
// scans x pixels. Camera and web files have about 10 scans; the budget allows 16 scans
// of the largest picture, or 400 of a 10-megapixel one.
constexpr int64_t kMaxJpegScanPixels = kMaxDecodedPixels * 16;
// Scans of tiny pictures still cost their markers and set-up.
constexpr int kMaxJpegScans = 500;
// Uncompressed BMP pixels take as many bytes in the file as the header declares; a file
// cut short still loads, but not one that holds less than this part of its pixels.
constexpr int64_t kMaxDeclaredBytesPerFileByte = 1000;

// True when width x height stays within the pixel ceiling; negative sides never fit.
inline bool PixelCountFits(int64_t width, int64_t height)
{
    if (width < 0 || height < 0) return false;
    return width == 0 || height <= kMaxDecodedPixels / width;
}

// True when a picture of this mode and size, and any buffer of bytesPerRow x height
// the decoder needs beside it, stays within the bounds.
inline bool DecodedImageFits(int mode, int64_t width, int64_t height, int64_t bytesPerRow = 0)
{
    if (!PixelCountFits(width, height) || !ImageFits(mode, width, height)) return false;
    if (height > 0 && RowStep(mode, width) > kMaxDecodedBytes / height) return false;
    return bytesPerRow <= 0 || height == 0 || bytesPerRow <= kMaxDecodedBytes / height;
}

// Bounds on what a decoder allocates and works through for a file's declared size.
// Every decoder checks them right after reading the header, before any large
// allocation: a file of a few bytes can declare a picture of gigabytes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image/TIppiImage.h"

// The pixel ceiling the public header states as PORTRIM_MAX_IMAGE_PIXELS (the API layer
// checks that the two agree). Kept here so the codecs need not include the public
// header, which brings windows.h with it in the Windows build.
constexpr int64_t kMaxImagePixels = int64_t(1) << 28;

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// Fuzzing wants many small executions, not a few that fill gigabytes.
constexpr int64_t kMaxDecodedBytes = int64_t(4) << 20;
constexpr int64_t kMaxDecodedPixels = int64_t(1) << 20;
constexpr int64_t kCostFloorBytes = int64_t(256) << 10;
constexpr int64_t kJpegPlanFloor = int64_t(1) << 20;
constexpr int64_t kMaxJpegPlanWork = int64_t(1) << 24;
constexpr int64_t kEverydayPixels = int64_t(1) << 18;
#else
constexpr int64_t kMaxDecodedBytes = kMaxImageBytes;
constexpr int64_t kMaxDecodedPixels = kMaxImagePixels;
// What any file may cost, however small: a 20-megapixel RGB picture.
constexpr int64_t kCostFloorBytes = int64_t(64) << 20;
// The work of a JPEG's scans (jpeg_costs.h, a unit being a few nanoseconds) that any file
// may take, however small, and at most with any number of bytes: the first is a quarter
// of a second and some more than libjpeg's progression for a CMYK picture of 24
// megapixels (48 million; 12 million in grey, 27 million for YCbCr without subsampling),
// the second about four seconds.
constexpr int64_t kJpegPlanFloor = int64_t(56) << 20;
constexpr int64_t kMaxJpegPlanWork = int64_t(1) << 30;
// Pictures up to 24 megapixels (6000 x 4000) load whatever their compression: a camera
// photo, or a canvas of flat colour the library itself saved, must always read back.
constexpr int64_t kEverydayPixels = int64_t(6000) * 4000;
#endif
// The everyday picture whose load sets what any load within the floor may allocate.
constexpr int64_t kEverydayWidth = 6000, kEverydayHeight = kEverydayPixels / kEverydayWidth;

// Beyond the floors, a file's cost must be justified by the bytes that carry its picture
// (PNG image data, JPEG scan data, the BMP pixel array; see picture_bytes.h), as inflate
// libraries refuse ratios no real data reaches: the bytes a decode allocates (and, for
// PNG, inflates) per such byte. Real photographs reach 3 (PNG, BMP) to 110 (progressive
// JPEG of an enlarged photo), screenshots 10, a 1-bit BMP 92; files of flat colour reach
// 1000 and are held to the floors.
constexpr int64_t kJpegBytesPerFileByte = 256;
constexpr int64_t kPngBytesPerFileByte = 128;
constexpr int64_t kBmpBytesPerFileByte = 128;

// libjpeg's working memory (coefficient buffers of progressive files, mostly).
constexpr long kMaxJpegWorkingBytes = long(kMaxDecodedBytes < (int64_t(1) << 30) ? kMaxDecodedBytes : (1L << 30));
// A progressive file rereads the coefficients of every block a scan covers, so the work of
// its scans beyond kJpegPlanFloor must be justified by its scan data too, at this much a
// byte (real photographs take 3 to 6 in all, a small smooth one up to 16).
constexpr int64_t kJpegPlanWorkPerFileByte = 32;
// Scans of tiny pictures still cost their markers and set-up.
constexpr int kMaxJpegScans = 500;
// Uncompressed BMP pixels take as many bytes in the file as the header declares; a file
// cut short still loads, but not one that holds less than this part of its pixels.
constexpr int64_t kMaxDeclaredBytesPerFileByte = 1000;

// True when cost stays within floor + perByte x pictureBytes, the bytes that carry the
// picture; pictureBytes < 0 (not known) leaves the file to the other limits.
inline bool CostJustified(int64_t cost, int64_t pictureBytes, int64_t perByte, int64_t floor = kCostFloorBytes)
{
    if (pictureBytes < 0 || cost <= floor) return true;
    return (cost - floor + perByte - 1) / perByte <= pictureBytes;
}

// The fewest bytes carrying the picture that justify cost: CostJustified(cost, bytes,
// perByte, floor) holds for any bytes from this on.
inline int64_t BytesToJustify(int64_t cost, int64_t perByte, int64_t floor = kCostFloorBytes)
{
    return cost <= floor ? 0 : (cost - floor + perByte - 1) / perByte;
}

// True for a load within the everyday floor, which no byte rule refuses: a picture of at
// most 24 megapixels whose load allocates no more than the same load of a 6000 x 4000
// picture, give or take 1/32 for rows and blocks rounded up at other sizes (a picture a
// few pixels wide pads every row far beyond that). bytes(width, height) is everything the
// load allocates for a picture of that size.
template <typename Bytes>
bool EverydayLoad(int64_t width, int64_t height, Bytes bytes)
{
    if (width < 0 || height < 0 || (width > 0 && height > kEverydayPixels / width)) return false;
    const int64_t everyday = bytes(kEverydayWidth, kEverydayHeight);
    return bytes(width, height) <= everyday + everyday / 32;
}

// Bytes from the stream's position to its end; -1 when the stream cannot tell (a pipe).
inline int64_t StreamBytesLeft(FILE* file)
{
    const long start = std::ftell(file);
    if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    if (std::fseek(file, start, SEEK_SET) != 0) return -1;
    return end < start ? -1 : int64_t(end - start);
}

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

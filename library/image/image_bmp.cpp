// BMP files through the in-memory BMP picture. BMP pixel (x, y), y from the top, pairs
// with the picture's column x in stored row Height - 1 - y.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/TIppiImage.h"
#include "image/bmp.h"
#include "image/codecs.h"
#include "image/decode_limits.h"
#include "kit/copy.h"
#include "kit/pixel_layout.h"

namespace {

const float kGreyWeightsBgr[3] = {0.114f, 0.587f, 0.299f};
const int kBgrToRgb[3] = {2, 1, 0};
constexpr int kPixelBytes = int(sizeof(RGBApixel));

// Loading walks the columns a band of rows at a time: a whole column's walk would touch
// one picture row per pixel, each a row step apart, while a band's rows stay in cache
// (and in the address translation buffers) as every column passes through them.
constexpr int kBandRows = 32;

// Calls walk(x, top, rows) for every column x of every band: rows rows from top row top.
template <typename Walk>
void forEachColumnOfEachBand(int width, int height, Walk walk)
{
    for (int top = 0; top < height; top += kBandRows) {
        const int rows = height - top < kBandRows ? height - top : kBandRows;
        for (int x = 0; x < width; ++x) walk(x, top, rows);
    }
}

// Saving goes a square tile at a time: one transpose turns the tile's picture rows into
// the rows of a small tile on its side, which become the BMP's column pieces. Writing
// the columns straight from the picture would store a few bytes to another page for
// every piece; the turned tile keeps them along the columns.
constexpr int kTile = 64;

// Calls convert(left, top, columns, rows) for every tile: columns x rows pixels from
// column left, row top (from the top).
template <typename Convert>
void forEachTile(int width, int height, Convert convert)
{
    for (int top = 0; top < height; top += kTile)
        for (int left = 0; left < width; left += kTile)
            convert(left, top, std::min(kTile, width - left), std::min(kTile, height - top));
}

}  // namespace

// Each piece of a BMP column is one kit call over a region one pixel wide: down the
// column in the BMP is up the stored rows of the picture, so a negative step walks it.
void TIppiImage::LoadFromBitmap(BMP& bitmap)
{
    if (!AllocNew(bitmap.Width, bitmap.Height)) return;
    if (Mode > timRGBA8u) return;  // float pictures keep the bitmap's size, all zero
    const int pixelBytes = BytesPerPixel(Mode);
    forEachColumnOfEachBand(Width, Height, [&](int x, int top, int rows) {
        const uint8_t* from = reinterpret_cast<const uint8_t*>(bitmap.Pixels[x] + top);
        uint8_t* to = Data + ptrdiff_t(Height - 1 - top) * Step + x * pixelBytes;  // row top, column x
        const KitSize piece{1, rows};
        switch (Mode) {
        case timGray8u: ippiColorToGray_8u_AC4C1R(from, kPixelBytes, to, -Step, piece, kGreyWeightsBgr); break;
        case timRGB8u: ippiSwapChannels_8u_C4C3R(from, kPixelBytes, to, -Step, piece, kBgrToRgb); break;
        default:  // the BMP's fourth byte is not used: alpha stays 255 from the allocation
            ippiSwapChannels_8u_AC4R(from, kPixelBytes, to, -Step, piece, kBgrToRgb);
            break;
        }
    });
}

// Up the stored rows of the picture is down a column in the BMP: the transpose reads
// the picture with a negative step from the tile's top row.
void TIppiImage::SaveToBitmap(BMP& bitmap)
{
    if (Width == 0 || Height == 0) return;  // the bitmap keeps its white pixel
    if (!bitmap.SetSize(Width, Height)) return;
    bitmap.SetBitDepth(24);
    if (!Data || Mode > timRGBA8u) {  // float pictures are written black
        std::memset(bitmap.Pixels[0], 0, sizeof(RGBApixel) * size_t(Width) * size_t(Height));
        return;
    }
    const int pixelBytes = BytesPerPixel(Mode), turnedStep = kTile * pixelBytes;
    uint8_t turned[kTile * kTile * 4];
    forEachTile(Width, Height, [&](int left, int top, int columns, int rows) {
        const uint8_t* from = Data + ptrdiff_t(Height - 1 - top) * Step + left * pixelBytes;
        const KitSize tile{columns, rows};
        switch (Mode) {
        case timGray8u: ippiTranspose_8u_C1R(from, -Step, turned, turnedStep, tile); break;
        case timRGB8u: ippiTranspose_8u_C3R(from, -Step, turned, turnedStep, tile); break;
        default: ippiTranspose_8u_C4R(from, -Step, turned, turnedStep, tile); break;
        }
        const KitSize piece{rows, 1};
        for (int i = 0; i < columns; ++i) {
            const uint8_t* column = turned + i * turnedStep;
            uint8_t* to = reinterpret_cast<uint8_t*>(bitmap.Pixels[left + i] + top);
            switch (Mode) {
            case timGray8u: {
                const uint8_t* planes[4] = {column, column, column, column};
                ippiCopy_8u_P4C4R(planes, turnedStep, to, kPixelBytes * rows, piece);
                ippiSet_8u_C4CR(0, to, kPixelBytes * rows, piece, 3);
                break;
            }
            case timRGB8u:
                ippiSwapChannels_8u_C3C4R(column, turnedStep, to, kPixelBytes * rows, piece, kBgrToRgb, 0);
                break;
            default:  // alpha is dropped: the BMP pixel keeps the Alpha 0 that SetSize gave it
                ippiSwapChannels_8u_AC4R(column, turnedStep, to, kPixelBytes * rows, piece, kBgrToRgb);
                break;
            }
        }
    });
}

int LoadBitmapStream(TIppiImage& image, FILE* file)
{
    BMP bitmap;
    if (!file || !bitmap.ReadFromStream(file, image.Mode)) return -1;
    const int width = bitmap.Width, height = bitmap.Height;
    if (!DecodedImageFits(image.Mode, width, height)) return -1;
    image.LoadFromBitmap(bitmap);
    return image.Data && image.Width == width && image.Height == height ? 0 : -1;
}

int SaveBitmapStream(TIppiImage& image, FILE* file)
{
    BMP bitmap;
    image.SaveToBitmap(bitmap);
    if (image.Width > 0 && image.Height > 0 && (bitmap.Width != image.Width || bitmap.Height != image.Height))
        return -1;
    return bitmap.WriteToStream(file) ? 0 : -1;
}

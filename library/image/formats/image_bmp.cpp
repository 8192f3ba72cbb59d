// BMP files through the in-memory BMP picture. BMP pixel (x, y), y from the top, pairs
// with the picture's column x in stored row Height - 1 - y.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/TIppiImage.h"
#include "image/formats/bmp.h"
#include "image/formats/codecs.h"
#include "image/formats/decode_limits.h"
#include "kit/copy.h"
#include "kit/pixel_layout.h"
#include "kit/pixel_moves.h"

namespace {

const float kGreyWeightsBgr[3] = {0.114f, 0.587f, 0.299f};
const int kBgrToRgb[3] = {2, 1, 0};

// Both conversions go a square tile at a time through a small tile of four-byte pixels
// in cache: one transpose turns the BMP's column pieces into the tile's rows, or the
// tile's rows into column pieces, and one channel move converts the tile's rows to or
// from the picture's rows. Walking whole columns instead would touch a different picture
// row for every pixel.
constexpr int kTile = 64;

// The BMP's columns as a picture on its side: column i is row i.
uint8_t* columnsAt(BMP& bitmap, int left, int top)
{
    return reinterpret_cast<uint8_t*>(bitmap.Pixels[left] + top);
}

int columnStep(const BMP& bitmap)
{
    return int(sizeof(RGBApixel)) * bitmap.Height;
}

// The picture's pixel at column left, row top from the top.
uint8_t* pictureAt(const TIppiImage& image, int left, int top)
{
    return image.Data + ptrdiff_t(image.Height - 1 - top) * image.Step + left * BytesPerPixel(image.Mode);
}

// Calls convert(left, top, columns, rows) for every tile: columns x rows pixels from
// column left, row top (from the top). The next tile's pixels on both sides are asked
// for first, so that they arrive while this tile is moved.
template <typename Convert>
void forEachTile(const TIppiImage& image, BMP& bitmap, Convert convert)
{
    const int width = image.Width, height = image.Height;
    for (int top = 0; top < height; top += kTile)
        for (int left = 0; left < width; left += kTile) {
            const bool rowGoesOn = left + kTile < width;
            const int nextLeft = rowGoesOn ? left + kTile : 0, nextTop = rowGoesOn ? top : top + kTile;
            if (nextTop < height) {
                const int columns = std::min(kTile, width - nextLeft), rows = std::min(kTile, height - nextTop);
                PrefetchRows(columnsAt(bitmap, nextLeft, nextTop), columnStep(bitmap), columns, 4 * rows);
                PrefetchRows(pictureAt(image, nextLeft, nextTop), -image.Step, rows,
                             columns * BytesPerPixel(image.Mode));
            }
            convert(left, top, std::min(kTile, width - left), std::min(kTile, height - top));
        }
}

}  // namespace

// Down a column in the BMP is up the stored rows of the picture: the tile's rows are
// written with a negative step from the tile's top row.
void TIppiImage::LoadFromBitmap(BMP& bitmap)
{
    if (Mode > timRGBA8u) {  // float pictures keep the bitmap's size, all zero
        AllocNew(bitmap.Width, bitmap.Height);
        return;
    }
    if (!AllocNewForOverwrite(bitmap.Width, bitmap.Height)) return;
    const int step = columnStep(bitmap), tileStep = kTile * 4;
    const auto transposePack = VectorPixelMoves().transposePack;
    uint8_t tile[kTile * kTile * 4];
    forEachTile(*this, bitmap, [&](int left, int top, int columns, int rows) {
        uint8_t* to = pictureAt(*this, left, top);
        if (Mode == timRGB8u) {  // the common case in one pass, with no tile between
            transposePack(columnsAt(bitmap, left, top), step, to, -Step, rows, columns, true);
            return;
        }
        ippiTranspose_8u_C4R(columnsAt(bitmap, left, top), step, tile, tileStep, {rows, columns});
        const KitSize piece{columns, rows};
        switch (Mode) {
        case timGray8u: ippiColorToGray_8u_AC4C1R(tile, tileStep, to, -Step, piece, kGreyWeightsBgr); break;
        default:  // the BMP's fourth byte is not used: alpha stays 255 from the allocation
            ippiSwapChannels_8u_AC4R(tile, tileStep, to, -Step, piece, kBgrToRgb);
            break;
        }
    });
}

// Every pixel of the bitmap is written, its fourth byte 0.
void TIppiImage::SaveToBitmap(BMP& bitmap)
{
    if (Width == 0 || Height == 0) return;  // the bitmap keeps its white pixel
    if (!bitmap.SetSizeForOverwrite(Width, Height)) return;
    bitmap.SetBitDepth(24);
    if (!Data || Mode > timRGBA8u) {  // float pictures are written black
        std::memset(bitmap.Pixels[0], 0, sizeof(RGBApixel) * size_t(Width) * size_t(Height));
        return;
    }
    const int step = columnStep(bitmap), tileStep = kTile * 4;
    const auto expandTranspose = VectorPixelMoves().expandTranspose;
    uint8_t tile[kTile * kTile * 4] = {};  // the fourth bytes stay 0 where the move keeps them
    forEachTile(*this, bitmap, [&](int left, int top, int columns, int rows) {
        const uint8_t* from = pictureAt(*this, left, top);
        if (Mode == timRGB8u) {  // the common case in one pass, with no tile between
            expandTranspose(from, -Step, columnsAt(bitmap, left, top), step, columns, rows, true, 0);
            return;
        }
        const KitSize piece{columns, rows};
        switch (Mode) {
        case timGray8u: {
            const uint8_t* planes[4] = {from, from, from, from};
            ippiCopy_8u_P4C4R(planes, -Step, tile, tileStep, piece);
            ippiSet_8u_C4CR(0, tile, tileStep, piece, 3);
            break;
        }
        default:  // alpha is dropped
            ippiSwapChannels_8u_AC4R(from, -Step, tile, tileStep, piece, kBgrToRgb);
            break;
        }
        ippiTranspose_8u_C4R(tile, tileStep, columnsAt(bitmap, left, top), step, piece);
    });
}

int LoadBitmapStream(TIppiImage& image, FILE* file)
{
    BMP bitmap;
    if (!file) return NoteCodecStatus(CodecStatus::kIo, -1);
    if (!bitmap.ReadFromStream(file, image.Mode)) return -1;  // the reader noted why
    const int width = bitmap.Width, height = bitmap.Height;
    if (!DecodedImageFits(image.Mode, width, height)) return NoteCodecStatus(CodecStatus::kTooLargeForItsBytes, -1);
    image.LoadFromBitmap(bitmap);
    if (image.Data && image.Width == width && image.Height == height) return NoteCodecStatus(CodecStatus::kOk);
    return NoteCodecStatus(CodecStatus::kNoMemory, -1);
}

int SaveBitmapStream(TIppiImage& image, FILE* file)
{
    BMP bitmap;
    image.SaveToBitmap(bitmap);
    if (image.Width > 0 && image.Height > 0 && (bitmap.Width != image.Width || bitmap.Height != image.Height))
        return NoteCodecStatus(CodecStatus::kNoMemory, -1);
    return bitmap.WriteToStream(file) ? NoteCodecStatus(CodecStatus::kOk) : NoteCodecStatus(CodecStatus::kIo, -1);
}

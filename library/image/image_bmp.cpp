// BMP files through the in-memory BMP picture. BMP pixel (x, y), y from the top, pairs
// with the picture's column x in stored row Height - 1 - y.
#include <cstdio>
#include <cstring>

#include "image/TIppiImage.h"
#include "image/bmp.h"
#include "image/codecs.h"
#include "image/decode_limits.h"
#include "kit/channels.h"
#include "kit/copy.h"

namespace {

const float kGreyWeightsBgr[3] = {0.114f, 0.587f, 0.299f};
const int kBgrToRgb[3] = {2, 1, 0};

// The BMP's column block seen as a picture turned on its side: Height wide, Width high.
KitSize columnBlockSize(const BMP& bitmap) { return {bitmap.Height, bitmap.Width}; }
int columnBlockStep(const BMP& bitmap) { return bitmap.Height * int(sizeof(RGBApixel)); }

}  // namespace

void TIppiImage::LoadFromBitmap(BMP& bitmap)
{
    // Turn the columns upright first: upright holds the BMP's rows, top row first,
    // as blue, green, red, fourth byte.
    TIppiImage upright(timRGBA8u);
    if (!upright.AllocNew(bitmap.Width, bitmap.Height) || !AllocNew(bitmap.Width, bitmap.Height)) {
        Clear();
        return;
    }
    if (Mode > timRGBA8u) return;  // float pictures keep the bitmap's size, all zero
    ippiTranspose_8u_C4R(reinterpret_cast<const uint8_t*>(bitmap.Pixels[0]), columnBlockStep(bitmap),
                         upright.Data, upright.Step, columnBlockSize(bitmap));
    // Reading upright from its last row backwards puts the top row in the last stored row.
    const uint8_t* topLast = upright.Data + ptrdiff_t(Height - 1) * upright.Step;
    switch (Mode) {
    case timGray8u:
        ippiColorToGray_8u_AC4C1R(topLast, -upright.Step, Data, Step, Size, kGreyWeightsBgr);
        break;
    case timRGB8u:
        ippiSwapChannels_8u_C4C3R(topLast, -upright.Step, Data, Step, Size, kBgrToRgb);
        break;
    default:  // the BMP's fourth byte is not used: alpha stays 255 from the allocation
        ippiSwapChannels_8u_AC4R(topLast, -upright.Step, Data, Step, Size, kBgrToRgb);
        break;
    }
}

void TIppiImage::SaveToBitmap(BMP& bitmap)
{
    if (Width == 0 || Height == 0) return;  // the bitmap keeps its white pixel
    TIppiImage upright(timRGBA8u);  // blue, green, red, 0; top row first
    if (!upright.AllocNew(Width, Height) || !bitmap.SetSize(Width, Height)) return;
    bitmap.SetBitDepth(24);
    const uint8_t* topRow = Data ? Data + ptrdiff_t(Height - 1) * Step : nullptr;
    if (topRow) {
        switch (Mode) {
        case timGray8u: {
            const uint8_t* planes[4] = {topRow, topRow, topRow, topRow};
            ippiCopy_8u_P4C4R(planes, -Step, upright.Data, upright.Step, Size);
            break;
        }
        case timRGB8u:
            ippiSwapChannels_8u_C3C4R(topRow, -Step, upright.Data, upright.Step, Size, kBgrToRgb, 0);
            break;
        case timRGBA8u:
            ippiSwapChannels_8u_AC4R(topRow, -Step, upright.Data, upright.Step, Size, kBgrToRgb);
            break;
        default:
            break;  // float pictures are written black
        }
    }
    if (!topRow || Mode > timRGBA8u)
        std::memset(upright.Data, 0, size_t(upright.DataSize));
    else if (Mode != timRGB8u)
        ippiSet_8u_C4CR(0, upright.Data, upright.Step, Size, 3);  // BMP pixels keep Alpha 0
    ippiTranspose_8u_C4R(upright.Data, upright.Step, reinterpret_cast<uint8_t*>(bitmap.Pixels[0]),
                         columnBlockStep(bitmap), Size);
}

int LoadBitmapStream(TIppiImage& image, FILE* file)
{
    BMP bitmap;
    if (!file || !bitmap.ReadFromStream(file)) return -1;
    // The conversion needs the picture and an upright work copy; refuse what cannot fit.
    const int width = bitmap.Width, height = bitmap.Height;
    if (!DecodedImageFits(image.Mode, width, height) || !DecodedImageFits(timRGBA8u, width, height)) return -1;
    image.LoadFromBitmap(bitmap);
    return image.Data && image.Width == width && image.Height == height ? 0 : -1;
}

int TIppiImage::LoadFromFile(char* path)
{
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) return -1;
    const int code = LoadBitmapStream(*this, file);
    std::fclose(file);
    return code;
}

int TIppiImage::SaveToFile(char* path)
{
    BMP bitmap;
    SaveToBitmap(bitmap);
    if (Width > 0 && Height > 0 && (bitmap.Width != Width || bitmap.Height != Height)) return -1;
    return bitmap.WriteToFile(path) ? 0 : -1;
}

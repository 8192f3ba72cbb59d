// A test-only PNG reader (libpng's simplified interface), so detection tests can use real
// photos without the library's own file loaders.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "image/TIppiImage.h"

namespace test_support {

// Reads an 8-bit PNG file into picture in the given mode (timGray8u or timRGB8u).
inline bool ReadPng(const std::string& path, TIppiImage& picture, TIppiImageMode mode)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = mode == timGray8u ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    picture.FreeImage();
    picture.Mode = mode;
    if (!picture.AllocNew(int(image.width), int(image.height))) return false;
    const size_t rowBytes = PNG_IMAGE_ROW_STRIDE(image);
    for (int y = 0; y < picture.Height; ++y) std::memcpy(picture.RowFromTop(y), &pixels[size_t(y) * rowBytes], rowBytes);
    return true;
}

}  // namespace test_support

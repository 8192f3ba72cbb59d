// Reads a committed PNG fixture into a picture of the given mode with the library's own
// PNG loader.
#pragma once

#include <string>

#include "image/TIppiImage.h"
#include "test_support.h"

inline bool LoadFixturePng(const std::string& name, TIppiImage& picture, TIppiImageMode mode)
{
    std::string path = test_support::fixture(name);
    picture.FreeImage();
    picture.Mode = mode;
    return picture.LoadFromPngFile(&path[0]) == 0;
}

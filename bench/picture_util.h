// Conversion of OpenCV grey pictures (top row first) into the library's pictures.
#pragma once

#include <cstring>

#include <opencv2/core.hpp>

#include "image/TIppiImage.h"


inline void FillImage(const cv::Mat& grey, TIppiImage& image)
{
    image.FreeImage();
    image.Mode = timGray8u;
    image.AllocNew(grey.cols, grey.rows);
    for (int y = 0; y < grey.rows; ++y) std::memcpy(image.RowFromTop(y), grey.ptr(y), size_t(grey.cols));
}

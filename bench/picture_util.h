// Conversion of OpenCV pictures (top row first) into the library's pictures and handles.
#pragma once

#include <cstring>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "api/image_table.h"
#include "image/TIppiImage.h"
#include "portrim.h"

inline void FillImage(const cv::Mat& grey, TIppiImage& image)
{
    image.FreeImage();
    image.Mode = timGray8u;
    image.AllocNew(grey.cols, grey.rows);
    for (int y = 0; y < grey.rows; ++y) std::memcpy(image.RowFromTop(y), grey.ptr(y), size_t(grey.cols));
}

// A new handle holding a colour picture (BGR, as OpenCV reads it).
inline unsigned int HandleOfBgr(const cv::Mat& bgr)
{
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    unsigned int handle = 0;
    VZRK_CreateEmptyImage(&handle);
    ImageLookup lookup;
    TIppiImage* image = lookup.Image(handle);
    image->AllocNew(rgb.cols, rgb.rows);
    for (int y = 0; y < rgb.rows; ++y) std::memcpy(image->RowFromTop(y), rgb.ptr(y), size_t(rgb.cols) * 3);
    return handle;
}

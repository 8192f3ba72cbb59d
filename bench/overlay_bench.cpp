// Times the colour-matched overlay for overlays 100, 400 and 1000 pixels wide, and its
// Gaussian blurs against OpenCV's GaussianBlur with the same kernel and border.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "api/image_table.h"
#include "image/TIppiImage.h"
#include "image/colour_match.h"
#include "kit/filter_gauss.h"
#include "portrim.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Body>
double medianMs(int runs, Body&& body)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void noise(TIppiImage& image, int w, int h, unsigned seed)
{
    image.Mode = timRGBA8u;
    image.AllocNew(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = image.Data + ptrdiff_t(y) * image.Step;
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) row[4 * x + c] = uint8_t(rng());
            row[4 * x + 3] = uint8_t(rng() % 96);
        }
    }
}

// Our filter on one plane, and OpenCV's on the same plane; returns the largest difference.
float comparePlane(const cv::Mat& plane, float sigma, double& oursMs, double& opencvMs)
{
    const int kernel = GaussianKernelSize(sigma);
    cv::Mat ours(plane.size(), CV_32F), theirs;
    int bytes = 0;
    ippiFilterGaussGetBufferSize_32f_C1R({plane.cols, plane.rows}, kernel, &bytes);
    std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
    oursMs = medianMs(3, [&] {
        ippiFilterGaussBorder_32f_C1R(plane.ptr<float>(), int(plane.step), ours.ptr<float>(), int(ours.step),
                                      {plane.cols, plane.rows}, kernel, sigma, kitBorderConst, 0.0f, buffer.data());
    });
    opencvMs = medianMs(3, [&] {
        cv::GaussianBlur(plane, theirs, cv::Size(kernel, kernel), sigma, sigma, cv::BORDER_CONSTANT);
    });
    double worst = 0;
    cv::minMaxLoc(cv::abs(ours - theirs), nullptr, &worst);
    return float(worst);
}

}  // namespace

int main()
{
    static char noPath[] = "";
    VZRK_Initialize(noPath);
    std::printf("overlay w x h on picture   VZRK_PutImageAdjustColors   large blur (1 plane): ours / OpenCV"
                "   max |diff|\n");
    for (int width : {100, 400, 1000}) {
        const int height = width * 5 / 4;  // a portrait cut-out
        unsigned int overlay, picture, result;
        VZRK_CreateEmptyImage(&overlay);
        VZRK_CreateEmptyImage(&picture);
        VZRK_CreateEmptyImage(&result);
        {
            ImageLookup lookup;
            noise(*lookup.Image(overlay), width, height, 1);
            noise(*lookup.Image(picture), 2 * width, 2 * height, 2);
        }
        const double overlayMs = medianMs(width >= 1000 ? 3 : 7, [&] {
            VZRK_PutImageAdjustColors(overlay, width / 2, height / 2, picture, result);
        });

        cv::Mat plane(height, width, CV_32F);
        cv::randu(plane, 0.0f, 255.0f);
        double oursMs = 0, opencvMs = 0;
        const float diff = comparePlane(plane, float(width / 5.0), oursMs, opencvMs);
        std::printf("%5d x %-5d on %5d x %-5d %10.1f ms %22.1f / %.1f ms %14.4f\n", width, height, 2 * width,
                    2 * height, overlayMs, oursMs, opencvMs, diff);
        VZRK_FreeImage(overlay);
        VZRK_FreeImage(picture);
        VZRK_FreeImage(result);
    }
    VZRK_Finalize();
    return 0;
}

// Times the colour-matched overlay for overlays 100, 400 and 1000 pixels wide, and its
// Gaussian blurs against OpenCV's GaussianBlur with the same kernel and border.
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "api/image_table.h"
#include "bench_util.h"
#include "image/TIppiImage.h"
#include "image/colour_match.h"
#include "kit/filter_gauss.h"
#include "portrim.h"

namespace {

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

// One plane through our filter and OpenCV's GaussianBlur with the same kernel and a 0
// border: best times in seconds and the largest difference.
void comparePlane(const cv::Mat& plane, float sigma, double& ours, double& opencv, double& worst)
{
    const int kernel = GaussianKernelSize(sigma);
    cv::Mat mine(plane.size(), CV_32F), theirs;
    int bytes = 0;
    ippiFilterGaussGetBufferSize_32f_C1R({plane.cols, plane.rows}, kernel, &bytes);
    std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
    ours = bestSeconds(3, [&] {
        ippiFilterGaussBorder_32f_C1R(plane.ptr<float>(), int(plane.step), mine.ptr<float>(), int(mine.step),
                                      {plane.cols, plane.rows}, kernel, sigma, kitBorderConst, 0.0f, buffer.data());
    });
    opencv = bestSeconds(
        3, [&] { cv::GaussianBlur(plane, theirs, cv::Size(kernel, kernel), sigma, sigma, cv::BORDER_CONSTANT); });
    cv::minMaxLoc(cv::abs(mine - theirs), nullptr, &worst);
}

}  // namespace

int main()
{
    static char noPath[] = "";
    VZRK_Initialize(noPath);
    for (int width : {100, 400, 1000}) {
        const int height = width * 5 / 4;  // a portrait cut-out, on a picture twice its size
        unsigned int overlay, picture, result;
        VZRK_CreateEmptyImage(&overlay);
        VZRK_CreateEmptyImage(&picture);
        VZRK_CreateEmptyImage(&result);
        {
            ImageLookup lookup;
            noise(*lookup.Image(overlay), width, height, 1);
            noise(*lookup.Image(picture), 2 * width, 2 * height, 2);
        }
        // Processor time beside wall time: on a shared machine the wall time also
        // counts waiting for a core.
        double cpuSeconds = 1e30;
        const double overlaySeconds = bestSeconds(width >= 1000 ? 3 : 7, [&] {
            const double start = threadSeconds();
            VZRK_PutImageAdjustColors(overlay, width / 2, height / 2, picture, result);
            cpuSeconds = std::min(cpuSeconds, threadSeconds() - start);
        });
        std::printf("overlay %4d x %-4d on %4d x %-4d: VZRK_PutImageAdjustColors %8.1f ms (%.1f ms processor)\n",
                    width, height, 2 * width, 2 * height, overlaySeconds * 1e3, cpuSeconds * 1e3);

        // The call's cost is mostly its twelve plane blurs, six of them at the large scale.
        cv::Mat plane(height, width, CV_32F);
        cv::randu(plane, 0.0f, 255.0f);
        double ours = 0, opencv = 0, worst = 0;
        comparePlane(plane, float(width / 5.0), ours, opencv, worst);
        printRow("large-scale blur, 1 plane", ours, opencv, width * double(height) / 1e6);
        std::printf("  largest difference from OpenCV: %.5f\n", worst);
        VZRK_FreeImage(overlay);
        VZRK_FreeImage(picture);
        VZRK_FreeImage(result);
    }
    VZRK_Finalize();
    return 0;
}

// Resize and rotation of a 1920 x 1080 RGB picture, one thread, against OpenCV's
// cv::resize (INTER_AREA, INTER_LANCZOS4) and cv::warpAffine (bilinear).
#include <cstdio>
#include <random>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_util.h"
#include "image/TIppiImage.h"

int main()
{
    // Holds OpenCV to one thread, so that its times match the single-threaded heading printed
    // below.
    cv::setNumThreads(1);
    const int W = 1920, H = 1080, runs = 15;
    TIppiImage src(timRGB8u), dst;
    src.AllocNew(W, H);
    // The fixed seed gives the same noisy gradient on each run, so timings from separate runs
    // compare like with like.
    std::mt19937 rng(7);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W * 3; ++x)
            src.Data[size_t(y) * src.Step + x] = uint8_t((x * 7 + y * 3 + rng() % 32) & 255);
    // Wraps the pixels of src without copying them, passing Step because rows may be padded beyond
    // 5760 bytes; src must keep its buffer while mat is in use.
    cv::Mat mat(H, W, CV_8UC3, src.Data, size_t(src.Step)), out;
    // 1920 * 1080 / 1e6 = 2.0736 megapixels, counted on the source whatever the output size.
    const double mp = W * double(H) / 1e6;
    std::printf("1920 x 1080 RGB, one thread, best of %d (megapixels of the source per second)\n", runs);

    // Has to run before the reference, which takes its output size from dst rather than rounding
    // 1920 * 0.37 = 710.4 itself.
    double ours = bestSeconds(runs, [&] { src.Resize(dst, 0.37); });
    double ref =
        bestSeconds(runs, [&] { cv::resize(mat, out, cv::Size(dst.Width, dst.Height), 0, 0, cv::INTER_AREA); });
    printRow("resize 0.37 (area)", ours, ref, mp);

    ours = bestSeconds(runs, [&] { src.Resize(dst, 2.3); });
    ref =
        bestSeconds(runs, [&] { cv::resize(mat, out, cv::Size(dst.Width, dst.Height), 0, 0, cv::INTER_LANCZOS4); });
    printRow("resize 2.3 (Lanczos)", ours, ref, mp);

    ours = bestSeconds(runs, [&] { src.Rotate(dst, 15.0); });
    // Built outside the timed call, so only the warp counts; the reference output keeps the source
    // size, cutting off the turned corners.
    const cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(W / 2, H / 2), 15.0, 1.0);
    ref = bestSeconds(runs, [&] { cv::warpAffine(mat, out, m, mat.size(), cv::INTER_LINEAR); });
    printRow("rotate 15 degrees", ours, ref, mp);
    return 0;
}

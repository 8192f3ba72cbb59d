// The common path against its references, side by side in one run: ptPortrim_C at 12,
// 48 and 1 megapixels, portrim-crop against one call, BMP load and save, the overlay,
// one 40-point feature call, and a batch on 8 threads against 1. Medians of several
// runs; the load average is printed, since the machine may be shared.
//
// It calls the library through its public interface only, so the same program measures
// another build of the library too: run it with LD_LIBRARY_PATH set to that build's
// library folder and PORTRIM_CROP naming that build's portrim-crop.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "bench_util.h"
#include "portrim.h"

namespace {

const std::string kDir = "/tmp/portrim-goals";

template <typename F>
double medianSeconds(int runs, F&& f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::string loadAverage()
{
    char text[64] = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f)) text[0] = 0;
        std::fclose(f);
    }
    std::string s = text;
    return s.substr(0, s.find(' ', s.find(' ', s.find(' ') + 1) + 1));
}

// The sample portrait enlarged into a scene of width x height (BGR, as OpenCV holds it).
cv::Mat scene(const cv::Mat& sample, int width, int height)
{
    cv::Mat out(height, width, CV_8UC3, cv::Scalar(90, 110, 130)), big;
    const int side = height * 4 / 5;
    cv::resize(sample, big, cv::Size(side, side), 0, 0, cv::INTER_CUBIC);
    big.copyTo(out(cv::Rect((width - side) / 2, height / 10, side, side)));
    return out;
}

// A plain libjpeg decode into a buffer allocated for this decode: the floor of a call.
void bareDecode(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * cinfo.output_components;
    unsigned char* pixels = static_cast<unsigned char*>(std::malloc(stride * cinfo.output_height));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    std::free(pixels);
}

int portrait(std::string in, std::string out)
{
    return ptPortrim_C(&in[0], &out[0], 600, 800, 0);
}

void row(const char* measure, const std::string& ours, const std::string& reference, double ratio, const char* goal)
{
    std::printf("| %-44s | %-26s | %-26s | %7.2f | %-10s |\n", measure, ours.c_str(), reference.c_str(), ratio, goal);
}

std::string ms(const char* what, double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s %.1f ms", what, seconds * 1e3);
    return text;
}

// Seconds for every photo of the batch through ptPortrim_C on the given number of threads.
double batchSeconds(const std::vector<std::string>& photos, int threads)
{
    std::atomic<size_t> next{0};
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            const std::string out = kDir + "/batch-out-" + std::to_string(t) + ".jpg";
            for (size_t i; (i = next++) < photos.size();) portrait(photos[i], out);
        });
    for (std::thread& w : workers) w.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    cv::setNumThreads(1);
    std::system(("mkdir -p " + kDir).c_str());
    const cv::Mat sample = cv::imread(std::string(PORTRIM_SOURCE_DIR) + "/tests/fixtures/astronaut.png");
    struct Size {
        const char* name;
        int width, height;
    } sizes[] = {{"12", 4000, 3000}, {"48", 8000, 6000}, {"1", 1152, 864}};
    for (const Size& s : sizes)
        cv::imwrite(kDir + "/scene" + s.name + ".jpg", scene(sample, s.width, s.height), {cv::IMWRITE_JPEG_QUALITY, 90});
    const std::string out = kDir + "/portrait.jpg";
    std::printf("load average before: %s; %d runs a measure, medians\n", loadAverage().c_str(), runs);
    ptInitialize();
    std::printf("| %-44s | %-26s | %-26s | %7s | %-10s |\n", "measure", "ours", "reference", "ratio", "goal");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(28, '-').c_str(),
                std::string(28, '-').c_str(), std::string(9, '-').c_str(), std::string(12, '-').c_str());

    for (const char* mp : {"12", "48"}) {
        const std::string in = kDir + "/scene" + mp + ".jpg";
        portrait(in, out);  // the first call pays for what later calls reuse
        const double call = medianSeconds(runs, [&] { portrait(in, out); });
        const double decode = medianSeconds(runs, [&] { bareDecode(in); });
        const std::string measure = std::string("ptPortrim_C ") + mp + " MP, perf 1 / bare libjpeg decode";
        row(measure.c_str(), ms("", call), ms("decode", decode), call / decode, "<= 1.3");
    }

    {  // 1 MP against OpenCV on a 256-pixel grey copy with the same cascade
        const std::string in = kDir + "/scene1.jpg", cvOut = kDir + "/portrait-cv.jpg";
        portrait(in, out);
        const double call = medianSeconds(runs, [&] { portrait(in, out); });
        cv::CascadeClassifier cascade(std::string(PORTRIM_SOURCE_DIR) +
                                      "/library/data/haarcascade_frontalface_alt.xml");
        const double opencv = medianSeconds(runs, [&] {
            const cv::Mat photo = cv::imread(in);
            cv::Mat grey, small, cropped;
            cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
            const double f = 256.0 / photo.cols;
            cv::resize(grey, small, cv::Size(), f, f, cv::INTER_AREA);
            std::vector<cv::Rect> found;
            cascade.detectMultiScale(small, found, 1.1, 3, 0, cv::Size(20, 20));
            if (found.empty()) return;
            const cv::Rect r = found[0];
            const int cx = int((r.x + r.width / 2) / f), cy = int((r.y + r.height / 2) / f);
            const int hw = int(r.width / f * 0.6), hh = hw * 4 / 3;
            const cv::Rect frame =
                cv::Rect(cx - hw, cy - hh, 2 * hw, 2 * hh) & cv::Rect(0, 0, photo.cols, photo.rows);
            cv::resize(photo(frame), cropped, cv::Size(600, 800), 0, 0, cv::INTER_LANCZOS4);
            cv::imwrite(cvOut, cropped);
        });
        row("ptPortrim_C 1 MP / OpenCV on a 256-px grey copy", ms("", call), ms("OpenCV", opencv), call / opencv,
            "<= 0.6");
    }

    {  // the example program, as a process, against one call of its own
        const char* program = std::getenv("PORTRIM_CROP");
        const std::string crop = program ? program : PORTRIM_CROP_PROGRAM;
        const std::string in = kDir + "/scene12.jpg";
        const std::string command = crop + " " + in + " " + kDir + "/crop-out.jpg 600 800 --performance 1 >/dev/null";
        const double process = medianSeconds(runs, [&] {
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "%s failed\n", command.c_str());
        });
        ptFinalize();
        const double once = medianSeconds(runs, [&] {
            ptInitialize();
            portrait(in, out);
            ptFinalize();
        });
        ptInitialize();
        row("portrim-crop 12 MP / one ptPortrim_C (+ init)", ms("process", process), ms("call", once),
            process / once, "<= 1.05");
    }

    {  // BMP 12 MP
        std::string bmp = kDir + "/scene12.bmp", saved = kDir + "/saved.bmp", cvSaved = kDir + "/saved-cv.bmp";
        cv::imwrite(bmp, scene(sample, 4000, 3000));
        unsigned int image = 0;
        VZRK_LoadImageFromFile(&image, &bmp[0]);
        VZRK_FreeImage(image);
        const double load = medianSeconds(runs, [&] {
            VZRK_LoadImageFromFile(&image, &bmp[0]);
            VZRK_FreeImage(image);
        });
        VZRK_LoadImageFromFile(&image, &bmp[0]);
        const double save = medianSeconds(runs, [&] { VZRK_SaveImageToFile(image, &saved[0]); });
        VZRK_FreeImage(image);
        cv::Mat photo;
        const double cvLoad = medianSeconds(runs, [&] { photo = cv::imread(bmp); });
        const double cvSave = medianSeconds(runs, [&] { cv::imwrite(cvSaved, photo); });
        row("BMP 12 MP load / OpenCV imread", ms("", load), ms("OpenCV", cvLoad), load / cvLoad, "<= 1.5");
        row("BMP 12 MP save / OpenCV imwrite", ms("", save), ms("OpenCV", cvSave), save / cvSave, "<= 1.5");
    }

    {  // overlay 1000 x 1250 onto 2000 x 2500
        cv::Mat over, under;
        cv::resize(sample, over, cv::Size(1000, 1250), 0, 0, cv::INTER_CUBIC);
        cv::resize(sample, under, cv::Size(2000, 2500), 0, 0, cv::INTER_CUBIC);
        cv::cvtColor(over, over, cv::COLOR_BGR2RGBA);
        cv::cvtColor(under, under, cv::COLOR_BGR2RGBA);
        unsigned int overlay = 0, picture = 0, result = 0;
        VZRK_LoadImageFromBuffer(&overlay, over.data, over.cols, over.rows, int(over.step), VZRK_IMAGEMODE(2));
        VZRK_LoadImageFromBuffer(&picture, under.data, under.cols, under.rows, int(under.step), VZRK_IMAGEMODE(2));
        VZRK_CreateEmptyImage(&result);
        const double seconds =
            medianSeconds(std::min(runs, 5), [&] { VZRK_PutImageAdjustColors(overlay, 500, 625, picture, result); });
        row("overlay 1000 x 1250 onto 2000 x 2500", ms("", seconds), "", seconds * 1e3, "<= 150 ms");
        VZRK_FreeImage(overlay);
        VZRK_FreeImage(picture);
        VZRK_FreeImage(result);
    }

    {  // one 40-point feature call on the sample's face
        std::string in = std::string(PORTRIM_SOURCE_DIR) + "/tests/fixtures/astronaut.png";
        unsigned int image = 0;
        VZRK_LoadImageFromFile(&image, &in[0]);
        TFacePosition face{};
        VZRK_DetectFace(image, &face);
        TPoint points[40];
        const double seconds =
            medianSeconds(runs, [&] { VZRK_DetectFacialFeaturesInRegion_C(image, &face, &points, 0); });
        row("40-point feature call, one face", ms("", seconds), "", seconds * 1e3, "<= 50 ms");
        VZRK_FreeImage(image);
    }

    {  // a batch of photos on 8 threads against 1
        std::vector<std::string> photos;
        const char* faces[] = {"imm/images/01-1m.jpg", "imm/images/07-3m.jpg", "imm/images/12-2f.jpg",
                               "helen/images/100032540_1.jpg"};
        for (int i = 0; i < 48; ++i) {
            const std::string shared = std::string(PORTRIM_SOURCE_DIR) + "/../shared/data/faces/" + faces[i % 4];
            cv::Mat photo = cv::imread(shared);
            if (photo.empty()) photo = sample;
            cv::Mat big;
            cv::resize(photo, big, cv::Size(2400 + 16 * i, 1800 + 12 * i), 0, 0, cv::INTER_CUBIC);
            photos.push_back(kDir + "/batch" + std::to_string(i) + ".jpg");
            cv::imwrite(photos.back(), big, {cv::IMWRITE_JPEG_QUALITY, 90});
        }
        batchSeconds(photos, 8);
        const int batchRuns = std::max(1, runs / 2);
        const double one = medianSeconds(batchRuns, [&] { batchSeconds(photos, 1); });
        const double eight = medianSeconds(batchRuns, [&] { batchSeconds(photos, 8); });
        row("batch of 48 photos (4-6 MP), 8 threads / 1", ms("8 threads", eight), ms("1 thread", one),
            one / eight, ">= 7");
    }
    ptFinalize();
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}

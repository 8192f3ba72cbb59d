// The common path against its references, side by side in one run: ptPortrim_C at 12,
// 48 and 1 megapixels, portrim-crop against one call, BMP load and save, the overlay,
// one 40-point feature call, and a batch on 8 threads against 1. Medians of several
// runs; the load average is printed, since the machine may be shared.
//
// It calls the library through its public interface only, so the same program measures
// another build of the library too: run it with LD_LIBRARY_PATH set to that build's
// library folder, and PORTRIM_CROP and PORTRIM_ONE_CALL naming that build's portrim-crop
// and bench/one_call.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include "bench_util.h"
#include "portrim.h"

namespace {

// One folder per run: several runs at once must not rewrite each other's pictures.
const std::string kDir = "/tmp/portrim-goals-" + std::to_string(getpid());

// Medians of wall time and of processor time (the calling thread's, plus that of child
// processes that ended meanwhile): on a loaded machine the wall time also counts waiting.
struct Time {
    double wall, cpu;
};

double childSeconds()
{
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

template <typename F>
Time median(int runs, F&& f)
{
    std::vector<double> walls, cpus;
    for (int i = 0; i < runs; ++i) {
        const double cpu0 = threadSeconds() + childSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        f();
        walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        cpus.push_back(threadSeconds() + childSeconds() - cpu0);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

// One run of each measure in turn, runs times: the medians of each, and the medians of
// their ratios to the first, run by run, so that a machine whose speed drifts moves both
// sides of a ratio alike.
struct InTurn {
    std::vector<Time> medians, ratios;  // ratios[0] unused
};

InTurn inTurn(int runs, const std::vector<std::function<void()>>& measures)
{
    const size_t n = measures.size();
    std::vector<std::vector<Time>> times(n, std::vector<Time>(size_t(runs)));
    for (int i = 0; i < runs; ++i)
        for (size_t m = 0; m < n; ++m) times[m][size_t(i)] = median(1, measures[m]);
    auto middle = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    InTurn result;
    for (size_t m = 0; m < n; ++m) {
        std::vector<double> walls, cpus, wallRatios, cpuRatios;
        for (int i = 0; i < runs; ++i) {
            const Time t = times[m][size_t(i)], first = times[0][size_t(i)];
            walls.push_back(t.wall);
            cpus.push_back(t.cpu);
            wallRatios.push_back(first.wall / t.wall);
            cpuRatios.push_back(first.cpu / t.cpu);
        }
        result.medians.push_back({middle(walls), middle(cpus)});
        result.ratios.push_back({middle(wallRatios), middle(cpuRatios)});
    }
    return result;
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
// With held, into a buffer kept from the last decode, as a call's reused buffers are: on
// machines where fresh memory is dear, only this one compares the work itself.
void bareDecode(const std::string& path, std::vector<unsigned char>* held = nullptr)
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
    if (held && held->size() < stride * cinfo.output_height) held->resize(stride * cinfo.output_height);
    unsigned char* pixels =
        held ? held->data() : static_cast<unsigned char*>(std::malloc(stride * cinfo.output_height));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    if (!held) std::free(pixels);
}

// Writes a new file: replacing an existing one adds a flush to disk, which is not the
// pipeline's cost.
int portrait(std::string in, std::string out)
{
    std::remove(out.c_str());
    return ptPortrim_C(&in[0], &out[0], 600, 800, 0);
}

std::string ms(Time t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f (%.1f)", t.wall * 1e3, t.cpu * 1e3);
    return text;
}

// Ratios of wall and of processor times; a reference of 0 prints our milliseconds. Ratios
// measured in turn are given as such; otherwise they are those of the medians.
void row(const char* measure, Time ours, Time reference, const char* goal, const Time* ratio = nullptr)
{
    if (reference.wall == 0) {
        std::printf("| %-46s | %-17s | %-17s | %8.1f ms | %8.1f ms | %-9s |\n", measure, ms(ours).c_str(), "",
                    ours.wall * 1e3, ours.cpu * 1e3, goal);
        return;
    }
    const Time r = ratio ? *ratio : Time{ours.wall / reference.wall, ours.cpu / reference.cpu};
    std::printf("| %-46s | %-17s | %-17s | %9.2f x | %9.2f x | %-9s |\n", measure, ms(ours).c_str(),
                ms(reference).c_str(), r.wall, r.cpu, goal);
}

// Seconds for every photo of the batch through ptPortrim_C on the given number of threads.
double batchSeconds(const std::vector<std::string>& photos, int threads)
{
    std::atomic<size_t> next{0};
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < photos.size();)
                portrait(photos[i], kDir + "/batch-out-" + std::to_string(i) + ".jpg");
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
        cv::imwrite(kDir + "/scene" + s.name + ".jpg", scene(sample, s.width, s.height),
                    {cv::IMWRITE_JPEG_QUALITY, 90});
    const std::string out = kDir + "/portrait.jpg";
    std::printf("load average before: %s; %d runs a measure, medians\n", loadAverage().c_str(), runs);
    ptInitialize();
    ptSetDetectionPerformance(1);  // the parameters outlive ptFinalize
    std::printf("times in ms: wall (processor)\n");
    std::printf("| %-46s | %-17s | %-17s | %-11s | %-11s | %-9s |\n", "measure", "ours", "reference", "wall ratio",
                "cpu ratio", "goal");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(48, '-').c_str(), std::string(19, '-').c_str(),
                std::string(19, '-').c_str(), std::string(13, '-').c_str(), std::string(13, '-').c_str(),
                std::string(11, '-').c_str());

    for (const char* mp : {"12", "48"}) {
        const std::string in = kDir + "/scene" + mp + ".jpg";
        portrait(in, out);  // the first call pays for what later calls reuse
        std::vector<unsigned char> held;
        bareDecode(in, &held);
        const InTurn t =
            inTurn(runs, {[&] { portrait(in, out); }, [&] { bareDecode(in); }, [&] { bareDecode(in, &held); }});
        row((std::string("ptPortrim_C ") + mp + " MP, perf 1 / bare libjpeg decode").c_str(), t.medians[0],
            t.medians[1], "<= 1.3", &t.ratios[1]);
        row((std::string("ptPortrim_C ") + mp + " MP / decode into a held buffer").c_str(), t.medians[0],
            t.medians[2], "<= 2.0", &t.ratios[2]);
    }

    {  // 1 MP against OpenCV on a 256-pixel grey copy with the same cascade
        const std::string in = kDir + "/scene1.jpg", cvOut = kDir + "/portrait-cv.jpg";
        portrait(in, out);
        const Time call = median(runs, [&] { portrait(in, out); });
        cv::CascadeClassifier cascade(std::string(PORTRIM_SOURCE_DIR) +
                                      "/library/data/haarcascade_frontalface_alt.xml");
        const Time opencv = median(runs, [&] {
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
        row("ptPortrim_C 1 MP / OpenCV, 256-px grey copy", call, opencv, "<= 0.6");
    }

    {  // the example program, as a process, against a process making one call, and one call
        const char* program = std::getenv("PORTRIM_CROP");
        const char* oneCall = std::getenv("PORTRIM_ONE_CALL");
        const std::string in = kDir + "/scene12.jpg", cropOut = kDir + "/crop-out.jpg";
        // Each writes a new file, as portrait() does: replacing one adds a flush to disk.
        auto timed = [&](const std::string& command) {
            return median(runs, [&] {
                std::remove(cropOut.c_str());
                if (std::system(command.c_str()) != 0) std::fprintf(stderr, "%s failed\n", command.c_str());
            });
        };
        const Time process = timed((program ? program : PORTRIM_CROP_PROGRAM) + (" " + in) + " " + cropOut +
                                   " 600 800 --performance 1 >/dev/null");
        const Time callProcess = timed((oneCall ? oneCall : PORTRIM_ONE_CALL_PROGRAM) + (" " + in) + " " + cropOut);
        ptFinalize();
        const Time once = median(runs, [&] {
            ptInitialize();
            portrait(in, out);
            ptFinalize();
        });
        ptInitialize();
        row("portrim-crop 12 MP / a process of one call", process, callProcess, "<= 1.05");
        row("portrim-crop 12 MP / one ptPortrim_C (+ init)", process, once, "");
    }

    {  // BMP 12 MP
        std::string bmp = kDir + "/scene12.bmp", saved = kDir + "/saved.bmp", cvSaved = kDir + "/saved-cv.bmp";
        cv::imwrite(bmp, scene(sample, 4000, 3000));
        unsigned int image = 0;
        VZRK_LoadImageFromFile(&image, &bmp[0]);
        VZRK_FreeImage(image);
        const Time load = median(runs, [&] {
            VZRK_LoadImageFromFile(&image, &bmp[0]);
            VZRK_FreeImage(image);
        });
        VZRK_LoadImageFromFile(&image, &bmp[0]);
        const Time save = median(runs, [&] { VZRK_SaveImageToFile(image, &saved[0]); });
        VZRK_FreeImage(image);
        cv::Mat photo;
        const Time cvLoad = median(runs, [&] { photo = cv::imread(bmp); });
        const Time cvSave = median(runs, [&] { cv::imwrite(cvSaved, photo); });
        row("BMP 12 MP load / OpenCV imread", load, cvLoad, "<= 1.5");
        row("BMP 12 MP save / OpenCV imwrite", save, cvSave, "<= 1.5");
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
        const Time overlaid =
            median(std::min(runs, 5), [&] { VZRK_PutImageAdjustColors(overlay, 500, 625, picture, result); });
        row("overlay 1000 x 1250 onto 2000 x 2500", overlaid, {0, 0}, "<= 150 ms");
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
        const Time call = median(runs, [&] { VZRK_DetectFacialFeaturesInRegion_C(image, &face, &points, 0); });
        row("40-point feature call, one face", call, {0, 0}, "<= 50 ms");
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
        std::vector<double> one, eight;
        for (int i = 0; i < batchRuns; ++i) {
            one.push_back(batchSeconds(photos, 1));
            eight.push_back(batchSeconds(photos, 8));
        }
        std::sort(one.begin(), one.end());
        std::sort(eight.begin(), eight.end());
        const double t1 = one[one.size() / 2], t8 = eight[eight.size() / 2];
        std::printf("| %-46s | %-17s | %-17s | %9.2f x | %11s | %-9s |\n",
                    "batch of 48 photos, 1 thread / 8 threads", ("8: " + std::to_string(int(t8 * 1e3))).c_str(),
                    ("1: " + std::to_string(int(t1 * 1e3))).c_str(), t1 / t8, "", ">= 7");
    }
    ptFinalize();
    std::system(("rm -rf " + kDir).c_str());
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}

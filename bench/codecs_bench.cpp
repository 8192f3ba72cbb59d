// Decoding and encoding a 12-megapixel picture as JPEG, PNG and BMP through the API,
// against the same work done by libjpeg and libpng directly and by OpenCV.
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <png.h>

#include "bench_util.h"
#include "portrim.h"

namespace {

// Times three codecs on the same pixels and prints one line per format and direction. main
// prepares the picture once as RGB, RGBA and BGR, so the conversions stay outside the timings,
// then hands callables to interleaved, whose Times go to row. The order of the rows matters: the
// decode rows read files that the encode rows before them have left in /tmp, and these are removed
// only at the end.
constexpr int kWidth = 4000, kHeight = 3000, kQuality = 90, kRuns = 5;

struct Times {
    // Seconds; the high start values give way to the first measurement in std::min.
    double api = 1e30, bare = 1e30, opencv = 1e30;
};

// Best of kRuns for each; the three take turns, so a busy moment of the machine does
// not fall on one of them only.
template <typename Api, typename Bare, typename OpenCv>
Times interleaved(Api api, Bare bare, OpenCv opencv, bool hasBare = true)
{
    Times t;
    for (int i = 0; i < kRuns; ++i) {
        // One run per turn: the repetition is in this loop, because bestSeconds(kRuns, api) would
        // finish all runs of one codec before the next began.
        t.api = std::min(t.api, bestSeconds(1, api));
        if (hasBare) t.bare = std::min(t.bare, bestSeconds(1, bare));
        t.opencv = std::min(t.opencv, bestSeconds(1, opencv));
    }
    // Zero is the mark by which row() knows that there is no bare codec; the start value of 1e30
    // would be printed as a time.
    if (!hasBare) t.bare = 0;
    return t;
}

// A photograph scaled to 12 megapixels (noise where the sample is absent), as RGB.
cv::Mat makePicture()
{
    cv::Mat bgr = cv::imread(std::string(PORTRIM_SOURCE_DIR) + "/../shared/data/samples/astronaut.png");
    // imread reports a missing or undecodable picture by an empty matrix, not by an exception.
    if (bgr.empty()) {
        bgr.create(600, 800, CV_8UC3);
        cv::randu(bgr, 0, 255);
        // With a size of (0, 0) OpenCV derives the kernel from the sigma of 2. The blur ties
        // neighbouring pixels together; raw noise would hardly compress and would be unlike a
        // photograph.
        cv::GaussianBlur(bgr, bgr, cv::Size(0, 0), 2.0);
    }
    cv::Mat big, rgb;
    // The target size is fixed, so a source that is not 4:3 is stretched.
    cv::resize(bgr, big, cv::Size(kWidth, kHeight), 0, 0, cv::INTER_CUBIC);
    cv::cvtColor(big, rgb, cv::COLOR_BGR2RGB);
    return rgb;
}

// Writes the picture row by row with libjpeg. No error handler of its own is installed: the
// standard one prints a message and ends the process on a fatal error.
void libjpegEncode(const cv::Mat& rgb, const char* path)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // Must be set before jpeg_create_compress, which already reports its own errors through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    FILE* f = std::fopen(path, "wb");
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(rgb.cols);
    cinfo.image_height = JDIMENSION(rgb.rows);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space to be set, and must come before jpeg_set_quality, since it fills in the
    // default quantisation tables and would undo the chosen quality.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, so the library's own counter both ends the loop
    // and picks the row.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(rgb.ptr<uint8_t>(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Writes out what is still buffered, so it has to precede fclose.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

// Returns the pixels tightly packed, top row first, without padding between rows.
std::vector<uint8_t> libjpegDecode(const char* path)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    FILE* f = std::fopen(path, "rb");
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output size is settled by jpeg_start_decompress, so it is read after that call. For the
    // 4000-pixel RGB picture a row is 4000 * 3 = 12000 bytes, and the whole 36,000,000.
    const size_t row = size_t(cinfo.output_width) * cinfo.output_components;
    std::vector<uint8_t> pixels(row * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Recomputed for each row, because the read below advances output_scanline.
        JSAMPROW r = pixels.data() + row * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return pixels;
}

// The same file the API writes: 8-bit RGBA, libpng's default compression and filters.
void libpngEncode(const cv::Mat& rgba, const char* path)
{
    FILE* f = std::fopen(path, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callbacks given, libpng's default handler prints the message and jumps back
    // here, where the benchmark stops instead of reporting a false time.
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(rgba.cols), png_uint_32(rgba.rows), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The header has to be written before the first row.
    png_write_info(png, info);
    for (int y = 0; y < rgba.rows; ++y) png_write_row(png, rgba.ptr<uint8_t>(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Reads the rows as they are stored, with no transformation asked for. One pass over the rows is
// enough because libpngEncode writes without interlacing.
std::vector<uint8_t> libpngDecode(const char* path)
{
    FILE* f = std::fopen(path, "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) std::abort();
    png_init_io(png, f);
    png_read_info(png, info);
    // 4000 RGBA pixels make 16000 bytes per row, 48,000,000 for the picture.
    const size_t row = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    std::vector<uint8_t> pixels(row * height);
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels.data() + row * y, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return pixels;
}

void row(const char* what, const Times& t)
{
    const double api = t.api, bare = t.bare, opencv = t.opencv;
    const double mp = kWidth * double(kHeight) / 1e6;
    // The percentage is the API's extra time over the bare codec: 110 ms against 100 ms prints
    // +10.0%, and a faster API gives a negative number.
    if (bare > 0)
        std::printf("%-12s API %8.1f ms   bare codec %8.1f ms (API +%5.1f%%)   OpenCV %8.1f ms   [%.1f MP]\n", what,
                    api * 1e3, bare * 1e3, (api / bare - 1) * 100, opencv * 1e3, mp);
    else
        std::printf("%-12s API %8.1f ms   bare codec        -                      OpenCV %8.1f ms   [%.1f MP]\n",
                    what, api * 1e3, opencv * 1e3, mp);
}

}  // namespace

int main()
{
    char noPath[] = "";
    VZRK_Initialize(noPath);
    const cv::Mat rgb = makePicture();
    cv::Mat rgba, bgr;
    cv::cvtColor(rgb, rgba, cv::COLOR_RGB2RGBA);
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    unsigned int picture = 0, alpha = 0;
    // The handles are made once, before timing starts, so the encode rows measure saving alone.
    // The row step is passed along because a cv::Mat may pad its rows.
    VZRK_LoadImageFromBuffer(&picture, const_cast<uint8_t*>(rgb.data), kWidth, kHeight, int(rgb.step),
                             VZRK_IMAGEMODE_RGB);
    VZRK_LoadImageFromBuffer(&alpha, rgba.data, kWidth, kHeight, int(rgba.step), VZRK_IMAGEMODE_RGBA);
    // OpenCV takes its settings as pairs of identifier and value.
    const std::vector<int> jpegParams = {cv::IMWRITE_JPEG_QUALITY, kQuality};
    const std::string dir = "/tmp/portrim_codecs_bench_";
    std::string apiJpg = dir + "api.jpg", bareJpg = dir + "bare.jpg", cvJpg = dir + "cv.jpg";
    std::string apiPng = dir + "api.png", barePng = dir + "bare.png", cvPng = dir + "cv.png";
    std::string apiBmp = dir + "api.bmp", cvBmp = dir + "cv.bmp";
    // A timed load includes freeing the handle, so the decoded pictures do not pile up over the
    // runs.
    auto load = [](std::string& path, bool withAlpha) {
        unsigned int h = 0;
        const int code =
            withAlpha ? VZRK_LoadImageFromFileWithAlpha(&h, &path[0]) : VZRK_LoadImageFromFile(&h, &path[0]);
        if (code != 0) std::printf("load %s failed: %d\n", path.c_str(), code);
        VZRK_FreeImage(h);
    };
    std::printf("codecs_bench: %d x %d, best of %d interleaved runs; files under /tmp\n", kWidth, kHeight, kRuns);

    // Brings the API to the quality that libjpegEncode and jpegParams use, so the three encoders
    // do comparable work.
    VZRK_SetJpegCompressionQuality(kQuality);
    row("JPEG encode",
        interleaved([&] { VZRK_SaveImageToFile(picture, &apiJpg[0]); }, [&] { libjpegEncode(rgb, bareJpg.c_str()); },
                    [&] { cv::imwrite(cvJpg, bgr, jpegParams); }));
    // All three decode the file written by libjpegEncode; with their own files they would be
    // reading different data.
    row("JPEG decode", interleaved([&] { load(bareJpg, false); }, [&] { libjpegDecode(bareJpg.c_str()); },
                                   [&] { cv::imread(bareJpg); }));
    row("PNG encode", interleaved([&] { VZRK_SaveImageToFile(alpha, &apiPng[0]); },
                                  [&] { libpngEncode(rgba, barePng.c_str()); }, [&] { cv::imwrite(cvPng, rgba); }));
    // IMREAD_UNCHANGED keeps the alpha channel, which OpenCV would otherwise drop, leaving it less
    // to deliver than the other two.
    row("PNG decode", interleaved([&] { load(barePng, true); }, [&] { libpngDecode(barePng.c_str()); },
                                  [&] { cv::imread(barePng, cv::IMREAD_UNCHANGED); }));
    // BMP has no bare codec to compare with: OpenCV's reader and writer are the reference.
    row("BMP encode", interleaved([&] { VZRK_SaveImageToFile(picture, &apiBmp[0]); }, [] {},
                                  [&] { cv::imwrite(cvBmp, bgr); }, false));
    row("BMP decode", interleaved([&] { load(cvBmp, false); }, [] {}, [&] { cv::imread(cvBmp); }, false));

    VZRK_Finalize();
    for (const std::string& f : {apiJpg, bareJpg, cvJpg, apiPng, barePng, cvPng, apiBmp, cvBmp})
        std::remove(f.c_str());
    return 0;
}

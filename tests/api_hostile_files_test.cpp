// Tiny files that declare huge pictures, or make the decoder work through a huge one,
// are refused quickly with the codes of a file that cannot be decoded.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_cost.h"
#include "codec_samples.h"
#include "initialised_library.h"
#include "portrim.h"
#include "test_support.h"

namespace {

using samples::Bytes;

std::string scratch(const std::string& name)
{
    return test_support::scratchDir() + "api_hostile_" + name;
}

// CPU seconds a refusal may take. Before the limits these took 8 to 40 seconds and up
// to 7 GB each.
constexpr double kFast = 3;

class HostileFiles : public InitialisedLibrary {
protected:
    // Loads the bytes as a file with the given ending and, for JPEG and PNG, from
    // memory; expects each load to fail with its code, within `fast` seconds of CPU,
    // leaving an empty handle.
    static void expectRefused(const std::string& what, const std::string& ending, Bytes bytes, double fast = kFast)
    {
        SCOPED_TRACE(what + " (" + std::to_string(bytes.size()) + " bytes)");
        ASSERT_FALSE(bytes.empty());
        std::string path = scratch(test_support::ownFileName("." + ending));
        samples::writeFile(path, bytes);
        EXPECT_EQ(child_cost::codeWithinCpu(
                      [&] {
                          unsigned int h = 0;
                          const int code = VZRK_LoadImageFromFile(&h, &path[0]);
                          int width = 1;
                          // 1000: the refused load left a picture in the handle.
                          if (VZRK_GetImageWidth(h, &width) != 0 || width != 0) return 1000;
                          VZRK_FreeImage(h);
                          return code;
                      },
                      fast),
                  PORTRIM_ERR_FILE_DECODE);
        std::remove(path.c_str());
        if (ending == "bmp") return;
        const auto load = ending == "png" ? VZRK_LoadImageFromPngBuffer : VZRK_LoadImageFromJpegBuffer;
        EXPECT_EQ(child_cost::codeWithinCpu(
                      [&] {
                          unsigned int h = 0;
                          return load(&h, bytes.data(), unsigned(bytes.size()));
                      },
                      fast),
                  PORTRIM_ERR_DECODE_OR_WRITE);
    }
};

TEST_F(HostileFiles, AncillaryPngChunksDeclaringTwoGigabytes)
{
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL", "iCCP", "eXIf", "prVt"})
        expectRefused(type, "png", samples::pngWithHugeChunk(type));
}

TEST_F(HostileFiles, BmpHeadersDeclaringFarMorePixelsThanTheFileHolds)
{
    for (int width : {50000000, 100000000, 178956970})
        expectRefused("32 bits, " + std::to_string(width) + " x 1", "bmp",
                      samples::encodeBmp(width, 1, 32, 0, {}, {1, 2, 3, 4}));
    expectRefused("20000 x 20000 without pixels", "bmp", samples::encodeBmp(20000, 20000, 4, 0, Bytes(64, 0), {}));

    // 160 x 120 at 32 bits with bit 21 of the width flipped: 2,097,312 x 120.
    Bytes flipped = samples::encodeBmp(160, 120, 32, 0, {}, Bytes(160 * 120 * 4, 128));
    flipped[20] ^= 0x20;
    expectRefused("one flipped header bit", "bmp", flipped);
}

TEST_F(HostileFiles, JpegPicturesAboveThePixelCeiling)
{
    samples::JpegOptions arithmetic;
    arithmetic.progressive = arithmetic.arithmetic = true;
    const Bytes grey = samples::encodeJpeg(samples::gradient(16, 16, 1), 90, true);
    expectRefused(
        "progressive arithmetic 20000 x 20000", "jpg",
        samples::withJpegSize(samples::encodeJpeg(samples::gradient(16, 16, 1), arithmetic), 20000, 20000));
    expectRefused("progressive grey 20000 x 20000, 490 scans", "jpg",
                  samples::withJpegSize(samples::withJpegScans(grey, 490), 20000, 20000));
    expectRefused("26000 x 26000", "jpg",
                  samples::withJpegSize(samples::encodeJpeg(samples::gradient(16, 16, 3)), 26000, 26000));
}

TEST_F(HostileFiles, ProgressiveJpegWorkIsBoundedByScansTimesPixels)
{
    // Below the pixel ceiling and the scan count, but 300 scans of 16 megapixels: the
    // decoder works through the whole budget (under a second) before it gives up.
    const Bytes grey = samples::encodeJpeg(samples::gradient(16, 16, 1), 90, true);
    expectRefused("progressive grey 4096 x 4096, 300 scans", "jpg",
                  samples::withJpegSize(samples::withJpegScans(grey, 300), 4096, 4096), 30);
}

using child_cost::kMiB;
using child_cost::kSanitized;

// What one load cost, measured in a child process; detail is the picture's width.
bool costOf(const std::function<int(unsigned int*)>& load, child_cost::Cost& cost, std::string& failure)
{
    return child_cost::measure(
        [&](int& width) {
            unsigned int handle = 0;
            const int code = load(&handle);
            VZRK_GetImageWidth(handle, &width);
            return code;
        },
        cost, failure);
}

// One kind of hostile file: refused (code -12 from a file, -5 from memory) or loaded (0,
// at the given width), each within its ceilings of CPU time and address space.
struct Hostile {
    std::string what, ending;
    std::function<Bytes()> make;
    int loadedWidth;  // 0: refused
    double cpuSeconds;
    int64_t addressSpace;
};

Bytes bmpRows(int64_t bytes, uint8_t value = 0x5A)
{
    return Bytes(size_t(bytes), value);
}

const Bytes kMonoTable = {0, 0, 0, 0, 255, 255, 255, 0};

// A grey progressive stream declaring width x height whose scans (all but the first few
// a copy of the last) carry almost no data: end-of-band runs over the picture.
Bytes emptyScans(int width, int height, int scans)
{
    const Bytes grey = samples::encodeJpeg(samples::gradient(16, 16, 1), 90, true);
    return samples::withJpegSize(samples::withJpegScans(grey, scans), width, height);
}

std::vector<Hostile> hostileFiles()
{
    using samples::encodeBmp;
    using samples::pngOfZeros;
    using samples::pngRowBytes;
    const double second = child_cost::cpuCeiling(1.0);
    const int64_t small = 64 * kMiB, work = 160 * kMiB;
    return {
        {"PNG 1 x 1 whose image data inflates to 1 GB more after its row", "png",
         [] { return pngOfZeros(1, 1, 8, 2, false, uint64_t(1) << 30); }, 1, second, small},
        {"PNG 1 x 1 whose image data inflates to 5 GB more after its row", "png",
         [] { return pngOfZeros(1, 1, 8, 2, false, uint64_t(5) << 30); }, 1, second, small},
        {"flat PNG 16384 x 16384, 8-bit RGB", "png",
         [] { return pngOfZeros(16384, 16384, 8, 2, false, pngRowBytes(16384, 16384, 24, false)); }, 0, second,
         small},
        {"flat PNG 16384 x 16384, 16-bit RGBA", "png",
         [] { return pngOfZeros(16384, 16384, 16, 6, false, pngRowBytes(16384, 16384, 64, false)); }, 0, second,
         small},
        {"flat PNG 16384 x 16384, 8-bit RGB, interlaced", "png",
         [] { return pngOfZeros(16384, 16384, 8, 2, true, pngRowBytes(16384, 16384, 24, true)); }, 0, second, small},
        {"progressive JPEG 16384 x 16384, 16 empty scans", "jpg", [] { return emptyScans(16384, 16384, 16); }, 0,
         second, small},
        {"progressive JPEG 4096 x 4096, 256 empty scans", "jpg", [] { return emptyScans(4096, 4096, 256); }, 0,
         second, small},
        {"progressive JPEG 8000 x 8000, 480 empty scans", "jpg", [] { return emptyScans(8000, 8000, 480); }, 0,
         second, small},
        {"progressive JPEG 2896 x 2896, 480 empty scans (within the memory rule)", "jpg",
         [] { return emptyScans(2896, 2896, 480); }, 0, second, work},
        {"baseline JPEG declaring 16384 x 16384 in a few hundred bytes", "jpg",
         [] { return samples::withJpegSize(samples::encodeJpeg(samples::gradient(16, 16, 3)), 16384, 16384); }, 0,
         second, small},
        {"baseline JPEG declaring 4096 x 4096 in a few hundred bytes (within the memory rule)", "jpg",
         [] { return samples::withJpegSize(samples::encodeJpeg(samples::gradient(16, 16, 3)), 4096, 4096); }, 4096,
         second, work},
        {"1-bit BMP 16384 x 16384 cut to 34 KB", "bmp",
         [] { return encodeBmp(16384, 16384, 1, 0, kMonoTable, bmpRows(34 << 10)); }, 0, second, small},
        {"1-bit BMP 20 x 13.4 M", "bmp", [] { return encodeBmp(20, 13400000, 1, 0, kMonoTable, bmpRows(54 << 10)); },
         0, second, small},
        {"1-bit BMP 170 M x 1", "bmp", [] { return encodeBmp(170000000, 1, 1, 0, kMonoTable, bmpRows(21 << 10)); },
         0, second, small},
        {"1-bit BMP 1 x 22 M", "bmp", [] { return encodeBmp(1, 22000000, 1, 0, kMonoTable, bmpRows(89 << 10)); }, 0,
         second, small},
        {"24-bit BMP 16384 x 16384 cut to 1 MB", "bmp",
         [] { return encodeBmp(16384, 16384, 24, 0, {}, bmpRows(1 << 20)); }, 0, second, small},
        {"32-bit BMP 16384 x 16384 cut to 1 MB", "bmp",
         [] { return encodeBmp(16384, 16384, 32, 0, {}, bmpRows(1 << 20)); }, 0, second, small},
        {"16-bit bit-field BMP 16384 x 16384 cut to 512 KB", "bmp",
         [] {
             return encodeBmp(16384, 16384, 16, 3, {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0},
                              bmpRows(512 << 10));
         },
         0, second, small},
    };
}

TEST_F(HostileFiles, CostWhatTheirBytesJustify)
{
    child_cost::noteSanitizedLimits();
    for (const Hostile& file : hostileFiles()) {
        Bytes bytes = file.make();
        SCOPED_TRACE(file.what + " (" + std::to_string(bytes.size()) + " bytes)");
        ASSERT_FALSE(bytes.empty());
        std::string path = scratch(test_support::ownFileName("." + file.ending));
        samples::writeFile(path, bytes);
        std::vector<std::pair<std::string, std::function<int(unsigned int*)>>> loads = {
            {"file", [&](unsigned int* h) { return VZRK_LoadImageFromFile(h, &path[0]); }}};
        if (file.ending != "bmp") {
            const auto fromMemory =
                file.ending == "png" ? VZRK_LoadImageFromPngBuffer : VZRK_LoadImageFromJpegBuffer;
            loads.push_back({"memory", [&, fromMemory](unsigned int* h) {
                                 return fromMemory(h, bytes.data(), unsigned(bytes.size()));
                             }});
        }
        for (const auto& load : loads) {
            SCOPED_TRACE("from " + load.first);
            child_cost::Cost cost;
            std::string failure;
            if (!costOf(load.second, cost, failure)) {
                ADD_FAILURE() << failure;
                continue;
            }
            std::printf("%-72s %-6s code %3d, %.2f s CPU, %lld MB\n", file.what.c_str(), load.first.c_str(),
                        cost.code, cost.cpuSeconds, static_cast<long long>(cost.addressSpace / kMiB));
            const int refused = load.first == "file" ? PORTRIM_ERR_FILE_DECODE : PORTRIM_ERR_DECODE_OR_WRITE;
            EXPECT_EQ(cost.code, file.loadedWidth ? 0 : refused);
            EXPECT_EQ(cost.detail, file.loadedWidth);
            EXPECT_LE(cost.cpuSeconds, file.cpuSeconds);
            if (!kSanitized) {
                EXPECT_LE(cost.addressSpace, file.addressSpace);
            }
        }
        std::remove(path.c_str());
    }
}

// A photograph of width x height, top row first, R, G, B: the bundled photo enlarged
// three times by the library, repeated across the picture.
samples::Pixels tiledPhoto(int width, int height)
{
    samples::Pixels photo;
    std::string path = test_support::fixture("astronaut.png");
    unsigned int original = 0, enlarged = 0;
    int tileWidth = 0, tileHeight = 0, size = 0;
    Bytes tile;
    VZRK_CreateEmptyImage(&enlarged);
    if (VZRK_LoadImageFromFile(&original, &path[0]) == 0 && VZRK_ResizeImage(original, 3.01, enlarged) == 0 &&
        VZRK_GetImageWidth(enlarged, &tileWidth) == 0 && VZRK_GetImageHeight(enlarged, &tileHeight) == 0 &&
        VZRK_GetImageBufferSize(enlarged, &size, VZRK_IMAGEMODE(1)) == 0) {
        tile.resize(size_t(size));
        if (VZRK_SaveImageToBuffer(enlarged, tile.data(), VZRK_IMAGEMODE(1)) != 0) tile.clear();
    }
    VZRK_FreeImage(original);
    VZRK_FreeImage(enlarged);
    if (tile.empty() || size != tileWidth * tileHeight * 3) return photo;
    photo.width = width, photo.height = height, photo.channels = 3;
    photo.data.resize(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += tileWidth)
            std::memcpy(&photo.data[(size_t(y) * width + x) * 3], &tile[size_t(y % tileHeight) * tileWidth * 3],
                        size_t(std::min(tileWidth, width - x)) * 3);
    return photo;
}

// Photographs of sizes cameras make, with an enlarged photo's smooth detail, which
// compresses better than a camera's: a harder case for the cost rule.
TEST_F(HostileFiles, BigRealPhotographsLoad)
{
    struct Encoding {
        std::string what, ending;
        std::function<Bytes(const samples::Pixels&)> encode;
    };
    struct Size {
        int width, height;
        std::vector<Encoding> encodings;
    };
    const Size sizes[] = {
        {12000,
         9000,
         {{"baseline JPEG", "jpg", [](const samples::Pixels& p) { return samples::encodeJpeg(p, 90); }},
          {"progressive JPEG", "jpg", [](const samples::Pixels& p) { return samples::encodeJpeg(p, 90, true); }}}},
        {6000,
         4000,
         {{"PNG", "png", [](const samples::Pixels& p) { return samples::encodePng(p, false, 1); }},
          {"BMP", "bmp", [](const samples::Pixels& p) { return samples::encodeBmp24(p); }}}},
    };
    for (const Size& size : sizes) {
        const samples::Pixels pixels = tiledPhoto(size.width, size.height);
        ASSERT_EQ(pixels.width, size.width);
        for (const Encoding& encoding : size.encodings) {
            SCOPED_TRACE(encoding.what + " " + std::to_string(size.width) + " x " + std::to_string(size.height));
            std::string path = scratch(test_support::ownFileName("." + encoding.ending));
            samples::writeFile(path, encoding.encode(pixels));
            unsigned int h = 0;
            int width = 0, height = 0;
            EXPECT_EQ(VZRK_LoadImageFromFile(&h, &path[0]), 0);
            VZRK_GetImageWidth(h, &width);
            VZRK_GetImageHeight(h, &height);
            EXPECT_EQ(width, size.width);
            EXPECT_EQ(height, size.height);
            VZRK_FreeImage(h);
            std::remove(path.c_str());
        }
    }
}

}  // namespace

// Tiny files that declare huge pictures, or make the decoder work through a huge one,
// are refused quickly with the codes of a file that cannot be decoded.
#include <sys/wait.h>
#include <unistd.h>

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
    bool throughPipe = false;  // loaded from a named pipe (its size unknown), not a file
};

Bytes bmpRows(int64_t bytes, uint8_t value = 0x5A)
{
    return Bytes(size_t(bytes), value);
}

const Bytes kMonoTable = {0, 0, 0, 0, 255, 255, 255, 0};

// Bytes of a 1-bit BMP row, padded to whole words.
int64_t rowBytes1(int64_t width)
{
    return (width + 31) / 32 * 4;
}

// A grey progressive stream declaring width x height whose scans (all but the first few
// a copy of the last) carry almost no data: end-of-band runs over the picture.
Bytes emptyScans(int width, int height, int scans)
{
    const Bytes grey = samples::encodeJpeg(samples::gradient(16, 16, 1), 90, true);
    return samples::withJpegSize(samples::withJpegScans(grey, scans), width, height);
}

// A progressive picture of flat colour whose last scan, a refinement of the last
// component's AC coefficients, is repeated until it has `scans` scans (each walks every
// coefficient of its band in every block, carrying a few bytes of end-of-band runs),
// with 2.8 MB of filler after its first scan's data to count as scan data.
Bytes refinementScans(int width, int height, int channels, int scans)
{
    samples::JpegOptions options;
    options.progressive = true;
    const Bytes flat = samples::encodeFlatJpeg(width, height, channels, options);
    return samples::withFillerAfterScan(samples::withJpegScans(flat, scans), 0, 2800000);
}

// A small picture's JPEG stream under the header of a large one, its data cut halfway
// and followed by `ending`.
Bytes cutJpeg(int width, int height, bool arithmetic, const Bytes& ending)
{
    samples::JpegOptions options;
    options.arithmetic = arithmetic;
    const Bytes small = samples::encodeJpeg(samples::gradient(64, 64, 3), options);
    return samples::jpegCut(samples::withJpegSize(small, width, height), 0.5, ending);
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kRst0 = {0xFF, 0xD0}, kEoi = {0xFF, 0xD9};

samples::JpegOptions arithmetic(bool progressive = false)
{
    samples::JpegOptions options;
    options.arithmetic = true;
    options.progressive = progressive;
    return options;
}

// 2.9 MB of bytes after the entropy-coded data of a JPEG's first scan: libjpeg passes over
// what its decoder does not read.
Bytes padded(const Bytes& jpeg)
{
    return samples::withFillerAfterScan(jpeg, 0, 2900000);
}

// A progressive CMYK picture of flat colour whose every scan decodes all four DC
// coefficients: one scan, then copies of it (an encoder refines the DC bits instead).
Bytes cmykDcScans(int width, int height, int scans)
{
    samples::JpegOptions options = arithmetic(true);
    options.scans = {samples::jpegScan({0, 1, 2, 3}, 0, 0, 0, 0)};
    return samples::withJpegScans(samples::encodeFlatJpeg(width, height, 4, options), scans);
}

std::vector<Hostile> hostileFiles()
{
    using samples::encodeBmp;
    using samples::pngOfZeros;
    using samples::pngRowBytes;
    const double second = child_cost::cpuCeiling(1.0);
    const int64_t small = 64 * kMiB, work = 160 * kMiB, everyday = 320 * kMiB;
    // Within the everyday floor a picture is decoded in full: 24 megapixels of 16-bit
    // interlaced PNG, or of arithmetic-coded data that ended early (libjpeg decodes on
    // into patterns, not flat grey), take up to 1.5 s on a quiet machine and half as long
    // again when every core is busy. Unbounded costs took 8 s and more.
    const double floorSeconds = child_cost::cpuCeiling(3.0);
    // A load may reserve a large picture before its decode finds its bytes short.
    const int64_t reserved = 1024 * kMiB;
    const size_t padding = size_t(29) << 17;  // 2.9 MB of chunks or segments that carry no pixels
    using samples::jpegComments;
    using samples::pngPaddedAfterHeader;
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
        // Padding that the decoders skip justifies nothing.
        {"flat PNG 12000 x 12000, 8-bit RGB, with 2.9 MB of tEXt", "png",
         [=] {
             return pngPaddedAfterHeader(pngOfZeros(12000, 12000, 8, 2, false, pngRowBytes(12000, 12000, 24, false)),
                                         "tEXt", padding);
         },
         0, second, small},
        {"flat PNG 10000 x 10000, grey, interlaced, with 2.9 MB of tEXt", "png",
         [=] {
             return pngPaddedAfterHeader(pngOfZeros(10000, 10000, 8, 0, true, pngRowBytes(10000, 10000, 8, true)),
                                         "tEXt", padding);
         },
         0, second, small},
        {"flat PNG 7000 x 7000, 16-bit RGBA, interlaced, with 2.9 MB of tEXt", "png",
         [=] {
             return pngPaddedAfterHeader(pngOfZeros(7000, 7000, 16, 6, true, pngRowBytes(7000, 7000, 64, true)),
                                         "tEXt", padding);
         },
         0, second, small},
        {"arithmetic JPEG declaring 16384 x 16384, data cut, 2.9 MB of comments", "jpg",
         [=] { return cutJpeg(16384, 16384, true, concat(jpegComments(padding), kEoi)); }, 0, second, small},
        {"baseline JPEG declaring 16384 x 16384, data cut, ending in RST0, 2.9 MB of comments", "jpg",
         [=] { return cutJpeg(16384, 16384, false, concat(concat(kRst0, jpegComments(padding)), kEoi)); }, 0, second,
         small},
        {"baseline JPEG declaring 16384 x 16384, data cut, ending in 2.9 MB of comments", "jpg",
         [=] { return cutJpeg(16384, 16384, false, concat(jpegComments(padding), kEoi)); }, 0, second, small},
        {"flat PNG 16384 x 16384, 8-bit RGB, through a pipe", "png",
         [] { return pngOfZeros(16384, 16384, 8, 2, false, pngRowBytes(16384, 16384, 24, false)); }, 0, second,
         small, true},
        {"baseline JPEG declaring 16384 x 16384 in a few hundred bytes, through a pipe", "jpg",
         [] { return samples::withJpegSize(samples::encodeJpeg(samples::gradient(16, 16, 3)), 16384, 16384); }, 0,
         second, small, true},
        {"baseline JPEG declaring 4096 x 4096 in a few hundred bytes, through a pipe", "jpg",
         [] { return samples::withJpegSize(samples::encodeJpeg(samples::gradient(16, 16, 3)), 4096, 4096); }, 4096,
         second, work, true},
        {"24-bit BMP 16384 x 16384 cut to 1 MB, through a pipe", "bmp",
         [] { return encodeBmp(16384, 16384, 24, 0, {}, bmpRows(1 << 20)); }, 0, second, small, true},
        // Within the everyday floor: they load, and a cut JPEG stops early however its
        // data ends.
        {"baseline JPEG declaring 6000 x 4000, data cut, ending at the file's end", "jpg",
         [] { return cutJpeg(6000, 4000, false, {}); }, 6000, second, everyday},
        {"baseline JPEG declaring 6000 x 4000, data cut, ending in EOI", "jpg",
         [] { return cutJpeg(6000, 4000, false, kEoi); }, 6000, second, everyday},
        {"baseline JPEG declaring 6000 x 4000, data cut, ending in RST0", "jpg",
         [] { return cutJpeg(6000, 4000, false, concat(kRst0, jpegComments(1000))); }, 6000, second, everyday},
        {"baseline JPEG declaring 6000 x 4000, data cut, ending in a comment", "jpg",
         [] { return cutJpeg(6000, 4000, false, concat(jpegComments(1000), kEoi)); }, 6000, second, everyday},
        {"arithmetic JPEG declaring 6000 x 4000, data cut", "jpg", [] { return cutJpeg(6000, 4000, true, kEoi); },
         6000, floorSeconds, everyday},
        {"flat PNG 6000 x 4000, 16-bit RGBA, interlaced, with 2.9 MB of tEXt", "png",
         [=] {
             return pngPaddedAfterHeader(pngOfZeros(6000, 4000, 16, 6, true, pngRowBytes(6000, 4000, 64, true)),
                                         "tEXt", padding);
         },
         6000, floorSeconds, everyday},
        // Only what the decoder reads counts: image data after the end of the zlib
        // stream, and bytes after a scan's entropy-coded data (libjpeg passes over them,
        // or its arithmetic decoder gives up on them).
        {"PNG 12000 x 12000, black, every row Paeth-filtered, 2.5 MB of image data after its stream", "png",
         [] { return samples::pngOfFilteredZeros(12000, 12000, 8, 2, false, 4, 2500000); }, 0, second, small},
        {"PNG 9000 x 6000, 16-bit RGBA, interlaced, 2.5 MB of image data after its stream", "png",
         [] { return samples::pngOfFilteredZeros(9000, 6000, 16, 6, true, 0, 2500000); }, 0, second, small},
        {"arithmetic JPEG declaring 16384 x 16384 (a 16 x 16 picture's data), 2.9 MB of 0x55 after it", "jpg",
         [] {
             return padded(samples::withJpegSize(samples::encodeFlatJpeg(16, 16, 3, arithmetic()), 16384, 16384));
         },
         0, second, reserved},
        // The arithmetic decoder reads on into such bytes as data, so here they count: but
        // a CMYK picture reconstructs four samples for every pixel it leaves.
        {"arithmetic CMYK JPEG declaring 16384 x 16384 (a 16 x 16 picture's data), 2.9 MB of 0x55 after it", "jpg",
         [] {
             return padded(samples::withJpegSize(samples::encodeFlatJpeg(16, 16, 4, arithmetic()), 16384, 16384));
         },
         0, second, reserved},
        {"flat arithmetic JPEG 16384 x 16384, grey, 2.9 MB of 0x55 after its scan", "jpg",
         [] { return padded(samples::encodeFlatJpeg(16384, 16384, 1, arithmetic())); }, 0, second, reserved},
        {"flat arithmetic progressive CMYK JPEG 9900 x 7400 of one DC scan, 2.9 MB of 0x55 after it", "jpg",
         [] { return padded(cmykDcScans(9900, 7400, 1)); }, 0, second, reserved},
        // A progressive file's scans are priced before decoding: each AC refinement walks
        // every coefficient of its band in every block it covers, however little data
        // it carries.
        {"progressive JPEG 6000 x 4000, grey, 130 refinement scans, 2.8 MB of scan data", "jpg",
         [] { return refinementScans(6000, 4000, 1, 130); }, 0, second, small},
        {"progressive JPEG 6000 x 4000, grey, 195 refinement scans, 2.8 MB of scan data", "jpg",
         [] { return refinementScans(6000, 4000, 1, 195); }, 0, second, small},
        {"progressive CMYK JPEG 6000 x 4000, 60 refinement scans, 2.8 MB of scan data", "jpg",
         [] { return refinementScans(6000, 4000, 4, 60); }, 0, second, small},
        {"progressive JPEG 8000 x 6000, grey, 65 refinement scans, 2.8 MB of scan data", "jpg",
         [] { return refinementScans(8000, 6000, 1, 65); }, 0, second, small},
        // Within the everyday floor: a plan far beyond any encoder's is not everyday; the
        // floor's own costs stay under a second.
        {"arithmetic progressive CMYK JPEG 6000 x 4000, 11 DC scans in a few hundred bytes", "jpg",
         [] { return cmykDcScans(6000, 4000, 11); }, 0, second, small},
        {"arithmetic progressive CMYK JPEG 6000 x 4000, 15 DC scans in a few hundred bytes", "jpg",
         [] { return cmykDcScans(6000, 4000, 15); }, 0, second, small},
        {"PNG 6000 x 4000, black, 16-bit RGBA, interlaced, every row Paeth-filtered", "png",
         [] { return samples::pngOfFilteredZeros(6000, 4000, 16, 6, true, 4); }, 6000, floorSeconds, everyday},
        {"1-bit BMP 23,999,000 x 1 (3 MB)", "bmp",
         [] { return encodeBmp(23999000, 1, 1, 0, kMonoTable, bmpRows(rowBytes1(23999000))); }, 23999000, second,
         everyday},
    };
}

// Loads the picture from a pipe that a process of its own fills with the bytes: the
// loader cannot learn the size in advance. The name the loader opens (with the picture's
// ending) links to this process's read end of the pipe. The writer's CPU time is not
// the load's.
int loadThroughPipe(unsigned int* handle, const std::string& path, const Bytes& bytes)
{
    int channel[2];
    if (pipe(channel) != 0) return 1000;
    const pid_t writer = fork();
    if (writer == 0) {
        close(channel[0]);
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = write(channel[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        _exit(0);
    }
    close(channel[1]);
    std::string name = path;
    const std::string target = "/proc/self/fd/" + std::to_string(channel[0]);
    const int code = symlink(target.c_str(), path.c_str()) == 0 ? VZRK_LoadImageFromFile(handle, &name[0]) : 1001;
    close(channel[0]);  // a writer still blocked on a full pipe ends here
    if (writer > 0) waitpid(writer, nullptr, 0);
    std::remove(path.c_str());
    return code;
}

TEST_F(HostileFiles, CostWhatTheirBytesJustify)
{
    child_cost::noteSanitizedLimits();
    for (const Hostile& file : hostileFiles()) {
        Bytes bytes = file.make();
        SCOPED_TRACE(file.what + " (" + std::to_string(bytes.size()) + " bytes)");
        ASSERT_FALSE(bytes.empty());
        std::string path = scratch(test_support::ownFileName("." + file.ending));
        std::vector<std::pair<std::string, std::function<int(unsigned int*)>>> loads;
        if (file.throughPipe) {
            loads.push_back({"pipe", [&](unsigned int* h) { return loadThroughPipe(h, path, bytes); }});
        } else {
            samples::writeFile(path, bytes);
            loads.push_back({"file", [&](unsigned int* h) { return VZRK_LoadImageFromFile(h, &path[0]); }});
        }
        if (file.ending != "bmp" && !file.throughPipe) {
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
            const int refused = load.first == "memory" ? PORTRIM_ERR_DECODE_OR_WRITE : PORTRIM_ERR_FILE_DECODE;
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

constexpr int kEverydayWidth = 6000, kEverydayHeight = 4000;

// Loads the file and expects a picture of the everyday size (or the given one) whose
// every pixel is the given R, G, B (or, when rgb is null, all one colour).
void expectFlatLoad(const std::string& what, const std::string& path, const uint8_t* rgb,
                    int expectedWidth = kEverydayWidth, int expectedHeight = kEverydayHeight)
{
    SCOPED_TRACE(what);
    std::string name = path;
    unsigned int h = 0;
    ASSERT_EQ(VZRK_LoadImageFromFile(&h, &name[0]), 0);
    int width = 0, height = 0;
    VZRK_GetImageWidth(h, &width);
    VZRK_GetImageHeight(h, &height);
    EXPECT_EQ(width, expectedWidth);
    EXPECT_EQ(height, expectedHeight);
    Bytes pixels(size_t(width) * size_t(height) * 3);
    ASSERT_EQ(VZRK_SaveImageToBuffer(h, pixels.data(), VZRK_IMAGEMODE(1)), 0);
    const uint8_t* colour = rgb ? rgb : pixels.data();
    size_t wrong = 0;
    for (size_t i = 0; i < pixels.size(); i += 3) wrong += std::memcmp(&pixels[i], colour, 3) != 0;
    EXPECT_EQ(wrong, 0u);
    VZRK_FreeImage(h);
}

// Flat 24-megapixel pictures deflate a thousand to one and more, yet load in every
// layout: no rule on bytes applies up to the everyday floor. The library's own saves of
// such a picture read back.
TEST_F(HostileFiles, FlatEverydayPicturesLoad)
{
    const uint8_t rgba[4] = {40, 90, 200, 255}, grey[3] = {90, 90, 90};
    struct PngCase {
        std::string what;
        int colourType, depth, channels;
        bool interlaced;
        const uint8_t* expected;
    };
    const PngCase pngs[] = {
        {"PNG RGBA", PNG_COLOR_TYPE_RGBA, 8, 4, false, rgba},
        {"PNG RGB", PNG_COLOR_TYPE_RGB, 8, 3, false, rgba},
        {"PNG grey", PNG_COLOR_TYPE_GRAY, 8, 1, false, grey},
        {"PNG 16-bit RGBA", PNG_COLOR_TYPE_RGBA, 16, 4, false, rgba},
        {"PNG RGBA, interlaced", PNG_COLOR_TYPE_RGBA, 8, 4, true, rgba},
        {"PNG 16-bit RGB, interlaced", PNG_COLOR_TYPE_RGB, 16, 3, true, rgba},
    };
    const std::string path = scratch(test_support::ownFileName(""));
    for (const PngCase& c : pngs) {
        const int sampleBytes = c.depth / 8;
        Bytes row(size_t(kEverydayWidth) * size_t(c.channels * sampleBytes));
        for (size_t i = 0; i < row.size(); ++i) {
            const uint8_t value = c.channels == 1 ? grey[0] : rgba[(i / size_t(sampleBytes)) % size_t(c.channels)];
            row[i] = value;  // 16-bit samples: the same byte twice
        }
        samples::writeFile(path + ".png", samples::encodePngRows(kEverydayWidth, kEverydayHeight, c.colourType,
                                                                 c.depth, c.interlaced, Z_DEFAULT_COMPRESSION,
                                                                 [&](int, Bytes&) { return row.data(); }));
        expectFlatLoad(c.what, path + ".png", c.expected);
    }

    samples::Pixels flat{kEverydayWidth, kEverydayHeight, 3, {}};
    flat.data.resize(size_t(kEverydayWidth) * kEverydayHeight * 3);
    for (size_t i = 0; i < flat.data.size(); ++i) flat.data[i] = rgba[i % 3];
    samples::writeFile(path + ".jpg", samples::encodeJpeg(flat, 90));
    expectFlatLoad("baseline JPEG", path + ".jpg", nullptr);
    samples::writeFile(path + ".jpg", samples::encodeJpeg(flat, 90, true));
    expectFlatLoad("progressive JPEG", path + ".jpg", nullptr);
    samples::writeFile(path + ".bmp", samples::encodeBmp24(flat));
    expectFlatLoad("24-bit BMP", path + ".bmp", rgba);

    unsigned int canvas = 0;
    ASSERT_EQ(VZRK_LoadImageFromBuffer(&canvas, flat.data.data(), kEverydayWidth, kEverydayHeight,
                                       kEverydayWidth * 3, VZRK_IMAGEMODE(1)),
              0);
    for (const char* ending : {".png", ".bmp", ".jpg"}) {
        std::string saved = path + "_saved" + ending;
        ASSERT_EQ(VZRK_SaveImageToFile(canvas, &saved[0]), 0) << ending;
        expectFlatLoad(std::string("the library's own save as ") + ending, saved,
                       std::string(ending) == ".jpg" ? nullptr : rgba);
        std::remove(saved.c_str());
    }
    VZRK_FreeImage(canvas);
    for (const char* ending : {".png", ".jpg", ".bmp"}) std::remove((path + ending).c_str());
}

// The progressive plans encoders write: 6000 x 4000 pictures of flat colour (and one
// standing on its side), the fewest bytes such a plan comes in, load in every layout with
// libjpeg's pixels (those of the same colour encoded small).
TEST_F(HostileFiles, EverydayProgressivePlansLoad)
{
    using samples::jpegScan;
    // An optimising encoder's plan: luma and chroma in two bands each, refined bit by
    // bit, luma three times.
    const std::vector<jpeg_scan_info> optimised = {
        jpegScan({0, 1, 2}, 0, 0, 0, 0), jpegScan({0}, 1, 8, 0, 3),  jpegScan({0}, 9, 63, 0, 3),
        jpegScan({1}, 1, 8, 0, 2),       jpegScan({1}, 9, 63, 0, 2), jpegScan({2}, 1, 8, 0, 2),
        jpegScan({2}, 9, 63, 0, 2),      jpegScan({0}, 1, 63, 3, 2), jpegScan({0}, 1, 63, 2, 1),
        jpegScan({0}, 1, 63, 1, 0),      jpegScan({1}, 1, 63, 2, 1), jpegScan({1}, 1, 63, 1, 0),
        jpegScan({2}, 1, 63, 2, 1),      jpegScan({2}, 1, 63, 1, 0)};
    struct Case {
        std::string what;
        int channels;
        bool arithmetic, fullChroma, optimisedPlan, portrait;
    };
    const Case cases[] = {
        {"grey", 1, false, false, false, false},
        {"colour 4:4:4", 3, false, true, false, false},
        {"colour 4:2:0, arithmetic", 3, true, false, false, false},
        {"colour 4:2:0, optimised plan", 3, false, false, true, false},
        {"colour 4:4:4, optimised plan", 3, false, true, true, false},
        {"colour 4:2:0, 4000 x 6000", 3, false, false, false, true},
        {"CMYK (libjpeg's plan of 18 scans)", 4, false, false, false, false},
    };
    const std::string path = scratch(test_support::ownFileName(".jpg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        samples::JpegOptions options;
        options.progressive = true;
        options.arithmetic = c.arithmetic;
        options.fullChroma = c.fullChroma;
        if (c.optimisedPlan) options.scans = optimised;
        const int width = c.portrait ? kEverydayHeight : kEverydayWidth;
        const int height = c.portrait ? kEverydayWidth : kEverydayHeight;
        samples::writeFile(path, samples::encodeFlatJpeg(width, height, c.channels, options));
        const samples::Pixels small = samples::decodeJpeg(samples::encodeFlatJpeg(16, 16, c.channels, options));
        uint8_t rgb[3];
        for (int k = 0; k < 3; ++k) {
            const uint8_t* p = small.data.data();
            rgb[k] = c.channels == 1 ? p[0] : c.channels == 3 ? p[k] : uint8_t((p[k] * p[3] + 127) / 255);
        }
        expectFlatLoad(c.what, path, rgb, width, height);
    }
    std::remove(path.c_str());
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
            Bytes file = encoding.encode(pixels);
            samples::writeFile(path, file);
            unsigned int h = 0;
            int width = 0, height = 0;
            EXPECT_EQ(VZRK_LoadImageFromFile(&h, &path[0]), 0);
            VZRK_GetImageWidth(h, &width);
            VZRK_GetImageHeight(h, &height);
            EXPECT_EQ(width, size.width);
            EXPECT_EQ(height, size.height);
            // The pixels are libjpeg's, or for the lossless files the photograph's own.
            Bytes loaded(pixels.data.size());
            if (width == size.width && height == size.height) {
                EXPECT_EQ(VZRK_SaveImageToBuffer(h, loaded.data(), VZRK_IMAGEMODE(1)), 0);
                const Bytes expected = encoding.ending == "jpg" ? samples::decodeJpeg(file).data : pixels.data;
                EXPECT_TRUE(loaded == expected);
            }
            VZRK_FreeImage(h);
            std::remove(path.c_str());
        }
    }
}

}  // namespace

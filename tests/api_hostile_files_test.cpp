// Tiny files that declare huge pictures, or make the decoder work through a huge one,
// are refused quickly with the codes of a file that cannot be decoded.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// Before the limits these took 8 to 40 seconds and up to 7 GB each.
constexpr std::chrono::duration<double> kFast = std::chrono::seconds(3);

class HostileFiles : public InitialisedLibrary {
protected:
    // Loads the bytes as a file with the given ending and, for JPEG and PNG, from
    // memory; expects each load to fail with its code, quickly, leaving an empty handle.
    static void expectRefused(const std::string& what, const std::string& ending, Bytes bytes,
                              std::chrono::duration<double> fast = kFast)
    {
        SCOPED_TRACE(what + " (" + std::to_string(bytes.size()) + " bytes)");
        ASSERT_FALSE(bytes.empty());
        std::string path = scratch(test_support::ownFileName("." + ending));
        samples::writeFile(path, bytes);
        unsigned int h = 0;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(VZRK_LoadImageFromFile(&h, &path[0]), PORTRIM_ERR_FILE_DECODE);
        EXPECT_LT(std::chrono::steady_clock::now() - start, fast);
        int width = 1;
        EXPECT_EQ(VZRK_GetImageWidth(h, &width), 0);
        EXPECT_EQ(width, 0);
        VZRK_FreeImage(h);
        if (ending == "bmp") return;
        start = std::chrono::steady_clock::now();
        const auto load = ending == "png" ? VZRK_LoadImageFromPngBuffer : VZRK_LoadImageFromJpegBuffer;
        EXPECT_EQ(load(&h, bytes.data(), unsigned(bytes.size())), PORTRIM_ERR_DECODE_OR_WRITE);
        EXPECT_LT(std::chrono::steady_clock::now() - start, fast);
        VZRK_FreeImage(h);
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
                  samples::withJpegSize(samples::withJpegScans(grey, 300), 4096, 4096), std::chrono::seconds(30));
}

}  // namespace

// JPEG and PNG codecs of the picture: layouts, bit depths, refusals, hostile headers.
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <utility>

#include <zlib.h>

#include <gtest/gtest.h>

#include "api/params.h"
#include "child_cost.h"
#include "codec_samples.h"
#include "image/TIppiImage.h"
#include "image/formats/codecs.h"
#include "kit/copy.h"
#include "test_support.h"

// GoogleTest finds this overload by argument-dependent lookup, so it stands in the global
// namespace beside the enum and not in the unnamed one below. A failed comparison of a code and
// status pair then prints the status as a number.
void PrintTo(CodecStatus status, std::ostream* out)
{
    *out << "status " << int(status);
}

namespace {

using samples::Bytes;
using samples::Pixels;
using Status = CodecStatus;

// A call's code with the reason the codec noted.
std::pair<int, CodecStatus> why(int code)
{
    // The codec call has already run as this function's argument, so the status read here is the
    // one that call left. Any other codec call in between would spoil the pairing.
    return {code, LastCodecStatus()};
}

// The name is joined straight onto the directory string, and the prefix keeps these files apart
// from those of other tests sharing the directory.
std::string scratch(const std::string& name)
{
    return test_support::scratchDir() + "codecs_test_" + name;
}

// Pixel (x, y), y from the top, of a picture in mode 0, 1 or 2.
const uint8_t* pixel(const TIppiImage& image, int x, int y)
{
    // In a grey picture one byte is a whole pixel there, so callers may read only p[0]; in RGB
    // p[0] to p[2] are valid, and p[3] only in RGBA.
    return image.RowFromTop(y) + x * BytesPerPixel(image.Mode);
}

// The bytes come by value: the loader takes a writable pointer, and the copy lets const samples be
// passed and keeps anything written there away from the caller's sample.
int loadJpeg(TIppiImage& image, Bytes bytes)
{
    return image.LoadFromJpegBuffer(bytes.data(), unsigned(bytes.size()));
}
int loadPng(TIppiImage& image, Bytes bytes)
{
    return image.LoadFromPngBuffer(bytes.data(), unsigned(bytes.size()));
}

// The picture's pixels equal the reference's (channels as the picture's mode holds them).
void expectSamePixels(const TIppiImage& image, const Pixels& ref, bool refAlpha)
{
    // A failed ASSERT returns from this helper only; the calling test is marked failed but runs
    // on. The size is checked first, since the loops index both pictures by the reference's width
    // and height.
    ASSERT_EQ(image.Width, ref.width);
    ASSERT_EQ(image.Height, ref.height);
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const uint8_t* p = pixel(image, x, y);
            const uint8_t* r = ref.at(x, y);
            // A grey reference has one sample per pixel, which must appear in all three colour
            // channels. The picture itself has to be RGB or RGBA, because three channels are
            // always read.
            const bool grey = ref.channels == 1;
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(p[c], grey ? r[0] : r[c]) << x << "," << y << " channel " << c;
            }
            if (image.Mode == timRGBA8u) {
                // Alpha comes from the reference only when the caller says its fourth channel is
                // alpha; otherwise the loader must have filled in 255.
                ASSERT_EQ(p[3], refAlpha ? r[3] : 255) << x << "," << y;
            }
        }
}

// libjpeg hands four components over as Adobe's CMYK, inverted: 255 means no ink.
Pixels rgbFromInvertedCmyk(const Pixels& cmyk)
{
    Pixels rgb{cmyk.width, cmyk.height, 3, {}};
    // With inverted samples each colour is the ink sample times the black sample over 255, and
    // adding 127 rounds to nearest. For 200 and black 128: 200 * 128 = 25600, plus 127 is 25727,
    // and dividing by 255 gives 100. The bound i + 3 drops an incomplete last pixel.
    for (size_t i = 0; i + 3 < cmyk.data.size(); i += 4)
        for (int c = 0; c < 3; ++c) rgb.data.push_back(uint8_t((cmyk.data[i + c] * cmyk.data[i + 3] + 127) / 255));
    return rgb;
}

TEST(JpegDecode, LayoutsFollowThePicture)
{
    // Compared with libjpeg's own decode: upsampling differs between builds.
    for (int components : {1, 3, 4}) {
        // Neither 19 nor 13 is a multiple of 8, so the last block column and row hold padding that
        // must not reach the picture.
        const Bytes jpeg = samples::encodeJpeg(samples::gradient(19, 13, components));
        const Pixels decoded = samples::decodeJpeg(jpeg);
        // Only the four-component decode needs converting; one and three components are compared
        // as libjpeg delivers them, grey being spread over the channels in expectSamePixels.
        const Pixels ref = components == 4 ? rgbFromInvertedCmyk(decoded) : decoded;
        SCOPED_TRACE(components);
        TIppiImage rgb(timRGB8u), rgba(timRGBA8u);
        ASSERT_EQ(loadJpeg(rgb, jpeg), 0);
        ASSERT_EQ(loadJpeg(rgba, jpeg), 0);
        expectSamePixels(rgb, ref, false);
        expectSamePixels(rgba, ref, false);  // a fourth component is not alpha
    }
}

TEST(JpegDecode, PrintWorkflowColoursComeOutAsTheyWerePrinted)
{
    // Inverted CMYK samples of red (no cyan ink, full magenta and yellow, no black),
    // stored as CMYK and as YCCK.
    Pixels red{16, 16, 4, {}};
    // One colour over the whole picture keeps compression error small and makes the choice of the
    // pixel to check unimportant. By the inverted formula red is 255 * 255 / 255 = 255, and green
    // and blue are 0 * 255 / 255 = 0.
    for (int i = 0; i < 16 * 16; ++i) red.data.insert(red.data.end(), {255, 0, 0, 255});
    // YCCK holds the first three inks as luma and chroma, so it needs one more conversion than
    // plain CMYK; both must end at the same red.
    for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
        samples::JpegOptions options;
        options.stored = stored;
        const Bytes jpeg = samples::encodeJpeg(red, options);
        SCOPED_TRACE(stored);
        for (int mode : {timRGB8u, timRGBA8u, timGray8u}) {
            TIppiImage image{TIppiImageMode(mode)};
            ASSERT_EQ(loadJpeg(image, jpeg), 0);
            const uint8_t* p = pixel(image, 8, 8);
            if (mode == timGray8u) {
                // The grey loader has to weigh the converted RGB, not a raw ink channel. The
                // margin of 3 allows for lossy coding.
                EXPECT_NEAR(p[0], kitGrey(255, 0, 0), 3);
            } else {
                EXPECT_NEAR(p[0], 255, 3);
                EXPECT_NEAR(p[1], 0, 3);
                EXPECT_NEAR(p[2], 0, 3);
            }
        }
    }
}

TEST(JpegDecode, RefusalsAndTruncation)
{
    TIppiImage image(timRGB8u);
    EXPECT_EQ(why(image.LoadFromJpegBuffer(nullptr, 0)), std::make_pair(-1, Status::kTruncated));
    // A vector of one byte gives a real pointer to go with the length 0; data() of an empty vector
    // may be null, which the case above covers already.
    Bytes empty(1);
    EXPECT_EQ(why(image.LoadFromJpegBuffer(empty.data(), 0)), std::make_pair(-1, Status::kTruncated));
    // The first bytes are not the FF D8 that starts a JPEG, so this is corrupt and not merely
    // short.
    EXPECT_EQ(why(loadJpeg(image, Bytes{'n', 'o', 't', ' ', 'j', 'p', 'g'})), std::make_pair(-1, Status::kCorrupt));

    const Bytes two = samples::encodeJpeg(samples::gradient(8, 40, 2));
    // Two components are neither grey, RGB nor four-channel. The refusal has its own code, -2, and
    // the two checks after it show that no size or buffer is left behind in the picture.
    EXPECT_EQ(why(loadJpeg(image, two)), std::make_pair(-2, Status::kUnsupportedLayout));
    EXPECT_EQ(image.Width, 0);
    EXPECT_EQ(image.Data, nullptr);

    Bytes cut = samples::encodeJpeg(samples::gradient(64, 64, 3));
    // The headers survive at the front and part of the scan is lost. A JPEG cut there counts as a
    // success with the full declared size, unlike a cut PNG, which is refused.
    cut.resize(cut.size() / 2);
    EXPECT_EQ(why(loadJpeg(image, cut)), std::make_pair(0, Status::kOk));
    EXPECT_EQ(image.Width, 64);
}

// Rows below the end of the data are filled rather than decoded: they must come out as
// libjpeg decodes them, with or without restart markers, grey or in colour.
TEST(JpegDecode, DataThatEndsEarlyLoadsAsLibjpegDecodesIt)
{
    struct Case {
        const char* what;
        int channels, restartRows;
        bool flat;    // rows near the end as uniform as those below it, in other colours
        double kept;  // part of the scan's data kept
    };
    const Case cases[] = {
        {"colour, a tenth", 3, 0, false, 0.1},     {"colour, half", 3, 0, false, 0.5},
        {"colour, nearly all", 3, 0, false, 0.97}, {"grey, a third", 1, 0, false, 0.33},
        {"restarts, a third", 3, 2, false, 0.33},  {"grey restarts, half", 1, 1, false, 0.5},
        {"flat colour, half", 3, 0, true, 0.5},    {"flat grey, half", 1, 0, true, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        samples::JpegOptions options;
        options.restartRows = c.restartRows;
        // A flat picture one MCU wide: a row of a partly decoded MCU can be uniform.
        Pixels picture = samples::gradient(c.flat ? 16 : 72, 400, c.channels);
        // Each channel gets one value over the whole picture: 60, 130 and 200 in colour, and 60
        // alone in grey, where i % 1 is 0.
        if (c.flat)
            for (size_t i = 0; i < picture.data.size(); ++i) picture.data[i] = uint8_t(60 + 70 * (i % c.channels));
        Bytes cut = samples::encodeJpeg(picture, options);
        // Looks for FF DA, the start-of-scan marker, so that the cut below falls in the scan and
        // leaves the tables and the frame header whole.
        size_t scan = 0;
        while (scan + 1 < cut.size() && !(cut[scan] == 0xFF && cut[scan + 1] == 0xDA)) ++scan;
        // The kept share counts from the marker, not from the start of the file. With the marker
        // at 600 in 10600 bytes, 0.1 keeps 600 + 1000 = 1600 bytes.
        cut.resize(scan + size_t(double(cut.size() - scan) * c.kept));
        for (TIppiImageMode mode : {timGray8u, timRGB8u, timRGBA8u}) {
            TIppiImage image(mode);
            ASSERT_EQ(loadJpeg(image, cut), 0);
            // expectSamePixels reads three channels per pixel, so for the grey layout only the
            // successful load is checked.
            if (mode != timGray8u) expectSamePixels(image, samples::decodeJpeg(cut), false);
        }
    }
    // The data of a small picture under the header of a large one.
    const Bytes small = samples::encodeJpeg(samples::gradient(16, 16, 3));
    // The scan holds data for 16 x 16 pixels while the header promises 640 x 480, so nearly the
    // whole picture has to be filled in. The reference is libjpeg's decode of the same altered
    // bytes.
    const Bytes large = samples::withJpegSize(small, 640, 480);
    TIppiImage image(timRGB8u);
    ASSERT_EQ(loadJpeg(image, large), 0);
    expectSamePixels(image, samples::decodeJpeg(large), false);
}

// Rows filled rather than decoded still end as a full decode does: libjpeg reads what
// follows the data, so whether a file loads does not depend on where its data ends.
TEST(JpegDecode, DataThatEndsEarlyGetsTheVerdictOfAFullDecode)
{
    const Bytes jpeg = samples::encodeJpeg(samples::gradient(64, 512, 1));
    for (double kept : {0.1, 0.995}) {  // filled from row 52 on, or decoded to the last row
        SCOPED_TRACE(kept);
        TIppiImage image(timRGB8u);
        // The marker FF D8 after the shortened data is an error to libjpeg. A loader that stopped
        // reading once it began to fill rows would miss it and return 0 for the first share.
        EXPECT_EQ(why(loadJpeg(image, samples::jpegCut(jpeg, kept, {0xFF, 0xD8}))),
                  std::make_pair(-1, Status::kCorrupt));  // a second start of image
        EXPECT_EQ(image.Data, nullptr);
        // The same cuts closed by an end-of-image marker must load, which shows that the refusal
        // above comes from the trailing marker and not from the missing data.
        const Bytes ended = samples::jpegCut(jpeg, kept, {0xFF, 0xD9});
        ASSERT_EQ(loadJpeg(image, ended), 0);
        expectSamePixels(image, samples::decodeJpeg(ended), false);
    }
}

TEST(JpegDecode, HostileHeadersAreRefusedQuickly)
{
    const Bytes progressive = samples::encodeJpeg(samples::gradient(16, 16, 3), 90, true);
    // At three bytes a pixel the declared size would need 65535 * 65535 * 3, about 12.9 billion
    // bytes, against a file made from 16 x 16 pixels.
    const Bytes huge = samples::withJpegSize(progressive, 65535, 65535);
    // An empty buffer is refused with -1 as well, so without this check the next one could pass
    // for the wrong reason.
    ASSERT_FALSE(huge.empty());
    EXPECT_EQ(child_cost::codeWithinCpu(
                  [&] {
                      TIppiImage image(timRGB8u);
                      return loadJpeg(image, huge);
                  },
                  2),
              -1);
    TIppiImage image(timRGB8u);
    // The helper above hands back only the code, so the reason is read from a second, direct call.
    EXPECT_EQ(why(loadJpeg(image, huge)), std::make_pair(-1, Status::kTooLargeForItsBytes));

    // Thousands of repeated scans: the last scan of a progressive file, copied.
    const Bytes scans = samples::withJpegScans(progressive, 2000);
    ASSERT_FALSE(scans.empty());
    // The size in this header is harmless; here the cost lies in the number of scans, each of
    // which means another pass over the coefficients. It must be refused for the same reason as
    // the huge size.
    EXPECT_EQ(why(loadJpeg(image, scans)), std::make_pair(-1, Status::kTooLargeForItsBytes));
    EXPECT_EQ(image.Data, nullptr);
}

TEST(PngDecode, ColourTypesIntoEveryLayout)
{
    for (int channels : {1, 3, 4})
        for (bool interlaced : {false, true}) {
            // Interlacing works on 8 x 8 tiles, and 11 x 7 fills none of them evenly, so the
            // passes have rows and columns of uneven length.
            const Pixels ref = samples::gradient(11, 7, channels);
            const Bytes png = samples::encodePng(ref, interlaced);
            SCOPED_TRACE(std::to_string(channels) + (interlaced ? " interlaced" : ""));
            TIppiImage rgb(timRGB8u), rgba(timRGBA8u), grey(timGray8u);
            ASSERT_EQ(loadPng(rgb, png), 0);
            ASSERT_EQ(loadPng(rgba, png), 0);
            ASSERT_EQ(loadPng(grey, png), 0);
            expectSamePixels(rgb, ref, false);
            // Only a four-channel source brings alpha of its own; grey and RGB sources must come
            // out opaque.
            expectSamePixels(rgba, ref, channels == 4);
            const uint8_t* r = ref.at(5, 3);
            // A grey source must pass through unchanged, while colour is weighted by kitGrey. One
            // pixel in the middle stands for the grey layout.
            const uint8_t expectedGrey = channels == 1 ? r[0] : kitGrey(r[0], r[1], r[2]);
            EXPECT_EQ(*pixel(grey, 5, 3), expectedGrey);
        }
}

TEST(PngDecode, BitDepthsOtherThanEight)
{
    struct Case {
        int type, depth, channels;
    } cases[] = {
        {PNG_COLOR_TYPE_GRAY, 1, 1},  {PNG_COLOR_TYPE_GRAY, 2, 1}, {PNG_COLOR_TYPE_GRAY, 4, 1},
        {PNG_COLOR_TYPE_GRAY, 16, 1}, {PNG_COLOR_TYPE_RGB, 16, 3}, {PNG_COLOR_TYPE_RGBA, 16, 4},
    };
    for (const Case& c : cases)
        for (bool interlaced : {false, true}) {
            // The largest sample is 1, 3, 15 or 65535 for depths 1, 2, 4 and 16. A width of 13
            // leaves unused bits at the end of the rows below eight bits: at depth 1 a row is 13
            // bits in 2 bytes.
            const int width = 13, height = 5, maxValue = (1 << c.depth) - 1;
            std::vector<uint16_t> values(size_t(width) * height * c.channels);
            // A multiplicative hash scatters the samples over 0 to maxValue without a random
            // generator, so each run tests the same picture. At depth 4, sample 1 is 20737779 % 16
            // = 3.
            for (size_t i = 0; i < values.size(); ++i) values[i] = uint16_t((i * 2654435761u >> 7) % (maxValue + 1));
            const Bytes png = samples::encodePng(width, height, c.type, c.depth, interlaced, values);
            SCOPED_TRACE(std::to_string(c.depth) + " bits, " + std::to_string(c.channels) + " channels");
            TIppiImage image(timRGBA8u);
            ASSERT_EQ(loadPng(image, png), 0);
            ASSERT_EQ(image.Width, width);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const uint16_t* v = &values[(size_t(y) * width + x) * c.channels];
                    // Sixteen-bit samples keep their high byte without rounding, so 0x12FF becomes
                    // 0x12. Smaller depths are stretched to the full range: 2 at depth 2 gives 2 *
                    // 255 / 3 = 170, and 5 at depth 4 gives 85.
                    auto eight = [&](uint16_t s) { return c.depth == 16 ? s >> 8 : s * 255 / maxValue; };
                    const uint8_t* p = pixel(image, x, y);
                    for (int ch = 0; ch < 3; ++ch) {
                        ASSERT_EQ(p[ch], eight(v[c.channels == 1 ? 0 : ch]));
                    }
                    ASSERT_EQ(p[3], c.channels == 4 ? eight(v[3]) : 255);
                }
        }
}

// Nothing after the last row is read: not the rest of the image data, not a damaged
// chunk after it (the file form is read in pieces, the memory form at once).
TEST(PngDecode, NothingAfterTheLastRowMatters)
{
    const Pixels ref = samples::gradient(7, 5, 3);
    Bytes damaged = samples::encodePng(ref);
    // An IEND chunk is 12 bytes: length, type and CRC of four bytes each, with no data.
    damaged.resize(damaged.size() - 12);                                                 // IEND
    // It is shaped like a chunk, with a length of 4, four type bytes that are not letters, four
    // data bytes and a CRC that is zero. A decoder reading on past the pixels would stumble over
    // it.
    const Bytes garbage = {0, 0, 0, 4, 1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0};  // no chunk type
    damaged.insert(damaged.end(), garbage.begin(), garbage.end());
    const std::string path = scratch("damaged-end.png");
    samples::writeFile(path, damaged);
    for (TIppiImageMode mode : {timRGB8u, timRGBA8u}) {
        TIppiImage image(mode);
        ASSERT_EQ(loadPng(image, damaged), 0);
        expectSamePixels(image, ref, false);
        TIppiImage fromFile(mode);
        ASSERT_EQ(fromFile.LoadFromPngFile(const_cast<char*>(path.c_str())), 0);
        expectSamePixels(fromFile, ref, false);
    }
}

TEST(PngDecode, RefusalsLeaveTheCallersDataAlone)
{
    TIppiImage image(timRGB8u);
    // Sixteen samples of value 1 are the palette indices of the 4 x 4 picture.
    const Bytes palette = samples::encodePng(4, 4, PNG_COLOR_TYPE_PALETTE, 8, false, std::vector<uint16_t>(16, 1));
    EXPECT_EQ(why(loadPng(image, palette)), std::make_pair(-7, Status::kUnsupportedLayout));
    EXPECT_EQ(image.Data, nullptr);
    const Bytes greyAlpha =
        samples::encodePng(2, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, std::vector<uint16_t>(8, 9));
    EXPECT_EQ(why(loadPng(image, greyAlpha)), std::make_pair(-7, Status::kUnsupportedLayout));

    const Bytes png = samples::encodePng(samples::gradient(40, 40, 3));
    // Seven bytes are one short of the PNG signature, so the input is truncated; the eight bytes
    // tested next are enough to judge and are corrupt.
    EXPECT_EQ(why(loadPng(image, Bytes(png.begin(), png.begin() + 7))), std::make_pair(-1, Status::kTruncated));
    EXPECT_EQ(why(loadPng(image, Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0})), std::make_pair(-1, Status::kCorrupt));
    // Cut before the image data.
    EXPECT_EQ(why(loadPng(image, Bytes(png.begin(), png.begin() + 40))), std::make_pair(-5, Status::kTruncated));
    // The last 40 bytes are the 12 of IEND and 28 before it. The header still reads, but the image
    // data runs out, hence -6 where the cut before the data gave -5.
    Bytes inside(png.begin(), png.end() - 40);
    const Bytes copy = inside;
    // The loader is called directly here, because loadPng would pass a copy and the comparison
    // below could not see a write into the caller's buffer.
    EXPECT_EQ(why(image.LoadFromPngBuffer(inside.data(), unsigned(inside.size()))),
              std::make_pair(-6, Status::kTruncated));
    EXPECT_EQ(inside, copy);
    EXPECT_EQ(image.Width, 0);
}

// A valid PNG whose header declares another size (its CRC recomputed).
Bytes withDeclaredSize(Bytes png, uint32_t width, uint32_t height)
{
    // Width is at offset 16 and height at 20, after the 8-byte signature and the chunk's length
    // and type. Both are big-endian: 60000 is stored as 00 00 EA 60.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = uint8_t(width >> (24 - 8 * i));
        png[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    // The CRC covers the type and the 13 header bytes, 17 in all from offset 12, and is stored
    // right after them at 29. With a stale CRC the file would be refused as damaged before its
    // size mattered.
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

TEST(PngDecode, HostileSizesAreRefusedBeforeAllocating)
{
    const Bytes small = samples::encodePng(samples::gradient(2, 2, 4));
    TIppiImage image(timRGBA8u);
    // The pixel counts pass different integer limits: 60000 squared is 3.6 billion, over a signed
    // 32-bit int, and 100000 squared is 10 billion, over an unsigned one too.
    for (uint32_t side : {60000u, 100000u, 2000000u}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(why(loadPng(image, withDeclaredSize(small, side, side))),
                  std::make_pair(-5, Status::kTooLargeForItsBytes));
        EXPECT_EQ(child_cost::codeWithinCpu([&] { return loadPng(image, withDeclaredSize(small, side, side)); }, 2),
                  -5);
    }
}

TEST(CodecWrite, PngAlwaysRgbaAndJpegAtTheContextsQuality)
{
    TIppiImage grey(timGray8u);
    ASSERT_TRUE(grey.AllocNew(5, 4));
    // The whole buffer is written, including any row padding; values past 255 wrap round.
    for (int i = 0; i < grey.DataSize; ++i) grey.Data[i] = uint8_t(i * 7);
    const std::string path = scratch("grey.png");
    ASSERT_EQ(grey.SaveToPngFile(const_cast<char*>(path.c_str())), 0);
    Bytes file = samples::readFile(path);
    ASSERT_GT(file.size(), 26u);
    // The colour type is byte 25: the header data starts at 16 and holds width, height and one
    // byte of depth before it. The size check above keeps this index in range.
    EXPECT_EQ(file[25], PNG_COLOR_TYPE_RGBA);
    TIppiImage back(timRGBA8u);
    ASSERT_EQ(loadPng(back, file), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint8_t* p = pixel(back, x, y);
            EXPECT_EQ(p[0], *pixel(grey, x, y));
            EXPECT_EQ(p[1], p[0]);
            EXPECT_EQ(p[2], p[0]);
            EXPECT_EQ(p[3], 255);
        }

    const std::string a = scratch("a.jpg"), b = scratch("b.jpg");
    ASSERT_EQ(grey.SaveToJpegFile(const_cast<char*>(a.c_str()), 4242), 0);  // no such context: 90
    // Passing the quality explicitly gives the reference file. Equal bytes prove that the
    // picture's own save call used the same quality.
    ASSERT_EQ(SaveJpegFile(grey, b.c_str(), 90), 0);
    EXPECT_EQ(samples::readFile(a), samples::readFile(b));
    set_JpegQuality(40);
    ASSERT_EQ(grey.SaveToJpegFile(const_cast<char*>(a.c_str()), 0), 0);
    // The setting outlives the save, so 90 is set again before anything else can be saved at 40.
    set_JpegQuality(90);
    ASSERT_EQ(SaveJpegFile(grey, b.c_str(), 40), 0);
    EXPECT_EQ(samples::readFile(a), samples::readFile(b));
}

TEST(CodecWrite, FailuresAreReported)
{
    TIppiImage empty(timRGB8u);
    const std::string png = scratch("empty.png"), jpg = scratch("empty.jpg");
    EXPECT_EQ(why(empty.SaveToPngFile(const_cast<char*>(png.c_str()))),
              std::make_pair(-5, Status::kUnsupportedLayout));
    EXPECT_EQ(why(empty.SaveToJpegFile(const_cast<char*>(jpg.c_str()), 0)),
              std::make_pair(-1, Status::kUnsupportedLayout));
    // The picture is still empty, so kIo here instead of kUnsupportedLayout shows that the file is
    // opened before the picture is examined.
    std::string noDir = scratch("missing/dir.png");
    EXPECT_EQ(why(empty.SaveToPngFile(const_cast<char*>(noDir.c_str()))), std::make_pair(-1, Status::kIo));

    struct stat st;
    // On Linux /dev/full opens normally and fails each write for lack of space, which tests errors
    // that come after a successful open. Elsewhere the rest of the test is skipped.
    if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
    TIppiImage small(timRGB8u);
    ASSERT_TRUE(small.AllocNew(8, 8));
    char full[] = "/dev/full";
    // For PNG only a non-zero code is required, and the status carries the reason; for JPEG both
    // are fixed.
    EXPECT_NE(small.SaveToPngFile(full), 0);
    EXPECT_EQ(LastCodecStatus(), Status::kIo);
    EXPECT_EQ(why(small.SaveToJpegFile(full, 0)), std::make_pair(-1, Status::kIo));
}

TEST(CodecFiles, FileFormsOpenTheirFiles)
{
    const samples::Pixels ref = samples::gradient(9, 6, 3);
    std::string jpg = scratch("file.jpg"), png = scratch("file.png"), other = scratch("other.bin");
    std::string missing = scratch("missing.png");
    samples::writeFile(jpg, samples::encodeJpeg(ref));
    samples::writeFile(png, samples::encodePng(ref));
    // Ten bytes are more than a PNG signature needs, so the refusal is about the content and not
    // about a short file.
    samples::writeFile(other, Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0});
    TIppiImage image(timRGB8u);
    EXPECT_EQ(image.LoadFromJpegFile(&jpg[0]), 0);
    EXPECT_EQ(image.Width, 9);
    // The same object loads a second file over the first one's pixels, so a load must replace an
    // earlier picture.
    EXPECT_EQ(image.LoadFromPngFile(&png[0]), 0);
    expectSamePixels(image, ref, false);
    EXPECT_EQ(why(image.LoadFromPngFile(&missing[0])), std::make_pair(-1, Status::kIo));
    EXPECT_EQ(why(image.LoadFromJpegFile(&missing[0])), std::make_pair(-1, Status::kIo));
    // The file form answers a wrong signature with -2, whereas the memory form answers it with -1;
    // callers may tell the two apart, so both values are fixed by tests.
    EXPECT_EQ(why(image.LoadFromPngFile(&other[0])), std::make_pair(-2, Status::kCorrupt));  // no PNG signature
    EXPECT_EQ(why(image.LoadFromJpegFile(&other[0])), std::make_pair(-1, Status::kCorrupt));
}

}  // namespace

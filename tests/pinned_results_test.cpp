// Pins the exact results of the feature locator, the eye finder, face extraction and the
// colour-matched overlay with hashes, so that speed work cannot move a single point or
// pixel unnoticed. The genetic search is chaotic: any change in the last bit of a score
// changes its points, so these hashes catch what tolerance tests would not.
//
// The hashes depend on the committed network weights and eye table. After new tables
// land, print the new expected rows and paste them over the tables below:
//
//     PORTRIM_PRINT_PINS=1 build/tests/pinned_results_test
//
// The faces from ../shared/data are skipped when that folder is absent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "portrim.h"
#include "test_support.h"

namespace {

uint64_t fnv(const void* data, size_t bytes, uint64_t h = 1469598103934665603ull)
{
    const unsigned char* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        h ^= b[i];
        h *= 1099511628211ull;
    }
    return h;
}

bool printing()
{
    const char* v = std::getenv("PORTRIM_PRINT_PINS");
    return v && *v && *v != '0';
}

// The picture's pixels and size, top row first, as the caller sees them.
uint64_t pictureHash(unsigned int image, uint64_t h = fnv(nullptr, 0))
{
    int bytes = 0;
    if (VZRK_GetImageBufferSize(image, &bytes, VZRK_IMAGEMODE(2)) != 0) return 0;
    std::vector<unsigned char> pixels(size_t(bytes) + 1);
    if (VZRK_SaveImageToBuffer(image, pixels.data(), VZRK_IMAGEMODE(2)) != 0) return 0;
    int size[2] = {};
    VZRK_GetImageWidth(image, &size[0]);
    VZRK_GetImageHeight(image, &size[1]);
    h = fnv(size, sizeof size, h);
    return fnv(pixels.data(), size_t(bytes), h);
}

// Results of one face: the 40 points with their confidences, the two eyes, and the
// extracted face picture with its points.
struct FaceHashes {
    uint64_t features = 0, eyes = 0, extraction = 0;
};

FaceHashes hashFace(unsigned int image, TFacePosition face)
{
    FaceHashes out;
    TPoint points[40] = {};
    float confidences[40] = {};
    const int r = VZRK_DetectFacialFeaturesInRegionEx(image, &face, &points, &confidences);
    out.features = fnv(&r, sizeof r, fnv(confidences, sizeof confidences, fnv(points, sizeof points)));
    TPoint eyes[40] = {};
    const int re = VZRK_DetectEyesInRegion(image, &face, &eyes);
    out.eyes = fnv(&re, sizeof re, fnv(eyes, 2 * sizeof(TPoint)));
    unsigned int faceImage = 0;
    TPoint facePoints[40] = {};
    const int rx = VZRK_ExtractFaceImage(image, &points, 180, 180, &faceImage, &facePoints);
    out.extraction = fnv(&rx, sizeof rx, fnv(facePoints, sizeof facePoints));
    if (rx == 0) {
        out.extraction = pictureHash(faceImage, out.extraction);
        VZRK_FreeImage(faceImage);
    }
    return out;
}

struct FacePin {
    const char* name;
    uint64_t features, eyes, extraction;
};

void checkFace(const FacePin& pin, unsigned int image, const TFacePosition& face)
{
    const FaceHashes got = hashFace(image, face);
    if (printing())
        std::printf("    {\"%s\", 0x%016llxull, 0x%016llxull, 0x%016llxull},\n", pin.name,
                    (unsigned long long)got.features, (unsigned long long)got.eyes,
                    (unsigned long long)got.extraction);
    EXPECT_EQ(got.features, pin.features) << pin.name << ": feature points or confidences";
    EXPECT_EQ(got.eyes, pin.eyes) << pin.name << ": eyes";
    EXPECT_EQ(got.extraction, pin.extraction) << pin.name << ": extracted face";
}

class PinnedResults : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(VZRK_Initialize(nullptr), 0); }
    void TearDown() override { VZRK_Finalize(); }

    unsigned int Load(const std::string& path)
    {
        unsigned int image = 0;
        std::string name = path;
        EXPECT_EQ(VZRK_LoadImageFromFile(&image, &name[0]), 0) << path;
        return image;
    }
};

// The committed photo, at the detected face and at positions that make the pipeline
// scale, turn and clip: a tilted face, a small one, and one overhanging the picture.
const FacePin kAstronautPins[] = {
    {"detected", 0x853be500e4712f41ull, 0x47b27a15f1cf48acull, 0xbfe28cbd2713af0eull},
    {"tilted", 0x91a3cd9c23b29af0ull, 0xf19f5afb3aef316dull, 0x68afd2db6c8d159dull},
    {"small", 0xc7cad4f304ba3abcull, 0x28f2dee6c56a9711ull, 0x1d14299e11ef8ed4ull},
    {"overhanging", 0xc6482f5edf22e2f5ull, 0x03f5209cb80f4bc8ull, 0x2b21c63c85c005cdull},
};

TEST_F(PinnedResults, AstronautFaces)
{
    const unsigned int image = Load(test_support::fixture("astronaut.png"));
    TFacePosition detected{};
    ASSERT_EQ(VZRK_DetectFace(image, &detected), 0);
    const TFacePosition faces[] = {
        detected,
        {detected.CenterX + 3, detected.CenterY - 2, detected.Width, 17.0},
        {detected.CenterX, detected.CenterY, detected.Width * 2 / 3, -6.0},
        {20, 30, detected.Width, 0.0},
    };
    if (printing()) std::printf("const FacePin kAstronautPins[] = {\n");
    for (size_t i = 0; i < std::size(faces); ++i) checkFace(kAstronautPins[i], image, faces[i]);
    if (printing()) std::printf("};\n");
    VZRK_FreeImage(image);
}

// HELEN photos spread over the set, each through the library's own detection; the face
// position is part of the name so that a changed detection shows as such.
const char* const kHelenPhotos[] = {
    "100032540_1.jpg", "1220825867_1.jpg", "1427742925_1.jpg", "169598954_1.jpg",  "205848147_1.jpg",
    "212515672_1.jpg", "2201151487_1.jpg", "227943776_1.jpg",  "3036476835_1.jpg", "3262777136_1.jpg",
};

const FacePin kHelenPins[] = {
    {"338,289,252,-3.000000", 0x150e5b212cd68e43ull, 0x14f6e2ffa1ec604full, 0xb13b16c981ece7b3ull},
    {"344,184,280,1.500000", 0x00bb5f64d59226fdull, 0xe290a9456f28b9e7ull, 0x887fe14d3a387545ull},
    {"331,380,510,10.500000", 0xc88335fd3a285084ull, 0x9d8cd44345dfc171ull, 0x70f323ebedfdd3e6ull},
    {"388,215,473,-3.000000", 0xab5ad733f88610ffull, 0x89db0b9958bdd15aull, 0x5e402f5f76d33c08ull},
    {"481,257,605,6.000000", 0xec71b42471c38964ull, 0x0a8016815cf49f87ull, 0xdc873118f8855b29ull},
    {"306,148,336,12.000000", 0x5229d8f9270476f0ull, 0xc735c58b0b534712ull, 0x6bc210635b5a9031ull},
    {"221,352,339,-6.000000", 0xd98a0fafffe79792ull, 0x07512c96c2856006ull, 0x79985ca7f3da0a82ull},
    {"325,292,300,-1.500000", 0x6fc09a266bc87729ull, 0xa3cbb2330f91325bull, 0x3079a79125d5566dull},
    {"365,303,425,-1.500000", 0xbd10f35bec4655b1ull, 0x3bd8274f50f9d447ull, 0x584a3747a4657617ull},
    {"232,256,280,-10.500000", 0x09c46273c3b11e06ull, 0xcf34042e25b101cdull, 0x8c3cd2562ed81f02ull},
};

TEST_F(PinnedResults, SharedDataFaces)
{
    REQUIRE_SHARED_DATA(data);
    static_assert(std::size(kHelenPhotos) == std::size(kHelenPins), "one pin per photo");
    if (printing()) std::printf("const FacePin kHelenPins[] = {\n");
    for (size_t i = 0; i < std::size(kHelenPhotos); ++i) {
        const unsigned int image = Load(data + "/faces/helen/images/" + kHelenPhotos[i]);
        TFacePosition face{};
        ASSERT_EQ(VZRK_DetectFace(image, &face), 0) << kHelenPhotos[i];
        const std::string name = std::to_string(face.CenterX) + "," + std::to_string(face.CenterY) + "," +
                                 std::to_string(face.Width) + "," + std::to_string(face.Angle);
        FacePin pin = kHelenPins[i];
        if (printing()) pin.name = name.c_str();
        EXPECT_EQ(name, kHelenPins[i].name) << kHelenPhotos[i] << ": detection";
        checkFace(pin, image, face);
        VZRK_FreeImage(image);
    }
    if (printing()) std::printf("};\n");
}

// A 32-bit picture from a pixel function, through the buffer import.
template <typename Pixel>
unsigned int makeRgba(int width, int height, Pixel pixel)
{
    std::vector<unsigned char> buffer(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixel(x, y, &buffer[(size_t(y) * size_t(width) + size_t(x)) * 4]);
    unsigned int image = 0;
    EXPECT_EQ(VZRK_LoadImageFromBuffer(&image, buffer.data(), width, height, 4 * width, VZRK_IMAGEMODE(2)), 0);
    return image;
}

// A fixed pseudo-random byte per call, the same on every platform.
struct Noise {
    uint32_t state;
    unsigned char operator()()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<unsigned char>(state >> 24);
    }
};

struct OverlayPin {
    const char* name;
    uint64_t result;
};

// The covered region's means are blurred with zeros beyond the picture's edge, and wide
// kernels are cut short by low pictures, so the cases put overlays inside, across the
// edge and on pictures lower than the kernel.
const OverlayPin kOverlayPins[] = {
    {"face inside", 0x6853a9a5667146abull},
    {"face across the corner", 0xe1bf38e61c4a8b69ull},
    {"noise 420 x 525", 0xd137b46914f6461aull},
    {"wide and low", 0xe1207f0a2558ee22ull},
    {"tiny", 0x32c848c8f2b5df6eull},
};

TEST_F(PinnedResults, ColourMatchedOverlay)
{
    const unsigned int photo = Load(test_support::fixture("astronaut.png"));
    int photoBytes = 0;
    ASSERT_EQ(VZRK_GetImageBufferSize(photo, &photoBytes, VZRK_IMAGEMODE(2)), 0);
    std::vector<unsigned char> photoPixels(static_cast<size_t>(photoBytes));
    ASSERT_EQ(VZRK_SaveImageToBuffer(photo, photoPixels.data(), VZRK_IMAGEMODE(2)), 0);
    int photoWidth = 0;
    VZRK_GetImageWidth(photo, &photoWidth);
    const int photoHeight = photoBytes / (4 * photoWidth);
    const unsigned int picture = makeRgba(photoWidth, photoHeight, [&](int x, int y, unsigned char* p) {
        for (int c = 0; c < 4; ++c) p[c] = photoPixels[(size_t(y) * size_t(photoWidth) + size_t(x)) * 4 + size_t(c)];
    });
    // The face cut out with a soft elliptic mask: opaque inside, 0 outside, a ramp between.
    const unsigned int face = makeRgba(160, 200, [&](int x, int y, unsigned char* p) {
        for (int c = 0; c < 3; ++c)
            p[c] = photoPixels[(size_t(y + 10) * size_t(photoWidth) + size_t(x + 145)) * 4 + size_t(c)];
        const double dx = (x - 79.5) / 80.0;
        const double dy = (y - 99.5) / 100.0;
        const double edge = 1.0 - (dx * dx + dy * dy);
        p[3] = static_cast<unsigned char>(edge <= 0 ? 0 : (edge >= 0.4 ? 255 : edge / 0.4 * 255.0));
    });
    Noise noise{7};
    const auto noisy = [&](int, int, unsigned char* p) {
        for (int c = 0; c < 3; ++c) p[c] = noise();
        p[3] = static_cast<unsigned char>(noise() % 120);
    };
    const unsigned int noiseOverlay = makeRgba(420, 525, noisy);
    const unsigned int noisePicture = makeRgba(840, 1050, noisy);
    const unsigned int wide = makeRgba(400, 40, noisy);
    const unsigned int tiny = makeRgba(12, 12, noisy);
    struct Case {
        unsigned int overlay;
        int x, y;
        unsigned int picture;
    };
    const Case cases[] = {
        {face, 300, 260, picture},       {face, -40, -30, picture}, {noiseOverlay, 200, 250, noisePicture},
        {wide, 100, 1000, noisePicture}, {tiny, 5, 7, picture},
    };
    static_assert(std::size(cases) == std::size(kOverlayPins), "one pin per case");
    unsigned int result = 0;
    ASSERT_EQ(VZRK_CreateEmptyImage(&result), 0);
    if (printing()) std::printf("const OverlayPin kOverlayPins[] = {\n");
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ASSERT_EQ(VZRK_PutImageAdjustColors(c.overlay, c.x, c.y, c.picture, result), 0) << kOverlayPins[i].name;
        const uint64_t got = pictureHash(result);
        if (printing()) std::printf("    {\"%s\", 0x%016llxull},\n", kOverlayPins[i].name, (unsigned long long)got);
        EXPECT_EQ(got, kOverlayPins[i].result) << kOverlayPins[i].name;
    }
    if (printing()) std::printf("};\n");
    for (unsigned int image : {photo, picture, face, noiseOverlay, noisePicture, wide, tiny, result})
        VZRK_FreeImage(image);
}

}  // namespace

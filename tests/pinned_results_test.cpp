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
    {"detected", 0x8dfa0bdf54b51fecull, 0xcb90652a7a50bbb3ull, 0xdc155863af6ee3f7ull},
    {"tilted", 0x1c6e3073b87928aaull, 0x5b14cab15063cc01ull, 0xb182080bb96f313dull},
    {"small", 0x19a51d72aa856fa7ull, 0x6d236f38c777df60ull, 0x4302c169f75afe3dull},
    {"overhanging", 0x5a1c6e26fb4ddbe2ull, 0x3c148c887b4f98c6ull, 0x95033206a4cc8f4bull},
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
    {"338,289,252,-3.000000", 0x61db141af4487d48ull, 0x7da2859d63fb214dull, 0x74b16c7222482313ull},
    {"344,184,280,1.500000", 0xa7aac4b0392b29caull, 0x626b6c44b9d47276ull, 0xe7709da1b84938d4ull},
    {"331,380,510,10.500000", 0xe2e1a520cf7cfd22ull, 0xd0e0db2902d78562ull, 0x9c2e44520c6761ebull},
    {"388,215,473,-3.000000", 0x6178e1dcd60b125cull, 0x89db0b9958bdd15aull, 0xee6152610631d085ull},
    {"481,257,605,6.000000", 0xeeda444b7d5a0ca5ull, 0x7b61fce996427d59ull, 0x6dd2f09b4c1767baull},
    {"306,148,336,12.000000", 0xba972c23fadcd21full, 0x250ebaca1f4e4d85ull, 0x70ab75f25525bad2ull},
    {"221,352,339,-6.000000", 0x61345b047b01ab83ull, 0x405b144181f6ffa5ull, 0x363727cffac39647ull},
    {"325,292,300,-1.500000", 0xbb34ab842faa7f21ull, 0xdf56678c63808986ull, 0x124aa0880009608bull},
    {"365,303,425,-1.500000", 0xd7606e354f8fdab8ull, 0x3bd8274f50f9d447ull, 0xa3dfc9c0d5fc34dfull},
    {"232,256,280,-10.500000", 0x6faf939fce516dc4ull, 0xcf34042e25b101cdull, 0xebdbd85de9fd2f64ull},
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

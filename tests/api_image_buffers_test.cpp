// Raw pixel buffers in and out of handles, and the picture's own memory.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "codec_samples.h"
#include "initialised_library.h"
#include "portrim.h"

namespace {

using samples::Bytes;

// Sends raw pixels through the library and back: a buffer goes in with a width, height, row step
// and layout and becomes a handle, and the picture comes out either as a tightly packed copy or as
// a pointer to the stored rows. Callers' buffers run top row first while the stored rows run
// bottom first, and the tests pin both orders. The fixture's helper makes the packed copy, asking
// for the size first and then filling a buffer of that size. The last test uses no fixture,
// because it needs the library not initialised.
class ImageBuffers : public InitialisedLibrary {
protected:
    // Takes the layout as a plain int so that tests can pass numbers outside the named layouts,
    // such as the 5 in ExportLayouts.
    static Bytes exported(unsigned int handle, int layout)
    {
        int size = -1;
        EXPECT_EQ(VZRK_GetImageBufferSize(handle, &size, VZRK_IMAGEMODE(layout)), 0);
        Bytes out(size_t(size) + 8, 0xEE);  // guard bytes show any overrun
        EXPECT_EQ(VZRK_SaveImageToBuffer(handle, out.data(), VZRK_IMAGEMODE(layout)), 0);
        for (size_t i = size_t(size); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
        out.resize(size_t(size));
        return out;
    }
};

TEST_F(ImageBuffers, ExportLayouts)
{
    // Rows of 5 pixels take 15 bytes, not a multiple of 4, so any padding of the stored rows that
    // slipped into an export would shift the rows after it.
    const samples::Pixels rgb = samples::gradient(5, 3, 3);
    unsigned int h = 0;
    ASSERT_EQ(VZRK_LoadImageFromBuffer(&h, const_cast<uint8_t*>(rgb.data.data()), 5, 3, 15, VZRK_IMAGEMODE_RGB), 0);
    EXPECT_EQ(exported(h, 1), rgb.data);
    EXPECT_EQ(exported(h, 5), rgb.data);  // any other layout is 24-bit
    const Bytes four = exported(h, 2);
    const Bytes grey = exported(h, 0);
    for (int i = 0; i < 15; ++i) {
        const uint8_t* p = &rgb.data[size_t(i) * 3];
        EXPECT_EQ(Bytes(four.begin() + 4 * i, four.begin() + 4 * i + 3), Bytes(p, p + 3));
        EXPECT_EQ(four[size_t(4 * i + 3)], 255);
        // The weights add up to 1. Rounding to a whole byte moves the value by at most 0.5, and
        // the last 0.01 is room for arithmetic error.
        const double expected = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        EXPECT_NEAR(grey[size_t(i)], expected, 0.51);
    }

    const samples::Pixels rgba = samples::gradient(4, 2, 4);
    ASSERT_EQ(VZRK_LoadImageFromBuffer(&h, const_cast<uint8_t*>(rgba.data.data()), 4, 2, 16, VZRK_IMAGEMODE_RGBA),
              0);
    EXPECT_EQ(exported(h, 2), rgba.data);
    // Alpha must be dropped, not blended in: output pixel i takes bytes 4i to 4i + 2 of the input
    // unchanged.
    const Bytes three = exported(h, 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Bytes(three.begin() + 3 * i, three.begin() + 3 * i + 3),
                  Bytes(rgba.data.begin() + 4 * i, rgba.data.begin() + 4 * i + 3));
}

TEST_F(ImageBuffers, ImportLayoutsStepsAndOrientation)
{
    // Grey with a padded step: the padding is ignored, the picture is RGB with R = G = B.
    const Bytes grey = {1, 2, 3, 99, 4, 5, 6, 99};
    unsigned int h = 0;
    ASSERT_EQ(VZRK_LoadImageFromBuffer(&h, const_cast<uint8_t*>(grey.data()), 3, 2, 4, VZRK_IMAGEMODE_GRAY), 0);
    unsigned char* data = nullptr;
    int width = 0, height = 0, step = 0;
    VZRK_IMAGEMODE layout = VZRK_IMAGEMODE_GRAY;
    ASSERT_EQ(VZRK_GetImageData(h, &data, &width, &height, &step, &layout), 0);
    EXPECT_EQ(layout, VZRK_IMAGEMODE_RGB);
    EXPECT_EQ(width, 3);
    // A stored row holds 3 pixels of 3 bytes, 9 in all, and may be padded beyond that, so the next
    // lines move by step and not by 9.
    EXPECT_GE(step, 9);
    EXPECT_EQ(Bytes(data + step, data + step + 9), (Bytes{1, 1, 1, 2, 2, 2, 3, 3, 3}));  // top row stored last
    EXPECT_EQ(Bytes(data, data + 3), (Bytes{4, 4, 4}));
    EXPECT_EQ(exported(h, 0), (Bytes{1, 2, 3, 4, 5, 6}));

    // Zero area is accepted whatever the row step, since no row is read.
    struct Empty {
        int width, height, step;
    } empties[] = {{0, 5, 4}, {0, 0, 0}, {0, 3, 0}, {7, 0, 0}};
    // The last entry would need 21 bytes a row in 24-bit, yet its step of 0 passes because the
    // height is 0.
    for (const Empty& e : empties) {
        SCOPED_TRACE(testing::Message() << e.width << "x" << e.height << " step " << e.step);
        uint8_t* buffer = const_cast<uint8_t*>(grey.data());
        ASSERT_EQ(VZRK_LoadImageFromBuffer(&h, buffer, e.width, e.height, e.step, VZRK_IMAGEMODE_RGB), 0);
        EXPECT_EQ(exported(h, 1).size(), 0u);
        ASSERT_EQ(VZRK_AssignImageFromBuffer(h, buffer, e.width, e.height, e.step, VZRK_IMAGEMODE_RGBA), 0);
        EXPECT_EQ(VZRK_GetImageWidth(h, &width), 0);
        EXPECT_EQ(VZRK_GetImageHeight(h, &height), 0);
        EXPECT_EQ(width * height, 0);
    }
}

TEST_F(ImageBuffers, BadGeometriesAreRefused)
{
    Bytes buffer(64, 1);
    unsigned int h = 0, existing = 0;
    ASSERT_EQ(VZRK_CreateEmptyImage(&existing), 0);
    // The short steps miss by one byte: 4 pixels need 12 bytes in 24-bit, 16 in 32-bit and 4 in
    // grey, against 11, 15 and 3. Layout 7 is measured as 24-bit, so its 11 is short too.
    struct Case {
        int width, height, step, layout;
    } cases[] = {{-1, 2, 12, 1}, {2, -1, 12, 1}, {4, 2, 0, 1}, {4, 2, -12, 1},
                 {4, 2, 11, 1},  {4, 2, 15, 2},  {4, 2, 3, 0}, {4, 2, 11, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " step " << c.step);
        EXPECT_EQ(VZRK_LoadImageFromBuffer(&h, buffer.data(), c.width, c.height, c.step, VZRK_IMAGEMODE(c.layout)),
                  PORTRIM_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(
            VZRK_AssignImageFromBuffer(existing, buffer.data(), c.width, c.height, c.step, VZRK_IMAGEMODE(c.layout)),
            PORTRIM_ERR_INVALID_ARGUMENT);
    }
    EXPECT_EQ(VZRK_LoadImageFromBuffer(nullptr, buffer.data(), 1, 1, 3, VZRK_IMAGEMODE_RGB),
              PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_LoadImageFromBuffer(&h, nullptr, 1, 1, 3, VZRK_IMAGEMODE_RGB), PORTRIM_ERR_INVALID_ARGUMENT);
    // One handle has been made here and the loads above are refused, so existing + 1 names no
    // picture.
    EXPECT_EQ(VZRK_AssignImageFromBuffer(existing + 1, buffer.data(), 1, 1, 3, VZRK_IMAGEMODE_RGB),
              PORTRIM_ERR_INVALID_ARGUMENT);
    int size = 0;
    EXPECT_EQ(VZRK_GetImageBufferSize(existing + 1, &size, VZRK_IMAGEMODE_RGB), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_GetImageBufferSize(existing, nullptr, VZRK_IMAGEMODE_RGB), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_SaveImageToBuffer(existing, nullptr, VZRK_IMAGEMODE_RGB), PORTRIM_ERR_INVALID_ARGUMENT);
    unsigned char* data;
    int w, hgt, step;
    VZRK_IMAGEMODE layout;
    EXPECT_EQ(VZRK_GetImageData(existing, &data, &w, &hgt, nullptr, &layout), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_GetImageData(existing + 1, &data, &w, &hgt, &step, &layout), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_GetImageWidth(existing, nullptr), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_GetImageHeight(existing + 1, &w), PORTRIM_ERR_INVALID_ARGUMENT);
}

TEST_F(ImageBuffers, AssignFromTheHandlesOwnPixels)
{
    const samples::Pixels rgb = samples::gradient(6, 4, 3);
    unsigned int h = 0;
    ASSERT_EQ(VZRK_LoadImageFromBuffer(&h, const_cast<uint8_t*>(rgb.data.data()), 6, 4, 18, VZRK_IMAGEMODE_RGB), 0);
    unsigned char* data = nullptr;
    int width = 0, height = 0, step = 0;
    VZRK_IMAGEMODE layout;
    // data points into the very picture that the next call replaces, so the old rows must be read
    // before their memory is given up.
    ASSERT_EQ(VZRK_GetImageData(h, &data, &width, &height, &step, &layout), 0);
    // The stored rows run bottom first, so assigning them back turns the picture over.
    ASSERT_EQ(VZRK_AssignImageFromBuffer(h, data, width, height, step, layout), 0);
    const Bytes flipped = exported(h, 1);
    // With 4 rows, exported row 0 must equal input row 3, and row 1 input row 2.
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(Bytes(flipped.begin() + 18 * y, flipped.begin() + 18 * y + 18),
                  Bytes(rgb.data.begin() + 18 * (3 - y), rgb.data.begin() + 18 * (3 - y) + 18));
}

TEST(ImageBuffersLifecycle, EveryCallAnswersNotInitialised)
{
    unsigned int h = 0;
    unsigned char byte = 0, *data = nullptr;
    int v = 0;
    VZRK_IMAGEMODE layout;
    EXPECT_EQ(VZRK_LoadImageFromBuffer(&h, &byte, 1, 1, 3, VZRK_IMAGEMODE_RGB), PORTRIM_ERR_NOT_INITIALISED);
    // Handle 0 was never made, yet the answer is not the one for a bad argument: the
    // initialisation check comes first.
    EXPECT_EQ(VZRK_AssignImageFromBuffer(0, &byte, 1, 1, 3, VZRK_IMAGEMODE_RGB), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_SaveImageToBuffer(0, &byte, VZRK_IMAGEMODE_RGB), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_GetImageBufferSize(0, &v, VZRK_IMAGEMODE_RGB), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_GetImageData(0, &data, &v, &v, &v, &layout), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_GetImageWidth(0, &v), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_GetImageHeight(0, &v), PORTRIM_ERR_NOT_INITIALISED);
}

}  // namespace

// Exported image functions seen from inside: grey copies follow the picture, and sizes
// that int cannot carry are refused before anything is written.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "api/image_table.h"
#include "initialised_library.h"
#include "portrim.h"

namespace {

class ImageHandles : public InitialisedLibrary {
protected:
    static ippiImgStruct* entry(unsigned int handle)
    {
        ImageLookup lookup;
        return lookup.Entry(handle);
    }
};

TEST_F(ImageHandles, EveryReplacementDropsTheGreyCopy)
{
    std::vector<unsigned char> pixels(8 * 6 * 3, 100);
    unsigned int source = 0, dest = 0;
    ASSERT_EQ(VZRK_LoadImageFromBuffer(&source, pixels.data(), 8, 6, 24, VZRK_IMAGEMODE_RGB), 0);
    ASSERT_EQ(VZRK_LoadImageFromBuffer(&dest, pixels.data(), 8, 6, 24, VZRK_IMAGEMODE_RGB), 0);
    const std::function<int()> replacements[] = {
        [&] { return VZRK_AssignImageFromBuffer(dest, pixels.data(), 4, 4, 12, VZRK_IMAGEMODE_RGB); },
        [&] { return VZRK_CopyRect(source, 0, 0, 2, 2, dest); },
        [&] { return VZRK_RotateImage(source, 10.0, dest); },
        [&] { return VZRK_RotateImageCenter(source, 10.0, 1.0, 1.0, dest); },
        [&] { return VZRK_ResizeImage(source, 0.5, dest); },
        [&] { return VZRK_CopyImage(source, dest); },
    };
    for (const auto& replace : replacements) {
        ASSERT_NE(AcquireGrayImage(entry(dest)), nullptr);
        ASSERT_EQ(replace(), 0);
        EXPECT_EQ(entry(dest)->GrayImage, nullptr);
    }
}

TEST_F(ImageHandles, ExportSizesBeyondIntAreRefused)
{
    unsigned int handle = 0;
    ASSERT_EQ(VZRK_CreateEmptyImage(&handle), 0);
    TIppiImage& picture = *entry(handle)->Image;
    // Only the size is looked at before the refusal: no buffer is needed.
    picture.Width = 50000;
    picture.Height = 50000;
    int size = 7;
    EXPECT_EQ(VZRK_GetImageBufferSize(handle, &size, VZRK_IMAGEMODE_GRAY), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_GetImageBufferSize(handle, &size, VZRK_IMAGEMODE_RGB), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(size, 7);
    unsigned char guard[16] = {};
    EXPECT_EQ(VZRK_SaveImageToBuffer(handle, guard, VZRK_IMAGEMODE_RGBA), PORTRIM_ERR_INVALID_ARGUMENT);
    picture.Width = 40000;
    picture.Height = 13422;  // 536,880,000 pixels: fits as grey, not as RGBA
    EXPECT_EQ(VZRK_GetImageBufferSize(handle, &size, VZRK_IMAGEMODE_GRAY), 0);
    EXPECT_EQ(size, 536880000);
    EXPECT_EQ(VZRK_GetImageBufferSize(handle, &size, VZRK_IMAGEMODE_RGBA), PORTRIM_ERR_INVALID_ARGUMENT);
    picture.Clear();
}

}  // namespace

// The picture's BMP load and save: orientation, channel order, layouts, failures.
#include <string>

#include <gtest/gtest.h>

#include "codec_samples.h"
#include "image/TIppiImage.h"
#include "image/bmp.h"
#include "test_support.h"

namespace {

using samples::Bytes;

std::string scratch(const std::string& name)
{
    return test_support::scratchDir() + "image_bmp_test_" + name;
}

const uint8_t* pixel(const TIppiImage& image, int x, int y)
{
    return image.RowFromTop(y) + x * BytesPerPixel(image.Mode);
}

// Writes a BMP of the given pixels (x, y from the top) and loads it into a picture.
int loadBitmap(TIppiImage& image, BMP& bmp)
{
    const std::string path = scratch(test_support::ownFileName(".bmp"));
    if (!bmp.WriteToFile(path.c_str())) return -99;
    return image.LoadFromFile(const_cast<char*>(path.c_str()));
}

TEST(ImageBmpLoad, OrientationAndChannelOrder)
{
    BMP bmp;
    ASSERT_TRUE(bmp.SetSize(2, 1));
    bmp.Pixels[0][0] = {0, 0, 255, 0};  // red
    bmp.Pixels[1][0] = {255, 0, 0, 0};  // blue
    TIppiImage rgb(timRGB8u);
    ASSERT_EQ(loadBitmap(rgb, bmp), 0);
    EXPECT_EQ(Bytes(rgb.Data, rgb.Data + 6), (Bytes{255, 0, 0, 0, 0, 255}));

    BMP column;
    ASSERT_TRUE(column.SetSize(1, 3));
    column.Pixels[0][0] = {0, 0, 0, 0};
    column.Pixels[0][1] = {128, 128, 128, 0};
    column.Pixels[0][2] = {255, 255, 255, 0};
    ASSERT_EQ(loadBitmap(rgb, column), 0);
    EXPECT_EQ(rgb.Data[0], 255);           // stored row 0: the bottom (white) pixel
    EXPECT_EQ(rgb.Data[2 * rgb.Step], 0);  // stored row 2: the top (black) pixel

    TIppiImage grey(timGray8u);
    ASSERT_EQ(loadBitmap(grey, bmp), 0);
    EXPECT_EQ(grey.Data[0], 76);
    EXPECT_EQ(grey.Data[1], 29);
}

TEST(ImageBmpLoad, AlphaIsOpaqueWhateverTheFourthByte)
{
    BMP bmp;
    ASSERT_TRUE(bmp.SetSize(3, 2));
    ASSERT_TRUE(bmp.SetBitDepth(32));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) bmp.Pixels[i][j] = {uint8_t(i), uint8_t(j), 9, 0};
    TIppiImage rgba(timRGBA8u);
    ASSERT_EQ(loadBitmap(rgba, bmp), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t* p = pixel(rgba, x, y);
            EXPECT_EQ(p[0], 9);
            EXPECT_EQ(p[1], y);
            EXPECT_EQ(p[2], x);
            EXPECT_EQ(p[3], 255);
        }
}

TEST(ImageBmpLoad, FailureKeepsThePicture)
{
    TIppiImage image(timRGB8u);
    ASSERT_TRUE(image.AllocNew(4, 2));
    image.Data[0] = 77;
    std::string missing = scratch("missing.bmp"), notBmp = scratch("not.bmp");
    samples::writeFile(notBmp, Bytes{'G', 'I', 'F', '8', '9', 'a'});
    for (const std::string& path : {missing, notBmp}) {
        EXPECT_EQ(image.LoadFromFile(const_cast<char*>(path.c_str())), -1);
        EXPECT_EQ(image.Width, 4);
        EXPECT_EQ(image.Mode, timRGB8u);
        EXPECT_EQ(image.Data[0], 77);
    }
}

TEST(ImageBmpSave, LayoutsAndRoundTrip)
{
    const samples::Pixels ref = samples::gradient(7, 5, 3);
    const std::string in = scratch("ref.bmp"), out = scratch("out.bmp");
    Bytes original = samples::encodeBmp24(ref);
    original[38] = 0x13;  // 2835 pixels per metre, which saving replaces by 3780
    original[39] = 0x0B;
    samples::writeFile(in, original);
    TIppiImage rgb(timRGB8u), rgba(timRGBA8u);
    ASSERT_EQ(rgb.LoadFromFile(const_cast<char*>(in.c_str())), 0);
    ASSERT_EQ(rgba.LoadFromFile(const_cast<char*>(in.c_str())), 0);
    for (int i = 0; i < rgba.Height; ++i)
        for (int x = 0; x < rgba.Width; ++x) rgba.Data[i * rgba.Step + 4 * x + 3] = 0;  // transparent
    for (TIppiImage* image : {&rgb, &rgba}) {
        ASSERT_EQ(image->SaveToFile(const_cast<char*>(out.c_str())), 0);
        const Bytes saved = samples::readFile(out);
        ASSERT_EQ(saved.size(), original.size());
        EXPECT_EQ(Bytes(saved.begin() + 54, saved.end()), Bytes(original.begin() + 54, original.end()));
        EXPECT_EQ(saved[38] | saved[39] << 8, 3780);
    }

    TIppiImage grey(timGray8u);
    ASSERT_TRUE(grey.AllocNew(2, 1));
    grey.Data[0] = 10, grey.Data[1] = 200;
    ASSERT_EQ(grey.SaveToFile(const_cast<char*>(out.c_str())), 0);
    const Bytes greyFile = samples::readFile(out);
    EXPECT_EQ(Bytes(greyFile.begin() + 54, greyFile.begin() + 60), (Bytes{10, 10, 10, 200, 200, 200}));

    TIppiImage floats(timRGB32f);
    ASSERT_TRUE(floats.AllocNew(2, 1));
    floats.FData[0] = 100.0f;
    ASSERT_EQ(floats.SaveToFile(const_cast<char*>(out.c_str())), 0);
    const Bytes floatFile = samples::readFile(out);
    EXPECT_EQ(Bytes(floatFile.begin() + 54, floatFile.begin() + 60), Bytes(6, 0));
}

TEST(ImageBmpSave, EmptyPictureWritesOneWhitePixel)
{
    TIppiImage empty(timRGB8u);
    const std::string out = scratch("empty.bmp");
    ASSERT_EQ(empty.SaveToFile(const_cast<char*>(out.c_str())), 0);
    const Bytes saved = samples::readFile(out);
    ASSERT_EQ(saved.size(), 58u);
    EXPECT_EQ(Bytes(saved.begin() + 54, saved.end()), (Bytes{255, 255, 255, 0}));
    std::string noDir = scratch("missing/x.bmp");
    EXPECT_EQ(empty.SaveToFile(const_cast<char*>(noDir.c_str())), -1);
}

}  // namespace

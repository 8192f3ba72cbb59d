// The picture's BMP load and save: orientation, channel order, layouts, failures.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "codec_samples.h"
#include "image/TIppiImage.h"
#include "image/formats/bmp.h"
#include "image/formats/codecs.h"
#include "image/pixel_buffers.h"
#include "test_support.h"

namespace {

using samples::Bytes;

// The prefix keeps these files apart from those of other tests in the scratch directory.
std::string scratch(const std::string& name)
{
    return test_support::scratchDir() + "image_bmp_test_" + name;
}

// Goes through RowFromTop because Data holds the bottom row first. The pointer is into the
// picture's own buffer, so it must not be used after the picture is loaded or allocated again.
const uint8_t* pixel(const TIppiImage& image, int x, int y)
{
    return image.RowFromTop(y) + x * BytesPerPixel(image.Mode);
}

// Writes a BMP of the given pixels (x, y from the top) and loads it into a picture.
int loadBitmap(TIppiImage& image, BMP& bmp)
{
    const std::string path = scratch(test_support::ownFileName(".bmp"));
    // -99 differs from the 0 and -1 that the tests expect of a load, so a bitmap that could not be
    // written is not taken for a failed load.
    if (!bmp.WriteToFile(path.c_str())) return -99;
    return image.LoadFromFile(const_cast<char*>(path.c_str()));
}

TEST(ImageBmpLoad, OrientationAndChannelOrder)
{
    BMP bmp;
    ASSERT_TRUE(bmp.SetSize(2, 1));
    // The members of a pixel go blue, green, red, alpha, and Pixels is indexed by column first,
    // then by row from the top.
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
    // The picture still holds the 2 x 1 image of the load before; this one has to replace it with
    // 1 x 3.
    ASSERT_EQ(loadBitmap(rgb, column), 0);
    EXPECT_EQ(rgb.Data[0], 255);           // stored row 0: the bottom (white) pixel
    EXPECT_EQ(rgb.Data[2 * rgb.Step], 0);  // stored row 2: the top (black) pixel

    TIppiImage grey(timGray8u);
    ASSERT_EQ(loadBitmap(grey, bmp), 0);
    // Grey is a weighted sum of the channels: 0.299 x 255 gives 76 for red, 0.114 x 255 gives 29
    // for blue.
    EXPECT_EQ(grey.Data[0], 76);
    EXPECT_EQ(grey.Data[1], 29);
}

TEST(ImageBmpLoad, AlphaIsOpaqueWhateverTheFourthByte)
{
    BMP bmp;
    ASSERT_TRUE(bmp.SetSize(3, 2));
    // At 32 bits the file has a fourth byte for each pixel, and here it is 0.
    ASSERT_TRUE(bmp.SetBitDepth(32));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) bmp.Pixels[i][j] = {uint8_t(i), uint8_t(j), 9, 0};
    TIppiImage rgba(timRGBA8u);
    ASSERT_EQ(loadBitmap(rgba, bmp), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t* p = pixel(rgba, x, y);
            // The stored pixel is blue x, green y, red 9; the picture gives red first, so the 9
            // comes first and x third.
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
    // A marker: if a failing load touched the pixels, the 77 would be gone.
    image.Data[0] = 77;
    std::string missing = scratch("missing.bmp"), notBmp = scratch("not.bmp");
    // Six bytes with the wrong signature, and too few for a BMP header.
    samples::writeFile(notBmp, Bytes{'G', 'I', 'F', '8', '9', 'a'});
    const std::pair<std::string, CodecStatus> files[] = {{missing, CodecStatus::kIo},
                                                         {notBmp, CodecStatus::kCorrupt}};
    for (const auto& [path, why] : files) {
        EXPECT_EQ(image.LoadFromFile(const_cast<char*>(path.c_str())), -1);
        // Asked straight after the load, since it tells of the last codec call. Both files return
        // -1, and only this status separates a missing file from a broken one.
        EXPECT_EQ(LastCodecStatus(), why) << path;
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
    // The alpha is cleared so that the comparison below shows it has no effect: the colours must
    // be saved as they are, not blended or dropped.
    for (int i = 0; i < rgba.Height; ++i)
        for (int x = 0; x < rgba.Width; ++x) rgba.Data[i * rgba.Step + 4 * x + 3] = 0;  // transparent
    for (TIppiImage* image : {&rgb, &rgba}) {
        ASSERT_EQ(image->SaveToFile(const_cast<char*>(out.c_str())), 0);
        const Bytes saved = samples::readFile(out);
        ASSERT_EQ(saved.size(), original.size());
        // The pixels start at byte 54, after headers of 14 and 40 bytes. A row of seven pixels is
        // 21 bytes padded to 24, and the padding is compared too.
        EXPECT_EQ(Bytes(saved.begin() + 54, saved.end()), Bytes(original.begin() + 54, original.end()));
        // The low byte comes first: 0xC4 and 0x0E make 3780.
        EXPECT_EQ(saved[38] | saved[39] << 8, 3780);
    }

    TIppiImage grey(timGray8u);
    ASSERT_TRUE(grey.AllocNew(2, 1));
    grey.Data[0] = 10, grey.Data[1] = 200;
    ASSERT_EQ(grey.SaveToFile(const_cast<char*>(out.c_str())), 0);
    const Bytes greyFile = samples::readFile(out);
    // One grey value becomes three equal bytes in the file.
    EXPECT_EQ(Bytes(greyFile.begin() + 54, greyFile.begin() + 60), (Bytes{10, 10, 10, 200, 200, 200}));

    TIppiImage floats(timRGB32f);
    ASSERT_TRUE(floats.AllocNew(2, 1));
    floats.FData[0] = 100.0f;
    ASSERT_EQ(floats.SaveToFile(const_cast<char*>(out.c_str())), 0);
    const Bytes floatFile = samples::readFile(out);
    // A float picture saves as black, even with 100 in its first value. The round brackets matter:
    // they make six zeros, where braces would make the two bytes 6 and 0.
    EXPECT_EQ(Bytes(floatFile.begin() + 54, floatFile.begin() + 60), Bytes(6, 0));
}

TEST(ImageBmpSave, EmptyPictureWritesOneWhitePixel)
{
    TIppiImage empty(timRGB8u);
    const std::string out = scratch("empty.bmp");
    ASSERT_EQ(empty.SaveToFile(const_cast<char*>(out.c_str())), 0);
    const Bytes saved = samples::readFile(out);
    // 54 bytes of headers and one pixel of three bytes, padded to four.
    ASSERT_EQ(saved.size(), 58u);
    EXPECT_EQ(Bytes(saved.begin() + 54, saved.end()), (Bytes{255, 255, 255, 0}));
    // The slash makes this a file in a directory that does not exist, so opening it for writing
    // fails.
    std::string noDir = scratch("missing/x.bmp");
    EXPECT_EQ(empty.SaveToFile(const_cast<char*>(noDir.c_str())), -1);
    EXPECT_EQ(LastCodecStatus(), CodecStatus::kIo);
}

// The bitmap's block is reused as its last picture left it: saving must write every
// pixel, its fourth byte 0, in every layout.
TEST(ImageBmpSave, ReusedBlockIsWrittenWhole)
{
    const int w = 700, h = 400;  // a block large enough to be kept for reuse
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        TIppiImage image{TIppiImageMode(mode)};
        ASSERT_TRUE(image.AllocNew(w, h));
        for (int y = 0; y < h; ++y)
            for (int k = 0; k < w * BytesPerPixel(image.Mode); ++k)
                image.Data[y * image.Step + k] = uint8_t(y * 7 + k);
        // This must come after the picture is allocated and before the dirty bitmap is made, so
        // that the bitmap's block is the only one kept.
        ReleaseCachedPixelBuffers();
        {
            // Leaving this scope hands the block back, filled with 1, 2, 3, 4. A pixel or fourth
            // byte that saving skipped would show those values.
            BMP dirty;
            ASSERT_TRUE(dirty.SetSize(w, h));
            for (int i = 0; i < w; ++i) std::fill(dirty.Pixels[i], dirty.Pixels[i] + h, RGBApixel{1, 2, 3, 4});
        }
        BMP saved;
        image.SaveToBitmap(saved);
        // Without this check the test could pass on fresh memory and prove nothing.
        ASSERT_EQ(CachedPixelBuffers(), 0u);  // the dirty block was taken
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                const uint8_t* p = pixel(image, x, y);
                const RGBApixel& q = saved.Pixels[x][y];
                // A grey picture has one byte for each pixel, which must come back in all three
                // channels.
                const uint8_t red = p[0], green = mode == 0 ? p[0] : p[1], blue = mode == 0 ? p[0] : p[2];
                ASSERT_TRUE(q.Red == red && q.Green == green && q.Blue == blue && q.Alpha == 0) << x << ", " << y;
            }
    }
}

// A load takes a kept buffer without clearing it: every pixel must still be written and
// the row padding, which callers are lent, must be zero, as in a fresh buffer.
TEST(ImageBmpLoad, ReusedBufferGivesWhatAFreshOneGives)
{
    const int w = 1001, h = 1100;  // buffers large enough to be kept in every layout
    BMP bmp;
    ASSERT_TRUE(bmp.SetSize(w, h));
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < h; ++j) bmp.Pixels[i][j] = {uint8_t(i), uint8_t(j), uint8_t(i + 3 * j), 0};
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        // With nothing kept, the next picture must get a fresh buffer. That picture then stays
        // alive through the pass, so its buffer cannot be the one reused.
        ReleaseCachedPixelBuffers();
        TIppiImage fresh{TIppiImageMode(mode)};
        fresh.LoadFromBitmap(bmp);
        ASSERT_EQ(fresh.Width, w);
        {
            TIppiImage dirty{TIppiImageMode(mode)};
            ASSERT_TRUE(dirty.AllocNew(w, h));
            // DataSize covers the whole buffer, so the row padding is dirtied as well as the
            // pixels.
            std::memset(dirty.Data, 0xA5, size_t(dirty.DataSize));
        }
        ASSERT_EQ(CachedPixelBuffers(), 1u);
        TIppiImage reused{TIppiImageMode(mode)};
        reused.LoadFromBitmap(bmp);
        ASSERT_EQ(CachedPixelBuffers(), 0u);  // the dirty buffer was taken
        ASSERT_EQ(reused.DataSize, fresh.DataSize);
        // Compares whole buffers, padding included: a padding byte left at 0xA5 would fail here.
        EXPECT_EQ(std::memcmp(reused.Data, fresh.Data, size_t(fresh.DataSize)), 0);
    }
}

// FNV-1a over every row's pixel bytes (not the row padding), and over BMP columns.
uint64_t hashOf(const TIppiImage& image)
{
    // The values pinned below depend on this start value, on the multiplier and on taking the
    // exclusive or before the multiplication; a change to one of them makes all the pins void.
    uint64_t h = 1469598103934665603ull;
    const int rowBytes = image.Width * BytesPerPixel(image.Mode);
    // Rows are taken from the top, so the hash does not depend on the order in which they are
    // stored.
    for (int y = 0; y < image.Height; ++y)
        for (int k = 0; k < rowBytes; ++k) h = (h ^ image.RowFromTop(y)[k]) * 1099511628211ull;
    return h;
}

uint64_t hashOf(const BMP& bmp)
{
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < bmp.Width; ++i) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(bmp.Pixels[i]);
        // Each pixel counts with all four bytes, the alpha too, and the pixels of a column must
        // lie one after the other in memory.
        for (size_t k = 0; k < 4 * size_t(bmp.Height); ++k) h = (h ^ bytes[k]) * 1099511628211ull;
    }
    return h;
}

// Pins the column conversions' pixels, in every layout and for sizes around their
// bands and tiles: one column, one row, part of one and several each way.
TEST(ImageBmpConversion, PixelsOfEveryLayoutAndShape)
{
    struct Case {
        int width, height;
        uint64_t load[3], save[3];  // by mode: grey, RGB, RGBA
    };
    // In each case the last two save values are equal: RGB and RGBA pictures give the same bitmap,
    // because saving drops the alpha. Their load values differ, as the alpha byte is hashed there.
    const Case cases[] = {
        {1,
         1,
         {4953206237606787550ull, 9636443507060505558ull, 12943454640820307627ull},
         {7547057597580417788ull, 6719193450045793074ull, 6719193450045793074ull}},
        {1,
         77,
         {17425863258428493334ull, 16793269386096390273ull, 17603561188961147288ull},
         {7843010879344961324ull, 13484591836027260985ull, 13484591836027260985ull}},
        {130,
         1,
         {16593558189068701707ull, 16266325408510665493ull, 4856332892787010983ull},
         {6696281087497763847ull, 13043173130437376859ull, 13043173130437376859ull}},
        {37,
         5,
         {1798557389270009065ull, 7790792509162432993ull, 12969277013746827864ull},
         {4058105187001698881ull, 10005914157220140693ull, 10005914157220140693ull}},
        {301,
         203,
         {3285566995667999000ull, 3982814878906364084ull, 6690970411036668083ull},
         {2563689647305732416ull, 8545845998440954182ull, 8545845998440954182ull}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        BMP bmp;
        ASSERT_TRUE(bmp.SetSize(c.width, c.height));
        // The sequence starts anew for each case, so cases can be added or moved without changing
        // the pixels of the others.
        uint32_t state = 12345;
        for (int i = 0; i < c.width; ++i)
            for (int j = 0; j < c.height; ++j) {
                state = state * 1664525u + 1013904223u;
                // Copies all four bytes at once, so the alpha is random too and must not reach the
                // results. Which byte becomes which channel follows the machine's byte order.
                std::memcpy(&bmp.Pixels[i][j], &state, 4);
            }
        for (int mode = 0; mode < 3; ++mode) {
            TIppiImage image{TIppiImageMode(mode)};
            image.LoadFromBitmap(bmp);
            ASSERT_EQ(image.Width, c.width);
            EXPECT_EQ(hashOf(image), c.load[mode]) << "load, mode " << mode;
            BMP back;
            // Saves the picture just loaded, so an error in the load usually breaks both hashes;
            // look at the load first.
            image.SaveToBitmap(back);
            ASSERT_EQ(back.Width, c.width);
            EXPECT_EQ(hashOf(back), c.save[mode]) << "save, mode " << mode;
        }
    }
}

}  // namespace

// BMP files: byte-exact layouts, every depth, the refusals and hostile headers.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "child_cost.h"
#include "codec_samples.h"
#include "image/formats/bmp.h"
#include "image/formats/codecs.h"
#include "image/pixel_buffers.h"
#include "test_support.h"

void PrintTo(CodecStatus status, std::ostream* out)
{
    *out << "status " << int(status);
}

namespace {

using samples::Bytes;
using Status = CodecStatus;

std::string scratch(const std::string& name)
{
    return test_support::scratchDir() + "bmp_test_" + name;
}

uint32_t le32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}

// A 54-byte header; callers append the table and the rows.
Bytes header(int width, int height, int depth, uint32_t compression = 0, uint32_t offBits = 54, int ppm = 2835)
{
    Bytes b(54, 0);
    b[0] = 'B', b[1] = 'M';
    put32(b, 10, offBits);
    put32(b, 14, 40);
    put32(b, 18, uint32_t(width));
    put32(b, 22, uint32_t(height));
    put16(b, 26, 1);
    put16(b, 28, uint16_t(depth));
    put32(b, 30, compression);
    put32(b, 38, uint32_t(ppm));
    put32(b, 42, uint32_t(ppm));
    return b;
}

bool readBytes(BMP& bmp, const Bytes& bytes)
{
    const std::string path = scratch(test_support::ownFileName(".bmp"));
    samples::writeFile(path, bytes);
    return bmp.ReadFromFile(path.c_str());
}

bool white(const RGBApixel& p)
{
    return p.Red == 255 && p.Green == 255 && p.Blue == 255 && p.Alpha == 0;
}

TEST(BmpWrite, HeaderSizesOfEveryDepth)
{
    struct Case {
        int width, height, depth;
        uint32_t offBits, fileSize;
    } cases[] = {
        {1, 1, 24, 54, 58},  {3, 2, 24, 54, 78}, {3, 2, 16, 66, 82}, {3, 2, 8, 1078, 1086},
        {3, 2, 4, 118, 126}, {3, 2, 1, 62, 70},  {3, 2, 32, 54, 78},
    };
    for (const Case& c : cases) {
        BMP bmp;
        ASSERT_TRUE(bmp.SetSize(c.width, c.height));
        ASSERT_TRUE(bmp.SetBitDepth(c.depth));
        const std::string path = scratch("sizes.bmp");
        ASSERT_TRUE(bmp.WriteToFile(path.c_str()));
        const Bytes b = samples::readFile(path);
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(b.size(), c.fileSize);
        EXPECT_EQ(le32(b, 2), c.fileSize);
        EXPECT_EQ(le32(b, 10), c.offBits);
        EXPECT_EQ(le32(b, 34), c.fileSize - c.offBits);
        EXPECT_EQ(le32(b, 38), 3780u);
        EXPECT_EQ(le32(b, 30), c.depth == 16 ? 3u : 0u);
    }
}

TEST(BmpWrite, RowsRunBottomFirstWithZeroFill)
{
    BMP bmp;
    ASSERT_TRUE(bmp.SetSize(3, 2));
    bmp.Pixels[0][1] = {1, 2, 3, 0};  // bottom-left
    bmp.Pixels[2][0] = {7, 8, 9, 0};  // top-right
    const std::string path = scratch("rows.bmp");
    ASSERT_TRUE(bmp.WriteToFile(path.c_str()));
    const Bytes b = samples::readFile(path);
    ASSERT_EQ(b.size(), 78u);
    EXPECT_EQ(Bytes(b.begin() + 54, b.begin() + 57), (Bytes{1, 2, 3}));  // first file row is the bottom row
    EXPECT_EQ(Bytes(b.begin() + 63, b.begin() + 66), (Bytes{0, 0, 0}));  // its fill
    EXPECT_EQ(Bytes(b.begin() + 72, b.begin() + 75), (Bytes{7, 8, 9}));  // top row, third pixel
}

TEST(BmpWrite, SixteenBitsUseFiveSixFiveMasks)
{
    BMP bmp;
    ASSERT_TRUE(bmp.SetSize(3, 2));
    ASSERT_TRUE(bmp.SetBitDepth(16));
    bmp.Pixels[0][1] = {0, 0, 255, 0};
    const std::string path = scratch("565.bmp");
    ASSERT_TRUE(bmp.WriteToFile(path.c_str()));
    const Bytes b = samples::readFile(path);
    EXPECT_EQ(le32(b, 54), 0xF800u);
    EXPECT_EQ(le32(b, 58), 0x07E0u);
    EXPECT_EQ(le32(b, 62), 0x001Fu);
    EXPECT_EQ(b[66] | b[67] << 8, 0xF800);

    BMP back;
    ASSERT_TRUE(back.ReadFromFile(path.c_str()));
    EXPECT_EQ(back.Pixels[0][1].Red, 248);
    EXPECT_EQ(back.Pixels[0][1].Green, 0);
    EXPECT_EQ(back.Pixels[0][1].Blue, 0);
}

TEST(BmpWrite, ErrorsAfterTheHeaderAreReported)
{
    struct stat st;
    if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
    BMP bmp;
    ASSERT_TRUE(bmp.SetSize(64, 64));
    EXPECT_FALSE(bmp.WriteToFile("/dev/full"));
}

TEST(BmpRead, EveryDepthRoundTrips)
{
    for (int depth : {1, 4, 8, 16, 24, 32}) {
        BMP bmp;
        ASSERT_TRUE(bmp.SetSize(5, 3));
        ASSERT_TRUE(bmp.SetBitDepth(depth));
        // Colours every depth holds exactly: table colours, multiples of 8.
        const RGBApixel black{0, 0, 0, 0}, whiteColour{255, 255, 255, 0};
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 3; ++j) bmp.Pixels[i][j] = (i + j) % 2 ? black : whiteColour;
        const std::string path = scratch("depth.bmp");
        ASSERT_TRUE(bmp.WriteToFile(path.c_str()));
        BMP back;
        ASSERT_TRUE(back.ReadFromFile(path.c_str()));
        SCOPED_TRACE(depth);
        EXPECT_EQ(back.TellBitDepth(), depth);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 3; ++j) {
                const int expected = (i + j) % 2 ? 0 : depth == 16 ? 248 : 255;
                EXPECT_EQ(back.Pixels[i][j].Red, expected);
                EXPECT_EQ(back.Pixels[i][j].Blue, expected);
            }
    }
}

TEST(BmpRead, ColourTableFollowsOffBits)
{
    // 8 bits with 16 table entries: the rest are white and the rows start at 118.
    Bytes b = header(2, 1, 8, 0, 118);
    for (int i = 0; i < 16; ++i) b.insert(b.end(), {uint8_t(i), 0, 0, 0});
    b.insert(b.end(), {3, 200, 0, 0});
    bool ok = false;
    BMP bmp;
    ok = readBytes(bmp, b);
    ASSERT_TRUE(ok);
    EXPECT_EQ(bmp.Pixels[0][0].Blue, 3);
    EXPECT_TRUE(white(bmp.Pixels[1][0]));
    EXPECT_TRUE(white(bmp.GetColor(16)));

    // No table at all: every pixel reads white.
    Bytes bare = header(2, 1, 8, 0, 54);
    bare.insert(bare.end(), {3, 9, 0, 0});
    BMP plain;
    ok = readBytes(plain, bare);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(white(plain.Pixels[0][0]));

    // Four bits with two entries: entries 2 to 15 white.
    Bytes four = header(2, 1, 4, 0, 62);
    four.insert(four.end(), {10, 20, 30, 0, 40, 50, 60, 0, 0x12, 0, 0, 0});
    BMP nibbles;
    ok = readBytes(nibbles, four);
    ASSERT_TRUE(ok);
    EXPECT_EQ(nibbles.Pixels[0][0].Blue, 40);
    EXPECT_TRUE(white(nibbles.Pixels[1][0]));
}

TEST(BmpRead, ColourTableFollowsTheHeaderTheFileHas)
{
    // ImageMagick writes 108- and 124-byte info headers: the table starts at 14 + biSize.
    Bytes table;
    for (int i = 0; i < 256; ++i) table.insert(table.end(), {uint8_t(i), uint8_t(255 - i), 7, 0});
    for (uint32_t infoSize : {40u, 108u, 124u}) {
        SCOPED_TRACE(infoSize);
        BMP bmp;
        ASSERT_TRUE(readBytes(bmp, samples::encodeBmp(2, 1, 8, 0, table, {5, 200, 0, 0}, infoSize)));
        EXPECT_EQ(bmp.Pixels[0][0].Blue, 5);
        EXPECT_EQ(bmp.Pixels[0][0].Green, 250);
        EXPECT_EQ(bmp.Pixels[1][0].Blue, 200);
        EXPECT_EQ(bmp.Pixels[1][0].Red, 7);

        // bfOffBits still bounds the table: two entries, the rest white.
        BMP shortTable;
        const Bytes two(table.begin(), table.begin() + 8);
        ASSERT_TRUE(readBytes(shortTable, samples::encodeBmp(2, 1, 8, 0, two, {1, 5, 0, 0}, infoSize)));
        EXPECT_EQ(shortTable.Pixels[0][0].Green, 254);
        EXPECT_TRUE(white(shortTable.Pixels[1][0]));
    }
}

TEST(BmpRead, PixelsFarBeyondTheFileAreRefused)
{
    // 1000 x 1000 at 24 bits declares 3 MB of rows. Cut after its bottom row the file
    // still loads, the missing rows white; its header alone declares more than 1000
    // times its size and is refused before the picture is allocated.
    Bytes rows(3000, 0);
    rows[0] = 9;
    BMP cut;
    ASSERT_TRUE(readBytes(cut, samples::encodeBmp(1000, 1000, 24, 0, {}, rows)));
    EXPECT_EQ(cut.Pixels[0][999].Blue, 9);
    EXPECT_TRUE(white(cut.Pixels[0][0]));
    BMP bare;
    EXPECT_FALSE(readBytes(bare, samples::encodeBmp(1000, 1000, 24, 0, {}, {})));
    EXPECT_EQ(LastCodecStatus(), Status::kTooLargeForItsBytes);
    EXPECT_EQ(bare.TellWidth(), 1);
}

TEST(BmpRead, RefusedFilesLeaveOnePixelAtDepthOne)
{
    struct Case {
        const char* what;
        Bytes bytes;
        CodecStatus why;
    } cases[] = {
        {"run-length 8-bit", header(2, 2, 8, 1, 1078), Status::kUnsupportedLayout},
        {"bit fields at 32 bits", header(2, 2, 32, 3), Status::kUnsupportedLayout},
        {"stored top row first", header(2, -2, 24), Status::kUnsupportedLayout},
        {"zero width", header(0, 2, 24), Status::kCorrupt},
        {"depth 2", header(2, 2, 2), Status::kUnsupportedLayout},
        {"compression 4", header(2, 2, 24, 4), Status::kUnsupportedLayout},
        {"40000 x 40000 in 54 bytes", header(40000, 40000, 24), Status::kTooLargeForItsBytes},
        {"sides whose byte count overflows 64 bits", header(0x7fffffff, 0x7fffffff, 24),
         Status::kTooLargeForItsBytes},
        {"24 million x 25184 (found by fuzzing)", header(0x01713100, 0x6260, 24), Status::kTooLargeForItsBytes},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(child_cost::codeWithinCpu(
                      [&] {
                          BMP bmp;
                          return int(readBytes(bmp, c.bytes));
                      },
                      2),
                  0);
        BMP bmp;
        EXPECT_FALSE(readBytes(bmp, c.bytes));
        EXPECT_EQ(LastCodecStatus(), c.why);
        EXPECT_EQ(bmp.TellWidth(), 1);
        EXPECT_EQ(bmp.TellHeight(), 1);
        EXPECT_EQ(bmp.TellBitDepth(), 1);
        EXPECT_EQ(bmp.XPelsPerMeter, 2835);
    }
}

TEST(BmpRead, NotABmpKeepsTheObject)
{
    BMP bmp;
    ASSERT_TRUE(bmp.SetSize(4, 3));
    const std::string path = scratch("not.bmp");
    samples::writeFile(path, Bytes{'P', 'K', 3, 4, 0, 0, 0, 0});
    EXPECT_FALSE(bmp.ReadFromFile(path.c_str()));
    EXPECT_EQ(LastCodecStatus(), Status::kCorrupt);
    EXPECT_EQ(bmp.TellWidth(), 4);
    EXPECT_EQ(bmp.TellBitDepth(), 24);

    samples::writeFile(path, Bytes{});
    EXPECT_FALSE(bmp.ReadFromFile(path.c_str()));
    EXPECT_EQ(LastCodecStatus(), Status::kTruncated);
    EXPECT_EQ(bmp.TellWidth(), 1);
    EXPECT_EQ(bmp.TellBitDepth(), 1);
    EXPECT_FALSE(bmp.ReadFromFile(scratch("missing.bmp").c_str()));
    EXPECT_EQ(LastCodecStatus(), Status::kIo);
}

TEST(BmpRead, ShortFilesLeaveWhitePixels)
{
    // 24 bits cut after the first (bottom) row.
    Bytes b = header(2, 3, 24);
    b.insert(b.end(), {1, 2, 3, 4, 5, 6, 0, 0});
    bool ok = false;
    BMP bmp;
    ok = readBytes(bmp, b);
    ASSERT_TRUE(ok);
    EXPECT_EQ(bmp.Pixels[1][2].Red, 6);
    EXPECT_TRUE(white(bmp.Pixels[0][0]));
    EXPECT_TRUE(white(bmp.Pixels[0][1]));

    // 16 bits: the word past the end leaves its pixel white.
    Bytes words = header(2, 1, 16);
    words.insert(words.end(), {0x00, 0x7C});
    BMP half;
    ok = readBytes(half, words);
    ASSERT_TRUE(ok);
    EXPECT_EQ(half.Pixels[0][0].Red, 248);
    EXPECT_TRUE(white(half.Pixels[1][0]));

    // An offset far past the end is skipped, not read into memory.
    Bytes far = header(2, 1, 24, 0, 0xF0000000u);
    far.insert(far.end(), {1, 2, 3, 4, 5, 6, 0, 0});
    BMP skipped;
    ok = readBytes(skipped, far);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(white(skipped.Pixels[0][0]));
}

// The file's bytes against a direct layout (rows bottom first; blue, green, red, the
// fourth byte at 32 bits, a table index at 8; zero fill to four bytes) and the pixels
// read back, at sizes on both sides of the reader's and the writer's blocks and strips.
TEST(BmpRoundTrip, BytesAndPixelsAtEveryBlockEdge)
{
    // 44000 x 65: rows so wide that the writer takes fewer of them at a time.
    const int sizes[][2] = {{1, 1},   {3, 2},    {5, 17},  {63, 16}, {64, 64},
                            {65, 65}, {130, 33}, {7, 129}, {257, 3}, {44000, 65}};
    for (int depth : {8, 24, 32})
        for (const auto& size : sizes) {
            const int w = size[0], h = size[1];
            if (depth == 8 && w > 1000) continue;  // the nearest-colour search is slow
            SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(w) + " x " + std::to_string(h));
            BMP bmp;
            ASSERT_TRUE(bmp.SetSize(w, h));
            ASSERT_TRUE(bmp.SetBitDepth(depth));
            uint32_t state = uint32_t(w * 1000 + h);
            for (int i = 0; i < w; ++i)
                for (int j = 0; j < h; ++j) {
                    state = state * 1664525u + 1013904223u;
                    std::memcpy(&bmp.Pixels[i][j], &state, 4);
                    if (depth == 8) bmp.Pixels[i][j] = bmp.GetColor(int(state >> 24));
                }
            const std::string path = scratch(test_support::ownFileName(".bmp"));
            ASSERT_TRUE(bmp.WriteToFile(path.c_str()));

            const size_t bytes = size_t(depth / 8), row = (size_t(w) * bytes + 3) / 4 * 4;
            const size_t offBits = depth == 8 ? 54 + 1024 : 54;
            Bytes want(row * size_t(h), 0);
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < w; ++i) {
                    uint8_t* p = want.data() + size_t(h - 1 - j) * row + size_t(i) * bytes;
                    const RGBApixel& q = bmp.Pixels[i][j];
                    if (depth == 8) {
                        p[0] = bmp.FindClosestColor(bmp.Pixels[i][j]);
                    } else {
                        p[0] = q.Blue, p[1] = q.Green, p[2] = q.Red;
                        if (depth == 32) p[3] = q.Alpha;
                    }
                }
            const Bytes file = samples::readFile(path);
            ASSERT_EQ(file.size(), offBits + want.size());
            ASSERT_EQ(Bytes(file.begin() + long(offBits), file.end()), want);

            BMP back;
            ASSERT_TRUE(back.ReadFromFile(path.c_str()));
            for (int i = 0; i < w; ++i)
                for (int j = 0; j < h; ++j) {
                    const RGBApixel& a = back.Pixels[i][j];
                    RGBApixel b = bmp.Pixels[i][j];
                    if (depth == 24) b.Alpha = 0;
                    ASSERT_TRUE(a.Blue == b.Blue && a.Green == b.Green && a.Red == b.Red && a.Alpha == b.Alpha)
                        << "pixel " << i << ", " << j;
                }
        }
}

// Pixel blocks are reused as their last picture left them: a file cut short must still
// leave every row it does not supply white, whatever the block held.
TEST(BmpRead, ShortFileOverAReusedBlockLeavesWhiteRows)
{
    const int w = 700, h = 400;  // a block large enough to be kept for reuse
    ReleaseCachedPixelBuffers();
    {
        BMP dark;
        ASSERT_TRUE(dark.SetSize(w, h));
        for (int i = 0; i < w; ++i) std::fill(dark.Pixels[i], dark.Pixels[i] + h, RGBApixel{1, 2, 3, 4});
    }
    ASSERT_EQ(CachedPixelBuffers(), 1u);
    const size_t row = 3 * w;
    Bytes rows(20 * row + row / 2, 9);  // twenty rows and half of the next
    BMP cut;
    ASSERT_TRUE(readBytes(cut, samples::encodeBmp(w, h, 24, 0, {}, rows)));
    EXPECT_EQ(CachedPixelBuffers(), 0u);  // the block was reused
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < h; ++j) {
            const RGBApixel& p = cut.Pixels[i][j];
            if (j >= h - 20)
                ASSERT_TRUE(p.Blue == 9 && p.Green == 9 && p.Red == 9 && p.Alpha == 0) << i << ", " << j;
            else
                ASSERT_TRUE(white(p)) << i << ", " << j;
        }
}

TEST(BmpRead, ThirtyTwoBitsKeepTheFourthByte)
{
    Bytes b = header(1, 1, 32);
    b.insert(b.end(), {10, 20, 30, 40});
    bool ok = false;
    BMP bmp;
    ok = readBytes(bmp, b);
    ASSERT_TRUE(ok);
    EXPECT_EQ(bmp.Pixels[0][0].Alpha, 40);
    Bytes b24 = header(1, 1, 24);
    b24.insert(b24.end(), {10, 20, 30, 0});
    BMP plain;
    ok = readBytes(plain, b24);
    EXPECT_EQ(plain.Pixels[0][0].Alpha, 0);
}

TEST(BmpColours, StandardTablesAndNearestColour)
{
    BMP bmp;
    ASSERT_TRUE(bmp.SetBitDepth(4));
    RGBApixel light{200, 200, 200, 0}, dark{64, 64, 64, 0};
    EXPECT_EQ(bmp.FindClosestColor(light), 8);
    EXPECT_EQ(bmp.FindClosestColor(dark), 0);
    EXPECT_EQ(bmp.GetColor(7).Red, 128);
    EXPECT_TRUE(white(bmp.GetColor(15)));
    const int counts[][2] = {{1, 2}, {4, 16}, {8, 256}, {16, 65536}, {24, 16777216}, {32, 16777216}};
    for (const auto& c : counts) {
        ASSERT_TRUE(bmp.SetBitDepth(c[0]));
        EXPECT_EQ(bmp.TellNumberOfColors(), c[1]);
    }
    ASSERT_TRUE(bmp.SetBitDepth(8));
    EXPECT_EQ(bmp.GetColor(9).Red, 166);
    EXPECT_EQ(bmp.GetColor(246).Blue, 240);
    EXPECT_EQ(bmp.GetColor(100).Red, 32 * (100 % 8));
    EXPECT_FALSE(bmp.SetBitDepth(2));
    EXPECT_FALSE(bmp.SetSize(0, 5));
}

}  // namespace

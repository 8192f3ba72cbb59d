// Writes the small seed pictures of the fuzz corpora (run once; its output is committed):
//   c++ -std=c++17 -I../support make_seeds.cpp -ljpeg -lpng -lz -o /tmp/make_seeds && /tmp/make_seeds corpus
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "codec_samples.h"

using samples::Bytes;

namespace {

// The result of mkdir is ignored, so a directory that already exists is no obstacle. It makes one
// level only: the parent of dir must be there first, which is why main creates the root before any
// call.
void put(const std::string& dir, const std::string& name, const Bytes& bytes)
{
    mkdir(dir.c_str(), 0755);
    samples::writeFile(dir + "/" + name, bytes);
}

// Multiplies the index by 7919 and takes it modulo maxValue + 1, so the samples jump about yet are
// the same on each run. With maxValue 3 they go 0, 3, 2, 1, 0 and so on. maxValue may be at most
// 65535, or the cast would cut the samples.
std::vector<uint16_t> ramp(int count, int maxValue)
{
    std::vector<uint16_t> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) v[size_t(i)] = uint16_t((i * 7919) % (maxValue + 1));
    return v;
}

using samples::encodeBmp;

// A 16-bit BMP with a long info header, whose colour masks are part of the header.
Bytes maskedLongHeader(uint32_t infoSize)
{
    // The table argument stays empty, because the masks are laid over the header afterwards.
    Bytes b = encodeBmp(2, 2, 16, 3, {}, {0x00, 0xF8, 0x1F, 0x00, 0xE0, 0x07, 0xFF, 0xFF}, infoSize);
    // Three little-endian words, 0xF800, 0x07E0 and 0x001F: five bits of red, six of green, five
    // of blue. The pixels above are then red, blue, green and white.
    const uint8_t masks[12] = {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
    // Offset 54 is the 14-byte file header plus the first 40 bytes of the info header. infoSize
    // must be at least 52, so that bytes 54 to 65 belong to the header and not to the pixels.
    std::memcpy(&b[54], masks, sizeof masks);
    return b;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string root = argc > 1 ? argv[1] : "corpus";
    mkdir(root.c_str(), 0755);
    const std::string jpeg = root + "/jpeg", png = root + "/png", bmpDir = root + "/bmp",
                      buffers = root + "/buffers";

    put(jpeg, "grey.jpg", samples::encodeJpeg(samples::gradient(8, 8, 1)));
    put(jpeg, "rgb.jpg", samples::encodeJpeg(samples::gradient(16, 16, 3), 50));
    put(jpeg, "progressive.jpg", samples::encodeJpeg(samples::gradient(16, 8, 3), 75, true));
    put(jpeg, "cmyk.jpg", samples::encodeJpeg(samples::gradient(8, 8, 4)));
    put(jpeg, "two.jpg", samples::encodeJpeg(samples::gradient(8, 8, 2)));
    samples::JpegOptions arithmetic;
    arithmetic.arithmetic = true;
    put(jpeg, "arithmetic.jpg", samples::encodeJpeg(samples::gradient(16, 8, 3), arithmetic));
    // The same options object is used again, so this picture is both arithmetic and progressive.
    arithmetic.progressive = true;
    put(jpeg, "arithmetic-progressive.jpg", samples::encodeJpeg(samples::gradient(8, 8, 1), arithmetic));
    put(jpeg, "progressive-grey.jpg", samples::encodeJpeg(samples::gradient(8, 16, 1), 60, true));
    samples::JpegOptions ycck;
    ycck.stored = JCS_YCCK;
    put(jpeg, "ycck.jpg", samples::encodeJpeg(samples::gradient(8, 8, 4), ycck));
    // Scans with almost no data over a declared picture larger than the data.
    put(jpeg, "empty-scans.jpg",
        samples::withJpegSize(
            samples::withJpegScans(samples::encodeJpeg(samples::gradient(16, 16, 1), 90, true), 40), 1024, 1024));

    put(png, "grey.png", samples::encodePng(samples::gradient(7, 5, 1)));
    put(png, "rgb.png", samples::encodePng(samples::gradient(7, 5, 3)));
    put(png, "rgba.png", samples::encodePng(samples::gradient(7, 5, 4)));
    put(png, "interlaced.png", samples::encodePng(samples::gradient(9, 9, 3), true));
    // The largest sample follows from the depth: depth 2 allows 0 to 3, depth 16 allows 0 to
    // 65535. The 35 samples are 7 x 5 pixels of one channel.
    for (int depth : {1, 2, 4, 16})
        put(png, "grey" + std::to_string(depth) + ".png",
            samples::encodePng(7, 5, PNG_COLOR_TYPE_GRAY, depth, false, ramp(35, (1 << depth) - 1)));
    put(png, "rgb16.png", samples::encodePng(3, 3, PNG_COLOR_TYPE_RGB, 16, false, ramp(27, 65535)));
    put(png, "rgba16.png", samples::encodePng(3, 3, PNG_COLOR_TYPE_RGBA, 16, true, ramp(36, 65535)));
    put(png, "palette.png", samples::encodePng(4, 4, PNG_COLOR_TYPE_PALETTE, 8, false, ramp(16, 3)));
    put(png, "huge-text.png", samples::pngWithHugeChunk("tEXt"));
    put(png, "huge-private.png", samples::pngWithHugeChunk("prVt"));
    // Image data that inflates on past the last row: a mutation away from a few seconds
    // of inflating before the decoder stopped at the last row.
    put(png, "trailing-data.png", samples::pngOfZeros(1, 1, 8, 2, false, 1 << 20));

    put(bmpDir, "rgb24.bmp", samples::encodeBmp24(samples::gradient(5, 3, 3)));
    // Two entries of four bytes, black and white, so an index in the pixels below must be 0 or 1.
    Bytes table2 = {0, 0, 0, 0, 255, 255, 255, 0};
    // Nine pixels of one bit take two bytes, the ninth being the top bit of the second, and each
    // row is padded to four bytes.
    put(bmpDir, "mono.bmp", encodeBmp(9, 2, 1, 0, table2, {0xA5, 0x80, 0, 0, 0x5A, 0, 0, 0}));
    put(bmpDir, "nibbles.bmp", encodeBmp(3, 2, 4, 0, table2, {0x10, 0x10, 0, 0, 0x01, 0x00, 0, 0}));
    put(bmpDir, "bytes.bmp", encodeBmp(3, 1, 8, 0, table2, {0, 1, 1, 0}));
    put(bmpDir, "masks16.bmp",
        encodeBmp(2, 2, 16, 3, {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0},
                  {0x00, 0xF8, 0x1F, 0x00, 0xE0, 0x07, 0xFF, 0xFF}));
    put(bmpDir, "plain16.bmp", encodeBmp(1, 1, 16, 0, {}, {0x00, 0x7C, 0, 0}));
    put(bmpDir, "rgba32.bmp", encodeBmp(2, 1, 32, 0, {}, {1, 2, 3, 4, 5, 6, 7, 8}));
    put(bmpDir, "bytes-v4.bmp", encodeBmp(3, 1, 8, 0, table2, {0, 1, 1, 0}, 108));
    put(bmpDir, "mono-v5.bmp", encodeBmp(9, 2, 1, 0, table2, {0xA5, 0x80, 0, 0, 0x5A, 0, 0, 0}, 124));
    put(bmpDir, "rgb24-v5.bmp",
        encodeBmp(2, 2, 24, 0, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}, 124));
    put(bmpDir, "masks16-v4.bmp", maskedLongHeader(108));

    // width, height (int16), layout (int8), row step (int32), 45 bytes of geometry, pixels.
    auto seed = [&](int16_t w, int16_t h, int8_t layout, int32_t step, int32_t x1, int32_t y1, int32_t x2,
                    int32_t y2, double ratio, double angle) {
        // Bytes 42 to 53 are not set below and stay zero. The fields lie unaligned, hence memcpy,
        // and take the byte order of the machine that runs this.
        Bytes b(9 + 45, 0);
        std::memcpy(&b[0], &w, 2);
        std::memcpy(&b[2], &h, 2);
        std::memcpy(&b[4], &layout, 1);
        std::memcpy(&b[5], &step, 4);
        b[9] = 0x15;  // some results into the source itself
        std::memcpy(&b[10], &x1, 4);
        std::memcpy(&b[14], &y1, 4);
        std::memcpy(&b[18], &x2, 4);
        std::memcpy(&b[22], &y2, 4);
        std::memcpy(&b[26], &ratio, 8);
        std::memcpy(&b[34], &angle, 8);
        for (int i = 0; i < h * step; ++i) b.push_back(uint8_t(i * 13));
        return b;
    };
    // The corners lie outside the 4 x 3 picture on both sides, and a step of 12 leaves no padding
    // after four pixels of three bytes.
    put(buffers, "rgb.bin", seed(4, 3, 1, 12, -2, -2, 5, 5, 1.5, 30.0));
    // Both corners are the same point, and each row of five pixels has three bytes of padding.
    put(buffers, "grey.bin", seed(5, 4, 0, 8, 1, 1, 1, 1, 0.5, -45.0));
    // The first x is greater than the second, so the corners come in reverse order.
    put(buffers, "rgba.bin", seed(3, 3, 2, 16, 2, 0, 1, 2, 2.0, 180.0));
    return 0;
}

// Every seed and regression file of the codec fuzz corpora decodes to the pixels it
// always has: the limits on hostile files change what is refused, never what loads.
#include <cstdint>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "codec_samples.h"
#include "image/TIppiImage.h"
#include "image/formats/codecs.h"
#include "test_support.h"

namespace {

using samples::Bytes;

// FNV-1a over the load's code, the picture's size and its rows, top row first.
uint64_t pictureHash(int code, const TIppiImage& image)
{
    uint64_t hash = 14695981039346656037ull;
    auto add = [&](const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    const int head[3] = {code, image.Width, image.Height};
    add(reinterpret_cast<const uint8_t*>(head), sizeof head);
    if (image.Data)
        for (int y = 0; y < image.Height; ++y)
            add(image.RowFromTop(y), size_t(image.Width) * size_t(BytesPerPixel(image.Mode)));
    return hash;
}

// Each file loaded into grey, RGB and RGBA pictures, from the file and (JPEG, PNG) from
// memory: one hash over the six or three results.
uint64_t corpusHash(const std::string& kind, const std::string& path)
{
    uint64_t combined = 0;
    Bytes bytes = samples::readFile(path);
    for (TIppiImageMode mode : {timGray8u, timRGB8u, timRGBA8u}) {
        TIppiImage fromFile(mode), fromMemory(mode);
        char* name = const_cast<char*>(path.c_str());
        int fileCode = 0, memoryCode = 0;
        if (kind == "jpeg") {
            fileCode = fromFile.LoadFromJpegFile(name);
            memoryCode = fromMemory.LoadFromJpegBuffer(bytes.data(), unsigned(bytes.size()));
        } else if (kind == "png") {
            fileCode = fromFile.LoadFromPngFile(name);
            memoryCode = fromMemory.LoadFromPngBuffer(bytes.data(), unsigned(bytes.size()));
        } else {
            fileCode = fromFile.LoadFromFile(name);
        }
        combined = combined * 31 + pictureHash(fileCode, fromFile);
        combined = combined * 31 + pictureHash(memoryCode, fromMemory);
    }
    return combined;
}

TEST(CodecCorpus, EveryFileDecodesAsPinned)
{
    const std::map<std::string, uint64_t> pinned = {
        {"corpus/bmp/bytes-v4.bmp", 0x578c64a2413b6197ull},
        {"corpus/bmp/bytes.bmp", 0x578c64a2413b6197ull},
        {"corpus/bmp/masks16-v4.bmp", 0x74a2086a043c86f4ull},
        {"corpus/bmp/masks16.bmp", 0x74a2086a043c86f4ull},
        {"corpus/bmp/mono.bmp", 0xb680e719bb2301e8ull},
        {"corpus/bmp/nibbles.bmp", 0x705bed0d6d8a39faull},
        {"corpus/bmp/plain16.bmp", 0x37c5bec0e8771b83ull},
        {"corpus/bmp/rgb24-v5.bmp", 0xebc42df2654dbea0ull},
        {"corpus/bmp/rgb24.bmp", 0xaafb0d4dd68709d8ull},
        {"corpus/bmp/rgba32.bmp", 0x9e29c2f1b75716c9ull},
        {"corpus/jpeg/arithmetic-progressive.jpg", 0x59ad069243f63360ull},
        {"corpus/jpeg/arithmetic.jpg", 0xe8240bda94964660ull},
        {"corpus/jpeg/cmyk.jpg", 0xf73e1f536bfbcac0ull},
        {"corpus/jpeg/empty-scans.jpg", 0x7e762a667f94dee0ull},
        {"corpus/jpeg/grey.jpg", 0x59ad069243f63360ull},
        {"corpus/jpeg/progressive-grey.jpg", 0xb65f105e7f5b6720ull},
        {"corpus/jpeg/progressive.jpg", 0x532fa67b7b466680ull},
        {"corpus/jpeg/rgb.jpg", 0xe08424bc3bad9a60ull},
        {"corpus/jpeg/two.jpg", 0xfc63c4b6ec7d8800ull},
        {"corpus/jpeg/ycck.jpg", 0xbf5dfd2c820a2980ull},
        {"corpus/png/grey.png", 0x4549f040c86ccfa0ull},
        {"corpus/png/grey1.png", 0x10ce692c7168bb20ull},
        {"corpus/png/grey16.png", 0xe7da6b1ae0279980ull},
        {"corpus/png/grey2.png", 0x68948e0af013fc60ull},
        {"corpus/png/grey4.png", 0x799753eeca6e07e0ull},
        {"corpus/png/huge-private.png", 0xda64d5c76bd1c8e0ull},
        {"corpus/png/huge-text.png", 0xda64d5c76bd1c8e0ull},
        {"corpus/png/interlaced.png", 0xccde06f5f55b1240ull},
        {"corpus/png/palette.png", 0x4c6a5d64704b1da0ull},
        {"corpus/png/rgb.png", 0x181bf58e82142560ull},
        {"corpus/png/rgb16.png", 0xe6abe1d4d979f860ull},
        {"corpus/png/rgba.png", 0xa729873e61394560ull},
        {"corpus/png/rgba16.png", 0xcfa864201cc60420ull},
        {"corpus/png/trailing-data.png", 0xb07c1c49e0dc41c0ull},
        {"regressions/bmp/crash-af341a2add6a3b721f1a69392effcadbd65b6a49", 0x1ffd584c19104cccull},
        {"corpus/bmp/mono-v5.bmp", 0xb680e719bb2301e8ull},
    };
    const std::string root = std::string(PORTRIM_SOURCE_DIR) + "/tests/fuzz/";
    size_t seen = 0;
    for (const char* folder : {"corpus", "regressions"})
        for (const char* kind : {"bmp", "jpeg", "png"})
            for (const std::string& name : test_support::folderEntries(root + folder + "/" + kind)) {
                const std::string key = std::string(folder) + "/" + kind + "/" + name;
                const uint64_t hash = corpusHash(kind, root + key);
                ++seen;
                const auto pin = pinned.find(key);
                if (pin == pinned.end()) {
                    ADD_FAILURE() << key << " is not pinned";
                    continue;
                }
                EXPECT_EQ(hash, pin->second) << key;
            }
    EXPECT_EQ(seen, pinned.size());
}

}  // namespace

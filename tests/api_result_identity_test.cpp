// Every result of the common path, pinned by hash over a fixed set of photos: decoded
// pixels, detections at each performance, portrait frames and files, feature and eye
// points. Speed work must leave every one of these bytes as it is. On a mismatch the
// test prints the whole table of actual hashes in the form of the tables below.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec_samples.h"
#include "portrim.h"
#include "test_support.h"

namespace {

using Table = std::map<std::string, std::string>;

// A running 64-bit FNV-1a hash. Data goes in as raw bytes in call order, with no separators and no
// lengths, so callers must add sizes and result codes themselves. Changing the order of the calls,
// or the type of a value, changes every pinned hash built on it.
class Digest {
public:
    // Each byte is mixed in by XOR first and multiplied afterwards; overflow wraps, as unsigned
    // arithmetic does. Feeding a block in two parts gives the same hash as feeding it at once, and
    // n = 0 leaves the hash as it was.
    void bytes(const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) hash_ = (hash_ ^ p[i]) * 0x100000001b3ull;
    }
    // Hashes the value as it lies in memory, so an int counts as sizeof(int) bytes in the
    // machine's byte order. Floats are compared to the last bit: 0.0 and -0.0 give different
    // hashes. A struct with padding must not be passed, since its padding bytes have no fixed
    // content.
    template <typename T>
    void value(T v)
    {
        bytes(&v, sizeof v);
    }
    std::string hex() const
    {
        // Sixteen digits and the terminating zero. The leading zeros are kept, so each hash has
        // the same length in the tables.
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
        return text;
    }

private:
    // A digest that was fed nothing prints this start value, "cbf29ce484222325", which looks like
    // any other hash. fileHash tests for an empty file for that reason.
    uint64_t hash_ = 0xcbf29ce484222325ull;
};

// Gives the library's char* parameters a writable pointer into the string's own buffer, ended by a
// zero. It holds only while the string lives and is not changed, so callers keep the string in a
// variable and pass the result straight on.
char* c(std::string& s)
{
    return &s[0];
}

// The stored pixels of a handle (rows without their padding), with its size and layout.
std::string pictureHash(unsigned int handle)
{
    unsigned char* data = nullptr;
    int width = 0, height = 0, step = 0;
    VZRK_IMAGEMODE mode = VZRK_IMAGEMODE(0);
    // A failure becomes a readable entry instead of a hash, so it shows for what it is in the
    // printed table.
    if (VZRK_GetImageData(handle, &data, &width, &height, &step, &mode) != 0) return "no picture";
    Digest d;
    // Size and layout go in before the pixels. Without them a 2 x 6 and a 3 x 4 grey picture
    // holding the same 12 bytes would hash alike.
    d.value(width), d.value(height), d.value(int(mode));
    // Layout 0 has one byte a pixel, layout 1 three, and the remaining case is taken as four.
    const int bytesPerPixel = mode == 0 ? 1 : mode == 1 ? 3 : 4;
    // Rows begin step bytes apart but only width times bytesPerPixel of them are pixels. For 67
    // pixels of three bytes that is 201 bytes; whatever follows up to the next row is left out, so
    // the hash does not depend on the padding.
    for (int y = 0; y < height; ++y) d.bytes(data + size_t(y) * step, size_t(width) * bytesPerPixel);
    return d.hex();
}

// Covers the whole file as stored, so a change in headers or compression counts even if the
// picture decodes the same. An empty read gives "no file" rather than the start value of the
// digest.
std::string fileHash(const std::string& path)
{
    const samples::Bytes bytes = samples::readFile(path);
    Digest d;
    d.bytes(bytes.data(), bytes.size());
    return bytes.empty() ? "no file" : d.hex();
}

// The fields go in one by one, so padding or a field not named here cannot alter the hash. The
// order is part of the pinned results.
void hashFace(Digest& d, const TFacePosition& f)
{
    d.value(f.CenterX), d.value(f.CenterY), d.value(f.Width), d.value(f.Angle);
}

// The reference to an array of exactly 40 keeps the length in the type: a pointer or an array of
// another size does not compile.
void hashPoints(Digest& d, const TPoint (&points)[40])
{
    for (const TPoint& p : points) d.value(p.x), d.value(p.y);
}

// One output per photo and performance. The size goes to both the frame call and the crop call,
// while scale and shift are set on the context beforehand.
struct PortraitCase {
    const char* name;  // the output's name, whose ending picks the format
    int width, height;
    float scale, shiftX, shiftY;
};

// The first two have the same 3:4 shape and neutral settings, so their frames must agree, as with
// "167 35 281 187" for sample.png at performance 1. The other two change shape, scale and shift
// together. JPEG, PNG and BMP output each occur.
const PortraitCase kPortraits[] = {
    {"p300x400.jpg", 300, 400, 1.0f, 0.0f, 0.0f},
    {"p600x800.png", 600, 800, 1.0f, 0.0f, 0.0f},
    {"p151x203.bmp", 151, 203, 1.3f, 0.1f, -0.05f},
    {"p64x64.jpg", 64, 64, 0.7f, -0.2f, 0.15f},
};

// Collects every result of one photo under "<photo> <measure>" keys.
class Results {
public:
    explicit Results(Table& table) : table_(table) {}

    // Runs every measure on one photo. The label forms the keys and the path only opens the file,
    // so the keys stay the same wherever a generated photo is written. The path is taken by value
    // because c() needs a string it may point into.
    void Photo(const std::string& label, std::string path, bool features)
    {
        unsigned int image = 0;
        int r = VZRK_LoadImageFromFile(&image, c(path));
        // An error code is pinned like a hash, so a photo that stops loading, or starts to, shows
        // up as a changed entry.
        Put(label + " load", r == 0 ? pictureHash(image) : "code " + std::to_string(r));
        unsigned int alpha = 0;
        const int ra = VZRK_LoadImageFromFileWithAlpha(&alpha, c(path));
        Put(label + " load-alpha", ra == 0 ? pictureHash(alpha) : "code " + std::to_string(ra));
        VZRK_FreeImage(alpha);
        // These two need the decoded image and are left out when the load failed; their pinned
        // rows then turn up as "missing". The portraits below open the file by its path and run in
        // either case.
        if (r == 0) Detections(label, image);
        if (r == 0 && features) Features(label, image);
        VZRK_FreeImage(image);
        // Portraits are pinned for performances 0 and 1 only, while Detections also covers 2.
        for (int performance = 0; performance <= 1; ++performance) Portraits(label, path, performance);
    }

private:
    // A repeated key silently replaces the earlier value, so each measure needs a name of its own
    // within a photo.
    void Put(const std::string& key, const std::string& value) { table_[key] = value; }

    // One context passes through performances 0, 1 and 2 in turn. A failed ASSERT leaves this
    // method only: Photo carries on, and the rows that were not written are reported as missing.
    void Detections(const std::string& label, unsigned int image)
    {
        int ctx = 0;
        ASSERT_EQ(ptCreateContextID(&ctx), 0);
        for (int performance = 0; performance <= 2; ++performance) {
            ASSERT_EQ(ptSetDetectionPerformance_C(performance, ctx), 0);
            TFacePosition faces[64];
            int count = 0;
            // The size argument is in bytes, not in faces: 64 times the size of one TFacePosition.
            const int r = VZRK_DetectMultipleFaces_C(image, &count, faces, int(sizeof faces), ctx);
            Digest d;
            // Result and count go in first, so finding nothing has a hash too. All photos without
            // a face at performance 0 share "19cd59736a61029f", and their portrait rows for that
            // performance read "code -7".
            d.value(r), d.value(count);
            for (int i = 0; i < count; ++i) hashFace(d, faces[i]);
            Put(label + " faces-p" + std::to_string(performance), d.hex());
        }
        ptFreeContextID(ctx);
    }

    // Both measures use context 0 rather than a context of their own. The arrays start at zero, so
    // entries that a call does not write are hashed as zeros and not as leftover memory.
    void Features(const std::string& label, unsigned int image)
    {
        TPoint points[40] = {};
        float confidences[40] = {};
        Digest features;
        features.value(VZRK_DetectFacialFeaturesEx_C(image, &points, &confidences, 0));
        hashPoints(features, points);
        // The confidences are hashed bit by bit with no tolerance, so even a change in rounding
        // counts as a difference.
        for (float f : confidences) features.value(f);
        Put(label + " features", features.hex());

        TFacePosition face{};
        Digest eyes;
        // The face found here is the region handed to the eye search below. Both result codes and
        // the face go into the same digest, so a changed "eyes" hash may come from either step;
        // the "faces" rows help to tell which.
        eyes.value(VZRK_DetectFace_C(image, &face, 0));
        hashFace(eyes, face);
        TPoint eyePoints[40] = {};
        eyes.value(VZRK_DetectEyesInRegion_C(image, &face, &eyePoints, 0));
        // All 40 points are hashed although only the eyes are asked for, so a stray write to
        // another entry would show.
        hashPoints(eyes, eyePoints);
        Put(label + " eyes", eyes.hex());
    }

    // Each performance gets a new context, so no setting carries over from the run before. For
    // each case the frame is asked for first and the file is cropped afterwards with the same
    // settings.
    void Portraits(const std::string& label, std::string& path, int performance)
    {
        int ctx = 0;
        ASSERT_EQ(ptCreateContextID(&ctx), 0);
        ASSERT_EQ(ptSetDetectionPerformance_C(performance, ctx), 0);
        for (const PortraitCase& p : kPortraits) {
            // Scale and shift stay with the context, so both are set for each case. Otherwise a
            // case that left them out would take over those of the one before, such as the 1.3 of
            // p151x203.bmp.
            ASSERT_EQ(ptSetFaceScale_C(p.scale, ctx), 0);
            ASSERT_EQ(ptSetFaceShift_C(p.shiftX, p.shiftY, ctx), 0);
            const std::string key = label + " p" + std::to_string(performance) + " " + p.name;
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            const int framed = ptGetFacePosition_C(c(path), p.width, p.height, &x1, &y1, &x2, &y2, ctx);
            // The frame is stored as text, not as a hash, so a mismatch shows at once how far it
            // moved. Without a face the corners keep their starting zeros, giving "-7: 0 0 0 0".
            Put(key + " frame", std::to_string(framed) + ": " + std::to_string(x1) + " " + std::to_string(y1) + " " +
                                    std::to_string(x2) + " " + std::to_string(y2));
            // The case name comes last, so the path keeps the ending that picks the format.
            std::string out = test_support::scratchDir() + test_support::ownFileName("_" + std::string(p.name));
            // A file left from an earlier run must not be hashed in place of one that this run
            // failed to write.
            std::remove(out.c_str());
            const int cropped = ptPortrim_C(c(path), c(out), p.width, p.height, ctx);
            Put(key + " file", cropped == 0 ? fileHash(out) : "code " + std::to_string(cropped));
            std::remove(out.c_str());
        }
        ptFreeContextID(ctx);
    }

    // Refers to the test's own table, which must outlive this object. The tests use Results as a
    // temporary for a single statement and read the table afterwards.
    Table& table_;
};

// Compares, and prints the whole actual table once when anything differs.
void ExpectTable(const Table& expected, const Table& actual)
{
    // The sizes are compared too, because the loop below visits only the expected keys and would
    // not notice an additional row.
    bool same = expected.size() == actual.size();
    for (const auto& [key, value] : expected) {
        const auto found = actual.find(key);
        // A missing row is given a text of its own, and EXPECT lets the loop go on, so one run
        // reports every difference and not just the first.
        const std::string got = found == actual.end() ? "missing" : found->second;
        EXPECT_EQ(got, value) << key;
        same = same && got == value;
    }
    // A result without a pinned row is a failure as well, so a new measure or portrait case has to
    // be added to the tables.
    for (const auto& [key, value] : actual)
        if (!expected.count(key)) ADD_FAILURE() << "not pinned: " << key << " = " << value;
    if (same) return;
    std::string listing;
    // Each line has the form of a table row in this file and the map keeps them sorted, so the
    // listing can be pasted in as it stands.
    for (const auto& [key, value] : actual) listing += "    {\"" + key + "\", \"" + value + "\"},\n";
    ADD_FAILURE() << "actual table:\n" << listing;
}

// The sample portrait's pixels, top row first, as the library decodes them.
samples::Pixels SamplePixels()
{
    std::string path = test_support::fixture("astronaut.png");
    unsigned int h = 0;
    samples::Pixels p;
    // On failure the returned picture has no data; Make notices this by checking the size.
    if (VZRK_LoadImageFromFile(&h, c(path)) != 0) return p;
    VZRK_GetImageWidth(h, &p.width);
    VZRK_GetImageHeight(h, &p.height);
    p.channels = 3;
    p.data.resize(size_t(p.width) * p.height * 3);
    // Layout 1 is the three-byte one, which is what the buffer was sized for. A failed save drops
    // the data but keeps width and height, so callers have to look at data.size().
    if (VZRK_SaveImageToBuffer(h, p.data.data(), VZRK_IMAGEMODE(1)) != 0) p.data.clear();
    VZRK_FreeImage(h);
    return p;
}

// The sample scaled up by nearest neighbour to width x height (the face stays whole).
samples::Pixels Enlarged(const samples::Pixels& p, int width, int height)
{
    // Target column x reads source column x * p.width / width, rounded down. From 512 to 2048
    // columns the last one gives 2047 * 512 / 2048 = 511, so the index stays inside the source.
    // Width and height scale separately: 701 x 1299 stretches the square sample far more in
    // height.
    samples::Pixels big{width, height, 3, samples::Bytes(size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(&big.data[(size_t(y) * width + x) * 3],
                        p.at(int(int64_t(x) * p.width / width), int(int64_t(y) * p.height / height)), 3);
    return big;
}

// The sample in the middle of a plain scene of width x height, so the face is small.
samples::Pixels InScene(const samples::Pixels& p, int width, int height)
{
    // The background is an even 120 in each channel. The scene must be at least as large as the
    // sample, or left and top turn negative and the copy leaves the buffer. At 704 x 560 a sample
    // of 512 x 512 starts at column 96, row 24.
    samples::Pixels scene{width, height, 3, samples::Bytes(size_t(width) * height * 3, 120)};
    const int left = (width - p.width) / 2, top = (height - p.height) / 2;
    for (int y = 0; y < p.height; ++y)
        std::memcpy(&scene.data[(size_t(top + y) * width + left) * 3], p.at(0, y), size_t(p.width) * 3);
    return scene;
}

// Needs three channels a pixel. The weights 3, 4 and 1 add up to 8, so 255 in all channels gives
// 2040 / 8 = 255 and the result always fits a byte. A pixel with 255 in the first channel alone
// gives 765 / 8 = 95. Whole-number arithmetic keeps the picture the same on every machine.
samples::Pixels Grey(const samples::Pixels& p)
{
    samples::Pixels grey{p.width, p.height, 1, samples::Bytes(size_t(p.width) * p.height)};
    for (size_t i = 0; i < grey.data.size(); ++i)
        grey.data[i] = uint8_t((p.data[3 * i] * 3 + p.data[3 * i + 1] * 4 + p.data[3 * i + 2]) / 8);
    return grey;
}

// Starts the library for each test, shuts it down afterwards and looks after the files that a test
// writes. Both photo suites and CodecVariants build on it.
class ResultIdentity : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ptInitialize(), 0);
        // Set here, so the run does not depend on the quality that was in force before.
        ASSERT_EQ(ptSetJpegQuality(90), 0);
    }
    void TearDown() override { ptFinalize(); }
    // Writes a generated picture into the scratch directory and remembers it for removal. The name
    // goes last, so the file keeps its ending. Only paths that pass through here are deleted
    // later.
    std::string Write(const std::string& name, const samples::Bytes& bytes)
    {
        const std::string path = test_support::scratchDir() + test_support::ownFileName("_" + name);
        samples::writeFile(path, bytes);
        written_.push_back(path);
        return path;
    }
    // GoogleTest destroys the fixture after TearDown, so the files go once the library is
    // finalised, and they also go when an assertion ended the test early.
    ~ResultIdentity() override
    {
        for (const std::string& path : written_) std::remove(path.c_str());
    }
    std::vector<std::string> written_;
};

// Decodes that take other routes through the codecs: grey and palette, alpha, CMYK,
// interlaced, 16-bit and truncated data.
TEST_F(ResultIdentity, CodecVariants)
{
    Table actual;
    // Writes the bytes once and loads them both ways, which gives two rows for each label. The
    // image is released after each load, before the next one.
    auto load = [&](const std::string& label, const samples::Bytes& bytes) {
        std::string path = Write(label, bytes);
        for (int withAlpha = 0; withAlpha <= 1; ++withAlpha) {
            unsigned int h = 0;
            const int r =
                withAlpha ? VZRK_LoadImageFromFileWithAlpha(&h, c(path)) : VZRK_LoadImageFromFile(&h, c(path));
            actual[label + (withAlpha ? " load-alpha" : " load")] =
                r == 0 ? pictureHash(h) : "code " + std::to_string(r);
            VZRK_FreeImage(h);
        }
    };
    const samples::Pixels rgba = samples::gradient(67, 45, 4);
    samples::Bytes truncated = samples::encodeJpeg(samples::gradient(96, 80, 3), 75);
    // Keeps the first two thirds of the bytes, so the data stops before the picture is complete.
    // The pinned rows are hashes and not codes: such a file must still load, with the same pixels
    // each time.
    truncated.resize(truncated.size() * 2 / 3);
    // A palette has 256 entries of four bytes. BMP rows are padded to a multiple of four bytes,
    // and 20 one-byte pixels need no padding, so 20 * 13 bytes hold the picture.
    samples::Bytes palette(256 * 4), paletteRows(size_t(20) * 13);
    // BMP stores an entry as blue, green, red and a spare byte. Entry 7 gets blue 7 and green 248
    // with red at 0, so swapped channels or a wrong index change the hash.
    for (int i = 0; i < 256; ++i) palette[4 * i] = uint8_t(i), palette[4 * i + 1] = uint8_t(255 - i);
    // The cast keeps the low byte, so index 37 gives 259 - 256 = 3. As 7 is odd, the first 256 of
    // the 260 pixels use each palette entry once.
    for (size_t i = 0; i < paletteRows.size(); ++i) paletteRows[i] = uint8_t(i * 7);
    samples::Bytes rows16(size_t(20) * 9 * 2);
    for (size_t i = 0; i < rows16.size(); ++i) rows16[i] = uint8_t(i * 13 + 5);
    load("rgba.png", samples::encodePng(rgba));
    // The same pixels stored interlaced, so both of its rows in the table must carry the hashes of
    // rgba.png.
    load("rgba-interlaced.png", samples::encodePng(rgba, true));
    load("grey.png", samples::encodePng(samples::gradient(33, 17, 1)));
    load("cmyk.jpg", samples::encodeJpeg(samples::gradient(40, 30, 4), 90));
    load("truncated.jpg", truncated);
    load("palette8.bmp", samples::encodeBmp(20, 13, 8, 0, palette, paletteRows));
    load("rgb16.bmp", samples::encodeBmp(10, 9, 16, 0, {}, rows16));
    // The rows stand in the order in which ExpectTable prints them, so a new listing can be
    // compared with this one line by line.
    const Table expected = {
        {"cmyk.jpg load", "85b99abc68196831"},
        {"cmyk.jpg load-alpha", "f8ee7ce94986ba74"},
        {"grey.png load", "c28e62c50d910a8c"},
        {"grey.png load-alpha", "6c92f2105dc8eb86"},
        {"palette8.bmp load", "af2df89f1708ea5d"},
        {"palette8.bmp load-alpha", "e9b0217351db970e"},
        {"rgb16.bmp load", "553d004efb6c2f8f"},
        {"rgb16.bmp load-alpha", "67a2556240cfa324"},
        {"rgba-interlaced.png load", "a85077d63bdfeaab"},
        {"rgba-interlaced.png load-alpha", "cd2834cefdb1dc45"},
        {"rgba.png load", "a85077d63bdfeaab"},
        {"rgba.png load-alpha", "cd2834cefdb1dc45"},
        {"truncated.jpg load", "62b23bdc3a2d7e0f"},
        {"truncated.jpg load-alpha", "2d4467e61601e150"},
    };
    ExpectTable(expected, actual);
}

// Every pinned result of the photos below, under "<photo> <measure>" keys.
const Table kPinned = {
    {"sample-grey.jpg faces-p0", "19cd59736a61029f"},
    {"sample-grey.jpg faces-p1", "a4b3ce87cae44e81"},
    {"sample-grey.jpg faces-p2", "9800a530a8c7e584"},
    {"sample-grey.jpg load", "0b4b3033a8259d06"},
    {"sample-grey.jpg load-alpha", "b7ed1a7e9767ce6f"},
    {"sample-grey.jpg p0 p151x203.bmp file", "code -7"},
    {"sample-grey.jpg p0 p151x203.bmp frame", "-7: 0 0 0 0"},
    {"sample-grey.jpg p0 p300x400.jpg file", "code -7"},
    {"sample-grey.jpg p0 p300x400.jpg frame", "-7: 0 0 0 0"},
    {"sample-grey.jpg p0 p600x800.png file", "code -7"},
    {"sample-grey.jpg p0 p600x800.png frame", "-7: 0 0 0 0"},
    {"sample-grey.jpg p0 p64x64.jpg file", "code -7"},
    {"sample-grey.jpg p0 p64x64.jpg frame", "-7: 0 0 0 0"},
    {"sample-grey.jpg p1 p151x203.bmp file", "6361e996a40e6b00"},
    {"sample-grey.jpg p1 p151x203.bmp frame", "0: 188 41 280 163"},
    {"sample-grey.jpg p1 p300x400.jpg file", "2cf52de94893e918"},
    {"sample-grey.jpg p1 p300x400.jpg frame", "0: 162 31 282 191"},
    {"sample-grey.jpg p1 p600x800.png file", "a1f6079a15e29afc"},
    {"sample-grey.jpg p1 p600x800.png frame", "0: 162 31 282 191"},
    {"sample-grey.jpg p1 p64x64.jpg file", "0feed0657f68bcdb"},
    {"sample-grey.jpg p1 p64x64.jpg frame", "0: 112 44 282 214"},
    {"sample.bmp faces-p0", "19cd59736a61029f"},
    {"sample.bmp faces-p1", "bdd2bcfaa655f25b"},
    {"sample.bmp faces-p2", "abc3cf9bf09233df"},
    {"sample.bmp load", "73764d770b669eaa"},
    {"sample.bmp load-alpha", "5d6e6090ff800a5f"},
    {"sample.bmp p0 p151x203.bmp file", "code -7"},
    {"sample.bmp p0 p151x203.bmp frame", "-7: 0 0 0 0"},
    {"sample.bmp p0 p300x400.jpg file", "code -7"},
    {"sample.bmp p0 p300x400.jpg frame", "-7: 0 0 0 0"},
    {"sample.bmp p0 p600x800.png file", "code -7"},
    {"sample.bmp p0 p600x800.png frame", "-7: 0 0 0 0"},
    {"sample.bmp p0 p64x64.jpg file", "code -7"},
    {"sample.bmp p0 p64x64.jpg frame", "-7: 0 0 0 0"},
    {"sample.bmp p1 p151x203.bmp file", "1899ab9c29edbc9c"},
    {"sample.bmp p1 p151x203.bmp frame", "0: 192 44 278 162"},
    {"sample.bmp p1 p300x400.jpg file", "dc9baa70fd5a2f48"},
    {"sample.bmp p1 p300x400.jpg frame", "0: 167 35 281 187"},
    {"sample.bmp p1 p600x800.png file", "d2f667ba70b7cadf"},
    {"sample.bmp p1 p600x800.png frame", "0: 167 35 281 187"},
    {"sample.bmp p1 p64x64.jpg file", "394946f464c88926"},
    {"sample.bmp p1 p64x64.jpg frame", "0: 120 47 282 209"},
    {"sample.jpg faces-p0", "19cd59736a61029f"},
    {"sample.jpg faces-p1", "5d5d8a288a5e5a29"},
    {"sample.jpg faces-p2", "7088a5813392c81b"},
    {"sample.jpg load", "dfb5fba69f9d1a0d"},
    {"sample.jpg load-alpha", "658d6edd927a726e"},
    {"sample.jpg p0 p151x203.bmp file", "code -7"},
    {"sample.jpg p0 p151x203.bmp frame", "-7: 0 0 0 0"},
    {"sample.jpg p0 p300x400.jpg file", "code -7"},
    {"sample.jpg p0 p300x400.jpg frame", "-7: 0 0 0 0"},
    {"sample.jpg p0 p600x800.png file", "code -7"},
    {"sample.jpg p0 p600x800.png frame", "-7: 0 0 0 0"},
    {"sample.jpg p0 p64x64.jpg file", "code -7"},
    {"sample.jpg p0 p64x64.jpg frame", "-7: 0 0 0 0"},
    {"sample.jpg p1 p151x203.bmp file", "87e399490473c57e"},
    {"sample.jpg p1 p151x203.bmp frame", "0: 190 44 278 164"},
    {"sample.jpg p1 p300x400.jpg file", "321ddb94974f8afc"},
    {"sample.jpg p1 p300x400.jpg frame", "0: 165 34 281 190"},
    {"sample.jpg p1 p600x800.png file", "f6bab92464f5f5b1"},
    {"sample.jpg p1 p600x800.png frame", "0: 165 34 281 190"},
    {"sample.jpg p1 p64x64.jpg file", "8e12366959e264c8"},
    {"sample.jpg p1 p64x64.jpg frame", "0: 117 47 281 211"},
    {"sample.png eyes", "bda759c14fa40b10"},
    {"sample.png faces-p0", "19cd59736a61029f"},
    {"sample.png faces-p1", "bdd2bcfaa655f25b"},
    {"sample.png faces-p2", "abc3cf9bf09233df"},
    {"sample.png features", "8a9ddad7c9e8cfc7"},
    {"sample.png load", "73764d770b669eaa"},
    {"sample.png load-alpha", "5d6e6090ff800a5f"},
    {"sample.png p0 p151x203.bmp file", "code -7"},
    {"sample.png p0 p151x203.bmp frame", "-7: 0 0 0 0"},
    {"sample.png p0 p300x400.jpg file", "code -7"},
    {"sample.png p0 p300x400.jpg frame", "-7: 0 0 0 0"},
    {"sample.png p0 p600x800.png file", "code -7"},
    {"sample.png p0 p600x800.png frame", "-7: 0 0 0 0"},
    {"sample.png p0 p64x64.jpg file", "code -7"},
    {"sample.png p0 p64x64.jpg frame", "-7: 0 0 0 0"},
    {"sample.png p1 p151x203.bmp file", "1899ab9c29edbc9c"},
    {"sample.png p1 p151x203.bmp frame", "0: 192 44 278 162"},
    {"sample.png p1 p300x400.jpg file", "dc9baa70fd5a2f48"},
    {"sample.png p1 p300x400.jpg frame", "0: 167 35 281 187"},
    {"sample.png p1 p600x800.png file", "d2f667ba70b7cadf"},
    {"sample.png p1 p600x800.png frame", "0: 167 35 281 187"},
    {"sample.png p1 p64x64.jpg file", "394946f464c88926"},
    {"sample.png p1 p64x64.jpg frame", "0: 120 47 282 209"},
    {"scene.jpg faces-p0", "19cd59736a61029f"},
    {"scene.jpg faces-p1", "0b260d11efb938e0"},
    {"scene.jpg faces-p2", "2a4b30d1f41aa0f4"},
    {"scene.jpg load", "a8920906b8e036bf"},
    {"scene.jpg load-alpha", "3538e27093f2860e"},
    {"scene.jpg p0 p151x203.bmp file", "code -7"},
    {"scene.jpg p0 p151x203.bmp frame", "-7: 0 0 0 0"},
    {"scene.jpg p0 p300x400.jpg file", "code -7"},
    {"scene.jpg p0 p300x400.jpg frame", "-7: 0 0 0 0"},
    {"scene.jpg p0 p600x800.png file", "code -7"},
    {"scene.jpg p0 p600x800.png frame", "-7: 0 0 0 0"},
    {"scene.jpg p0 p64x64.jpg file", "code -7"},
    {"scene.jpg p0 p64x64.jpg frame", "-7: 0 0 0 0"},
    {"scene.jpg p1 p151x203.bmp file", "161a865f7018479c"},
    {"scene.jpg p1 p151x203.bmp frame", "0: 138 417 226 537"},
    {"scene.jpg p1 p300x400.jpg file", "ac303e769044ca37"},
    {"scene.jpg p1 p300x400.jpg frame", "0: 116 411 226 559"},
    {"scene.jpg p1 p600x800.png file", "3da6d49e8d18e93e"},
    {"scene.jpg p1 p600x800.png frame", "0: 116 411 226 559"},
    {"scene.jpg p1 p64x64.jpg file", "a06d78b4df0f200b"},
    {"scene.jpg p1 p64x64.jpg frame", "0: 90 445 204 559"},
    {"tall.bmp faces-p0", "19cd59736a61029f"},
    {"tall.bmp faces-p1", "9db94acbdbdce3a8"},
    {"tall.bmp faces-p2", "02c6c2fc60d7d503"},
    {"tall.bmp load", "c67dc1a5406b27e8"},
    {"tall.bmp load-alpha", "74255a1b6f556622"},
    {"tall.bmp p0 p151x203.bmp file", "code -7"},
    {"tall.bmp p0 p151x203.bmp frame", "-7: 0 0 0 0"},
    {"tall.bmp p0 p300x400.jpg file", "code -7"},
    {"tall.bmp p0 p300x400.jpg frame", "-7: 0 0 0 0"},
    {"tall.bmp p0 p600x800.png file", "code -7"},
    {"tall.bmp p0 p600x800.png frame", "-7: 0 0 0 0"},
    {"tall.bmp p0 p64x64.jpg file", "code -7"},
    {"tall.bmp p0 p64x64.jpg frame", "-7: 0 0 0 0"},
    {"tall.bmp p1 p151x203.bmp file", "4affe50bca243545"},
    {"tall.bmp p1 p151x203.bmp frame", "0: 250 164 396 362"},
    {"tall.bmp p1 p300x400.jpg file", "9441bbac0b247d3c"},
    {"tall.bmp p1 p300x400.jpg frame", "0: 208 148 400 404"},
    {"tall.bmp p1 p600x800.png file", "6c97b722881a9380"},
    {"tall.bmp p1 p600x800.png frame", "0: 208 148 400 404"},
    {"tall.bmp p1 p64x64.jpg file", "9e9b478cbf79f5cb"},
    {"tall.bmp p1 p64x64.jpg frame", "0: 128 167 402 441"},
    {"wide.jpg eyes", "aad84964b387d530"},
    {"wide.jpg faces-p0", "19cd59736a61029f"},
    {"wide.jpg faces-p1", "5e25e28556b2f074"},
    {"wide.jpg faces-p2", "d0753609b244efa4"},
    {"wide.jpg features", "1bd1194bb94a8f6c"},
    {"wide.jpg load", "62871f88270ecb5c"},
    {"wide.jpg load-alpha", "700b1e4cad0ea7bf"},
    {"wide.jpg p0 p151x203.bmp file", "code -7"},
    {"wide.jpg p0 p151x203.bmp frame", "-7: 0 0 0 0"},
    {"wide.jpg p0 p300x400.jpg file", "code -7"},
    {"wide.jpg p0 p300x400.jpg frame", "-7: 0 0 0 0"},
    {"wide.jpg p0 p600x800.png file", "code -7"},
    {"wide.jpg p0 p600x800.png frame", "-7: 0 0 0 0"},
    {"wide.jpg p0 p64x64.jpg file", "code -7"},
    {"wide.jpg p0 p64x64.jpg frame", "-7: 0 0 0 0"},
    {"wide.jpg p1 p151x203.bmp file", "dfbde1476b68960a"},
    {"wide.jpg p1 p151x203.bmp frame", "0: 759 61 1111 533"},
    {"wide.jpg p1 p300x400.jpg file", "f797c9edee2f8c83"},
    {"wide.jpg p1 p300x400.jpg frame", "0: 661 22 1119 634"},
    {"wide.jpg p1 p600x800.png file", "fabd24cddec4771c"},
    {"wide.jpg p1 p600x800.png frame", "0: 661 22 1119 634"},
    {"wide.jpg p1 p64x64.jpg file", "2745e1500c25a67a"},
    {"wide.jpg p1 p64x64.jpg frame", "0: 471 69 1125 723"},
    {"caltech/images/pic00001.jpg faces-p0", "19cd59736a61029f"},
    {"caltech/images/pic00001.jpg faces-p1", "3657482137017e3c"},
    {"caltech/images/pic00001.jpg faces-p2", "b4fe17ec29756677"},
    {"caltech/images/pic00001.jpg load", "fa9720cfd494d11f"},
    {"caltech/images/pic00001.jpg load-alpha", "beb5b380a6ef2928"},
    {"caltech/images/pic00001.jpg p0 p151x203.bmp file", "code -7"},
    {"caltech/images/pic00001.jpg p0 p151x203.bmp frame", "-7: 0 0 0 0"},
    {"caltech/images/pic00001.jpg p0 p300x400.jpg file", "code -7"},
    {"caltech/images/pic00001.jpg p0 p300x400.jpg frame", "-7: 0 0 0 0"},
    {"caltech/images/pic00001.jpg p0 p600x800.png file", "code -7"},
    {"caltech/images/pic00001.jpg p0 p600x800.png frame", "-7: 0 0 0 0"},
    {"caltech/images/pic00001.jpg p0 p64x64.jpg file", "code -7"},
    {"caltech/images/pic00001.jpg p0 p64x64.jpg frame", "-7: 0 0 0 0"},
    {"caltech/images/pic00001.jpg p1 p151x203.bmp file", "292edce73674773f"},
    {"caltech/images/pic00001.jpg p1 p151x203.bmp frame", "0: 223 150 301 254"},
    {"caltech/images/pic00001.jpg p1 p300x400.jpg file", "ae98cf0ccdeaeefa"},
    {"caltech/images/pic00001.jpg p1 p300x400.jpg frame", "0: 201 141 303 277"},
    {"caltech/images/pic00001.jpg p1 p600x800.png file", "c0a2a26bf01020ca"},
    {"caltech/images/pic00001.jpg p1 p600x800.png frame", "0: 201 141 303 277"},
    {"caltech/images/pic00001.jpg p1 p64x64.jpg file", "2fc060abadaa9d81"},
    {"caltech/images/pic00001.jpg p1 p64x64.jpg frame", "0: 159 152 303 296"},
    {"helen/images/100032540_1.jpg eyes", "4d2f41f625edaeba"},
    {"helen/images/100032540_1.jpg faces-p0", "d2bcf513288d6c04"},
    {"helen/images/100032540_1.jpg faces-p1", "25ed686002132896"},
    {"helen/images/100032540_1.jpg faces-p2", "0aec171cbb4ce268"},
    {"helen/images/100032540_1.jpg features", "7b0d54f5cbd270d5"},
    {"helen/images/100032540_1.jpg load", "a7185addfff0e6bb"},
    {"helen/images/100032540_1.jpg load-alpha", "d7ee9ff7ced03bc6"},
    {"helen/images/100032540_1.jpg p0 p151x203.bmp file", "0cc4641ab6571126"},
    {"helen/images/100032540_1.jpg p0 p151x203.bmp frame", "0: 255 106 493 426"},
    {"helen/images/100032540_1.jpg p0 p300x400.jpg file", "dac8f2379c8ef600"},
    {"helen/images/100032540_1.jpg p0 p300x400.jpg frame", "0: 188 80 498 494"},
    {"helen/images/100032540_1.jpg p0 p600x800.png file", "d551ed4fb556ad90"},
    {"helen/images/100032540_1.jpg p0 p600x800.png frame", "0: 188 80 498 494"},
    {"helen/images/100032540_1.jpg p0 p64x64.jpg file", "9b08cf67a2bf27ce"},
    {"helen/images/100032540_1.jpg p0 p64x64.jpg frame", "0: 59 112 501 554"},
    {"helen/images/100032540_1.jpg p1 p151x203.bmp file", "78d24f14162810a5"},
    {"helen/images/100032540_1.jpg p1 p151x203.bmp frame", "0: 255 114 487 426"},
    {"helen/images/100032540_1.jpg p1 p300x400.jpg file", "9142c1c65adfa281"},
    {"helen/images/100032540_1.jpg p1 p300x400.jpg frame", "0: 190 90 492 492"},
    {"helen/images/100032540_1.jpg p1 p600x800.png file", "2e6bc5f00a8e7f2c"},
    {"helen/images/100032540_1.jpg p1 p600x800.png frame", "0: 190 90 492 492"},
    {"helen/images/100032540_1.jpg p1 p64x64.jpg file", "6ff03068ebc13c8a"},
    {"helen/images/100032540_1.jpg p1 p64x64.jpg frame", "0: 65 121 495 551"},
    {"imm/images/01-1m.jpg eyes", "f9238d8e450227d4"},
    {"imm/images/01-1m.jpg faces-p0", "1591435950fe9b50"},
    {"imm/images/01-1m.jpg faces-p1", "c8c924bb936fab2d"},
    {"imm/images/01-1m.jpg faces-p2", "7313f88cef670cbf"},
    {"imm/images/01-1m.jpg features", "d388eaa85c40b6e3"},
    {"imm/images/01-1m.jpg load", "87f0151e84a32590"},
    {"imm/images/01-1m.jpg load-alpha", "877942d1e9841b9d"},
    {"imm/images/01-1m.jpg p0 p151x203.bmp file", "470fa23f7da4d90b"},
    {"imm/images/01-1m.jpg p0 p151x203.bmp frame", "0: 232 88 448 378"},
    {"imm/images/01-1m.jpg p0 p300x400.jpg file", "0661b590119c752e"},
    {"imm/images/01-1m.jpg p0 p300x400.jpg frame", "0: 171 64 453 440"},
    {"imm/images/01-1m.jpg p0 p600x800.png file", "c0177187970f7e93"},
    {"imm/images/01-1m.jpg p0 p600x800.png frame", "0: 171 64 453 440"},
    {"imm/images/01-1m.jpg p0 p64x64.jpg file", "7cd0dfabedcd7d63"},
    {"imm/images/01-1m.jpg p0 p64x64.jpg frame", "0: 70 109 440 479"},
    {"imm/images/01-1m.jpg p1 p151x203.bmp file", "52e265e878453166"},
    {"imm/images/01-1m.jpg p1 p151x203.bmp frame", "0: 229 79 455 381"},
    {"imm/images/01-1m.jpg p1 p300x400.jpg file", "0df63cea6122a2ce"},
    {"imm/images/01-1m.jpg p1 p300x400.jpg frame", "0: 166 54 460 446"},
    {"imm/images/01-1m.jpg p1 p600x800.png file", "8f0956f116b65dfc"},
    {"imm/images/01-1m.jpg p1 p600x800.png frame", "0: 166 54 460 446"},
    {"imm/images/01-1m.jpg p1 p64x64.jpg file", "389a3e96060ea388"},
    {"imm/images/01-1m.jpg p1 p64x64.jpg frame", "0: 69 109 439 479"},
    {"imm/images/07-3m.jpg faces-p0", "dfbcb8515aafb142"},
    {"imm/images/07-3m.jpg faces-p1", "3e5c5ac5ebe5ef4e"},
    {"imm/images/07-3m.jpg faces-p2", "3b9a2a211a475bb1"},
    {"imm/images/07-3m.jpg load", "c95baebb7b91f77a"},
    {"imm/images/07-3m.jpg load-alpha", "667de35b8fe0e2f9"},
    {"imm/images/07-3m.jpg p0 p151x203.bmp file", "221bc3d45d123ccd"},
    {"imm/images/07-3m.jpg p0 p151x203.bmp frame", "0: 215 106 393 346"},
    {"imm/images/07-3m.jpg p0 p300x400.jpg file", "3b3b8df5e70e631c"},
    {"imm/images/07-3m.jpg p0 p300x400.jpg frame", "0: 165 87 397 397"},
    {"imm/images/07-3m.jpg p0 p600x800.png file", "56d9eb13a5bb4e59"},
    {"imm/images/07-3m.jpg p0 p600x800.png frame", "0: 165 87 397 397"},
    {"imm/images/07-3m.jpg p0 p64x64.jpg file", "6325230c1d4376a7"},
    {"imm/images/07-3m.jpg p0 p64x64.jpg frame", "0: 69 111 399 441"},
    {"imm/images/07-3m.jpg p1 p151x203.bmp file", "f31323932a1c5920"},
    {"imm/images/07-3m.jpg p1 p151x203.bmp frame", "0: 215 102 399 348"},
    {"imm/images/07-3m.jpg p1 p300x400.jpg file", "af2ff5e875e3c965"},
    {"imm/images/07-3m.jpg p1 p300x400.jpg frame", "0: 163 82 403 402"},
    {"imm/images/07-3m.jpg p1 p600x800.png file", "c44085c202d0319d"},
    {"imm/images/07-3m.jpg p1 p600x800.png frame", "0: 163 82 403 402"},
    {"imm/images/07-3m.jpg p1 p64x64.jpg file", "6566f037829fd523"},
    {"imm/images/07-3m.jpg p1 p64x64.jpg frame", "0: 63 107 405 449"},
};

// The pinned results of one photo.
Table PinnedFor(const std::string& label)
{
    // The comparison includes the space after the label, so a label that is only the beginning of
    // another one does not pick up its rows. A label without any pinned row gives an empty table,
    // and ExpectTable then reports each actual result as not pinned.
    Table own;
    for (const auto& [key, value] : kPinned)
        if (key.compare(0, label.size() + 1, label + " ") == 0) own[key] = value;
    return own;
}

// The label does three jobs: it starts the keys in kPinned, names the test case, and picks the
// picture to make or the file to open. A case with features set needs "features" and "eyes" rows
// in kPinned, and one without must not have them.
struct PhotoCase {
    const char* label;
    bool features;  // also the 40 points and the eyes
};

// Names the case by its photo in test listings, instead of the bytes of the struct.
void PrintTo(const PhotoCase& photo, std::ostream* out)
{
    *out << photo.label;
}

// GoogleTest does not accept characters such as '/' or '.' in a case name, so everything but
// letters and digits becomes '_': "imm/images/01-1m.jpg" turns into "imm_images_01_1m_jpg". Names
// must be unique within a suite, so two labels may not differ in punctuation alone. The cast is
// needed because isalnum is undefined for negative char values.
std::string CaseName(const ::testing::TestParamInfo<PhotoCase>& info)
{
    std::string name;
    for (const char* c = info.param.label; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// The sample as PNG, and JPEG, BMP and grey pictures made from it; the larger ones take
// the detection's downscale through several source pixels a tap. One test a photo, so
// that each stays short in the sanitiser builds.
class SamplePhoto : public ResultIdentity, public ::testing::WithParamInterface<PhotoCase> {
protected:
    // Gives the path of the picture that belongs to a label, making it from the decoded sample
    // where needed. The last return catches every label not named above it, so a new photo needs
    // its own line or it silently becomes the wide picture.
    std::string Make(const std::string& label)
    {
        const samples::Pixels sample = SamplePixels();
        // Also catches a sample that failed to load, whose data is empty. It is an EXPECT because
        // the method returns a value, so it marks the test as failed but does not stop here.
        EXPECT_EQ(sample.data.size(), size_t(512 * 512 * 3));
        // The fixture file itself, not a copy. It does not go through Write, so the destructor
        // leaves it in place.
        if (label == "sample.png") return test_support::fixture("astronaut.png");
        if (label == "sample.jpg") return Write(label, samples::encodeJpeg(sample, 92));
        if (label == "sample-grey.jpg") return Write(label, samples::encodeJpeg(Grey(sample), 90));
        // BMP keeps the pixels exactly, so the rows of sample.bmp equal those of sample.png, from
        // the "load" hash 73764d770b669eaa to the portrait files. If only one of the two changes,
        // the cause lies in reading that format.
        if (label == "sample.bmp") return Write(label, samples::encodeBmp24(sample));
        if (label == "scene.jpg") return Write(label, samples::encodeJpeg(InScene(sample, 704, 560), 90));
        // The sides grow by different factors, about 1.37 and 2.54, and 701 pixels of three bytes
        // make 2103 bytes, so the BMP rows need one byte of padding.
        if (label == "tall.bmp") return Write(label, samples::encodeBmp24(Enlarged(sample, 701, 1299)));
        // Only the wide picture is a progressive JPEG, which takes another route through the
        // decoder than the encodings above. It has four times the sample's width and three times
        // its height.
        samples::JpegOptions progressive;
        progressive.quality = 85;
        progressive.progressive = true;
        return Write(label, samples::encodeJpeg(Enlarged(sample, 2048, 1536), progressive));  // wide.jpg
    }
};

// Collects all results of one photo first and compares them afterwards. Only this photo's pinned
// rows are used, because those of the other photos would otherwise count as missing.
TEST_P(SamplePhoto, EveryResultAsPinned)
{
    Table actual;
    Results(actual).Photo(GetParam().label, Make(GetParam().label), GetParam().features);
    ExpectTable(PinnedFor(GetParam().label), actual);
}

// The last argument makes each case appear under its photo, as in
// ResultIdentity/SamplePhoto.EveryResultAsPinned/wide_jpg, so that a single photo can be picked
// with a test filter.
INSTANTIATE_TEST_SUITE_P(ResultIdentity, SamplePhoto,
                         ::testing::Values(PhotoCase{"sample.png", true}, PhotoCase{"sample.jpg", false},
                                           PhotoCase{"sample-grey.jpg", false}, PhotoCase{"sample.bmp", false},
                                           PhotoCase{"wide.jpg", true}, PhotoCase{"scene.jpg", false},
                                           PhotoCase{"tall.bmp", false}),
                         CaseName);

// A few faces of the shared photo collections, when they are beside the project.
class SharedPhoto : public ResultIdentity, public ::testing::WithParamInterface<PhotoCase> {};

// Works like the test of the generated photos, but reads the pictures where they lie; nothing is
// written through Write, so the destructor does not delete them.
TEST_P(SharedPhoto, EveryResultAsPinned)
{
    // Also declares data, the directory on which the path below is built.
    REQUIRE_SHARED_DATA(data);
    const std::string path = data + "/faces/" + GetParam().label;
    // Once the collections are there, a single absent photo is a failure and not a reason to pass
    // over the case.
    ASSERT_TRUE(test_support::exists(path)) << path;
    Table actual;
    Results(actual).Photo(GetParam().label, path, GetParam().features);
    ExpectTable(PinnedFor(GetParam().label), actual);
}

// Shares the prefix with the instantiation above; the suite name keeps the tests apart. Each label
// is the path below the faces directory, and it has to match the beginning of the keys in kPinned
// exactly.
INSTANTIATE_TEST_SUITE_P(ResultIdentity, SharedPhoto,
                         ::testing::Values(PhotoCase{"imm/images/01-1m.jpg", true},
                                           PhotoCase{"imm/images/07-3m.jpg", false},
                                           PhotoCase{"helen/images/100032540_1.jpg", true},
                                           PhotoCase{"caltech/images/pic00001.jpg", false}),
                         CaseName);

}  // namespace

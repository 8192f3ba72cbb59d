// Eye search and embedded resources, as an application sees them.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "portrim.h"

namespace {

#if !defined(_WIN32)  // the eye and resource exports exist in the Linux build only

char kNoPath[] = "";

// The index counts 4-byte words, not bytes. Copying with memcpy avoids alignment and aliasing
// trouble on a byte pointer.
uint32_t wordAt(const unsigned char* block, int index)
{
    uint32_t w;
    std::memcpy(&w, block + 4 * index, 4);
    return w;
}

float floatAt(const unsigned char* block, int index)
{
    float f;
    std::memcpy(&f, block + 4 * index, 4);
    return f;
}

// The copy gives the call a writable buffer and dies on return, while the tests go on reading the
// block, so the result must not depend on the name's storage.
const unsigned char* lookup(const char* name)
{
    std::string copy = name;
    return VZRK_resData(copy.data());
}

// Runs first: the lookups work without initialisation and find nothing before the
// table is built.
TEST(Resources, NothingBeforeTheTableIsBuilt)
{
    // This needs a process where VZRK_resInit has not run yet. googletest keeps definition order
    // unless told to shuffle, so tests that build the table belong below this one.
    EXPECT_EQ(lookup("EYESVM"), nullptr);
    std::string mw = "MW";
    EXPECT_EQ(VZRK_resType(mw.data()), nullptr);
    VZRK_resInit();
    const unsigned char* first = lookup("EYESVM");
    ASSERT_NE(first, nullptr);
    VZRK_resInit();  // again: the same blocks
    EXPECT_EQ(lookup("EYESVM"), first);
}

TEST(Resources, NamesAreExactAndTypesGiveSizes)
{
    VZRK_resInit();
    // The sizes are in bytes and match the layouts read below: EYESVM is 36 header bytes plus 4 *
    // 44670 = 178716, and MW is 32 * 32 * 4 = 4096.
    const char* const types[][2] = {{"CDATA", "unknown 160"},
                                    {"EYESVM", "unknown 178716"},
                                    {"EYESVM2", "unknown 178596"},
                                    {"MW", "unknown 4096"}};
    for (auto& t : types) {
        std::string name = t[0];
        EXPECT_NE(VZRK_resData(name.data()), nullptr) << t[0];
        const char* type = VZRK_resType(name.data());
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type, t[1]);
    }
    // Wrong case, a trailing space, a prefix, an empty name and a longer name must all miss.
    for (const char* wrong : {"eyesvm", "EYESVM ", "EYE", "", "CDATA2"}) {
        EXPECT_EQ(lookup(wrong), nullptr) << wrong;
        std::string name = wrong;
        EXPECT_EQ(VZRK_resType(name.data()), nullptr) << wrong;
    }
    EXPECT_EQ(VZRK_resData(nullptr), nullptr);
    EXPECT_EQ(VZRK_resType(nullptr), nullptr);
}

TEST(Resources, BlockContents)
{
    VZRK_resInit();
    const unsigned char* svm = lookup("EYESVM");
    // Nine 32-bit words, with floats given as bit patterns: 0x40400000 is 3.0f and 0x3f800000 is
    // 1.0f. Word 5 is the number of floats after the header. Word 7 is skipped in the loop and
    // compared as a float instead.
    const uint32_t header[9] = {0, 0x40400000u, 0x3f800000u, 0x3f800000u, 0x3f800000u, 44670, 1, 0, 0x3f800000u};
    for (int i = 0; i < 9; ++i)
        if (i != 7) {
            EXPECT_EQ(wordAt(svm, i), header[i]) << i;
        }
    EXPECT_EQ(floatAt(svm, 7), -1.5842359f);
    const unsigned char* table = svm + 36;
    const float c1[12] = {0, 0, 0, 0, -0.0346393f, 0.0202337f, 0.00950763f, 0.0294056f, -0.0245603f, 0.0000493442f,
                          0, 0};
    // Float 23232 follows 1936 groups of 12. Equality is exact, so the literals must round to the
    // very bits stored.
    for (int l = 0; l < 12; ++l) EXPECT_EQ(floatAt(table, 23232 + l), c1[l]) << l;
    const float bins[6] = {0.0316777f, -0.0296066f, -0.00206952f, 0.023418f, 0.0120446f, -0.0354609f};
    for (int b = 0; b < 6; ++b) EXPECT_EQ(floatAt(table, 23244 + b), bins[b]);
    int nonZero = 0;
    for (int i = 0; i < 23232; ++i) {
        // The last three floats of each group of 12 are zero: 9 to 11, then 21 to 23, and so on.
        if (i % 12 >= 9) {
            ASSERT_EQ(floatAt(table, i), 0.f) << i;
        }
        nonZero += floatAt(table, i) != 0.f;
    }
    // Floats 23232 to 23252 are left out of the count.
    for (int i = 23253; i < 44670; ++i) nonZero += floatAt(table, i) != 0.f;
    EXPECT_GT(nonZero, 10000);  // a trained table, not a blank one

    const unsigned char* svm2 = lookup("EYESVM2");
    EXPECT_EQ(wordAt(svm2, 5), 44640u);
    EXPECT_EQ(floatAt(svm2, 7), -1.1432589f);

    const unsigned char* cdata = lookup("CDATA");
    EXPECT_EQ(floatAt(cdata, 0), 0.042f);
    EXPECT_EQ(floatAt(cdata, 39), 0.046f);

    const unsigned char* mw = lookup("MW");
    int zeros = 0, tens = 0;
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            const uint32_t v = wordAt(mw, r * 32 + c);
            ASSERT_LE(v, 10u);
            // Row r must equal row 31 - r, so the block is symmetric top to bottom.
            ASSERT_EQ(v, wordAt(mw, (31 - r) * 32 + c));
            zeros += v == 0;
            tens += v == 10;
        }
    // With 470 zeros and 168 tens, the other 386 of the 1024 words lie between 1 and 9.
    EXPECT_EQ(zeros, 470);
    EXPECT_EQ(tens, 168);
}

// 64-bit FNV-1a: the xor comes before the multiply, and the product wraps modulo 2^64, which
// unsigned arithmetic defines.
uint64_t fnv1a(const unsigned char* bytes, size_t size)
{
    uint64_t h = 14695981039346656037u;
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211u;
    return h;
}

// "EYESVM2" is made from "EYESVM" when the table is built; it must be the start of
// "EYESVM" under its own header, and hold the bytes it held when the source stored it
// in full. Retraining the eye table changes both hashes.
TEST(Resources, EyeSvm2IsTheStartOfEyeSvm)
{
    VZRK_resInit();
    const unsigned char* svm = lookup("EYESVM");
    const unsigned char* svm2 = lookup("EYESVM2");
    ASSERT_NE(svm2, nullptr);
    // Differs from the EYESVM header only in word 5, the shorter count, and word 7, the bit
    // pattern of -1.1432589f.
    const uint32_t header[9] = {0,     0x40400000u, 0x3f800000u, 0x3f800000u, 0x3f800000u,
                                44640, 1,           0xbf92564fu, 0x3f800000u};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(wordAt(svm2, i), header[i]) << i;
    // Compares past both 36-byte headers; the last 30 floats of EYESVM have no counterpart.
    EXPECT_EQ(std::memcmp(svm2 + 36, svm + 36, 4 * 44640), 0);
    EXPECT_EQ(fnv1a(svm, 178716), 0xc50520da61c0fd64u);
    EXPECT_EQ(fnv1a(svm2, 178596), 0x7dda1a3bbd88164fu);
}

TEST(Eyes, ArgumentsAreChecked)
{
    TFacePosition face{50, 50, 40, 0};
    TPoint points[40] = {};
    // Image 0 is reported as missing initialisation, so that check comes before the handle check.
    // The library must not be initialised when this test starts.
    EXPECT_EQ(VZRK_DetectEyesInRegion(0, &face, &points), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(VZRK_DetectEyesInRegion_C(0, &face, &points, 0), PORTRIM_ERR_NOT_INITIALISED);
    ASSERT_EQ(VZRK_Initialize(kNoPath), 0);
    unsigned int image = 0;
    ASSERT_EQ(VZRK_CreateEmptyImage(&image), 0);
    // Only one image has been created here, so the next number up stands for an unknown handle.
    EXPECT_EQ(VZRK_DetectEyesInRegion(image + 1, &face, &points), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_DetectEyesInRegion(image, nullptr, &points), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_DetectEyesInRegion(image, &face, nullptr), PORTRIM_ERR_INVALID_ARGUMENT);
    // An empty picture cannot hold a face of any width.
    EXPECT_EQ(VZRK_DetectEyesInRegion_C(image, &face, &points, 5), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_FreeImage(image), 0);
    // A freed handle is refused like an unknown one, and after VZRK_Finalize the same call reports
    // the missing initialisation instead.
    EXPECT_EQ(VZRK_DetectEyesInRegion(image, &face, &points), PORTRIM_ERR_INVALID_ARGUMENT);
    ASSERT_EQ(VZRK_Finalize(), 0);
    EXPECT_EQ(VZRK_DetectEyesInRegion(image, &face, &points), PORTRIM_ERR_NOT_INITIALISED);
    // The resource table outlives finalisation.
    EXPECT_NE(lookup("EYESVM"), nullptr);
}

#endif

}  // namespace

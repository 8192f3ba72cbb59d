// The face-crop set end to end on the sample portrait, as an application uses it.
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "initialised_library.h"
#include "portrim.h"
#include "test_support.h"

namespace {

// Crops the sample portrait through the library's exported calls and checks the return codes, the
// picture sizes and the first bytes of the files written. The fixture-based tests run on an
// initialised library and end with a check that no image handle is left over, so a test must free
// what it creates before it returns. Settings made for context 0 outlive the call that makes them,
// so tests that need other values create a context of their own or put the defaults back. The last
// test uses no fixture, because it checks the codes given before initialisation.
const std::string kSample = test_support::fixture("astronaut.png");

// Returns up to four leading bytes of the file, or an empty string if it cannot be opened. That
// lets one helper check both a file's format and that no file was written.
std::string magic(const std::string& path)
{
    std::string bytes(4, '\0');
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    // Shrinks to the count really read, so a two-byte file gives two characters and not two more
    // zero bytes.
    bytes.resize(std::fread(&bytes[0], 1, 4, f));
    std::fclose(f);
    return bytes;
}

class FaceCrop : public InitialisedLibrary {
protected:
    // The handle check makes library calls that must succeed, so it runs before the base class
    // tears down.
    void TearDown() override
    {
        ExpectTableEmpty();
        InitialisedLibrary::TearDown();
    }
    // Every handle a call made is freed again: the next new handle is 0.
    static void ExpectTableEmpty()
    {
        // Starts at a value other than 0, so a call that returned 0 without setting the handle
        // would still fail the check below.
        unsigned int h = 99;
        ASSERT_EQ(VZRK_CreateEmptyImage(&h), 0);
        EXPECT_EQ(h, 0u);
        VZRK_FreeImage(h);
    }
    // The exports take a mutable char*, so this points into the string's own buffer. The string
    // must be a named, non-const one that outlives the call, which is why tests copy kSample
    // first.
    static char* c(std::string& s) { return &s[0]; }
    // Takes the path by value because c() needs a string it may modify. A failed ASSERT here
    // leaves only this helper, and the calling test goes on.
    static void ExpectSize(std::string path, int width, int height)
    {
        unsigned int h;
        ASSERT_EQ(VZRK_LoadImageFromFile(&h, c(path)), 0) << path;
        int w = 0, hh = 0;
        VZRK_GetImageWidth(h, &w);
        VZRK_GetImageHeight(h, &hh);
        EXPECT_EQ(w, width) << path;
        EXPECT_EQ(hh, height) << path;
        VZRK_FreeImage(h);
    }
};

TEST_F(FaceCrop, WritesExactSizeInTheFormatOfTheOutputName)
{
    struct Case {
        const char* name;
        const char* magic;
    } cases[] = {{"portrait.BMP", "BM"},
                 {"portrait.png", "\x89PNG"},
                 {"portrait.jpg", "\xff\xd8\xff"},
                 {"portrait.out", "\xff\xd8\xff"}};
    std::string in = kSample;
    for (const Case& k : cases) {
        std::string out = test_support::scratchDir() + k.name;
        // Removes the result of an earlier run, so the bytes checked below can only come from this
        // call.
        std::remove(out.c_str());
        ASSERT_EQ(ptPortrim_C(c(in), c(out), 300, 400, 0), 0) << k.name;
        // Compares only as many bytes as the signature has: two for "BM", three for JPEG, four for
        // PNG.
        EXPECT_EQ(magic(out).compare(0, std::string(k.magic).size(), k.magic), 0) << k.name;
        if (out.back() != 't') ExpectSize(out, 300, 400);  // ".out" cannot be loaded by name
    }
    // Enlarging a small frame, and odd sizes, still give exactly the size asked for.
    std::string out = test_support::scratchDir() + "big.png";
    ASSERT_EQ(ptPortrim_C(c(in), c(out), 777, 999, 0), 0);
    ExpectSize(out, 777, 999);
}

TEST_F(FaceCrop, FrameFollowsTheContextsSettings)
{
    std::string in = kSample;
    int plain[4], zoomed[4], shifted[4];
    ASSERT_EQ(ptGetFacePosition_C(c(in), 300, 400, &plain[0], &plain[1], &plain[2], &plain[3], 0), 0);
    // The eyes lie between the frame's corners.
    EXPECT_TRUE(plain[0] < 203 && plain[2] > 246 && plain[1] < 100 && plain[3] > 104);
    // The corners are inclusive, hence the + 1 on both sides. The asked shape is 300 / 400 = 0.75,
    // and the tolerance leaves room for whole-pixel corners.
    EXPECT_NEAR(double(plain[2] - plain[0] + 1) / (plain[3] - plain[1] + 1), 0.75, 0.02);

    int ctx;
    ASSERT_EQ(ptCreateContextID(&ctx), 0);
    ASSERT_EQ(ptSetFaceScale_C(2.0f, ctx), 0);
    ASSERT_EQ(ptGetFacePosition_C(c(in), 300, 400, &zoomed[0], &zoomed[1], &zoomed[2], &zoomed[3], ctx), 0);
    EXPECT_LT(zoomed[2] - zoomed[0], plain[2] - plain[0]);

    // A second context keeps the scale of 2 out of this measurement, so only the shift differs
    // from the plain frame.
    int shiftCtx;
    ASSERT_EQ(ptCreateContextID(&shiftCtx), 0);
    ASSERT_EQ(ptSetFaceShift_C(0.1f, 0.0f, shiftCtx), 0);  // scale 1, performance 0 otherwise
    ASSERT_EQ(ptGetFacePosition_C(c(in), 300, 400, &shifted[0], &shifted[1], &shifted[2], &shifted[3], shiftCtx), 0);
    // Left plus right is twice the frame's centre, so comparing sums compares centres without
    // halving. For example, corners 100 and 300 give 400, and moved right by 10 they give 420.
    EXPECT_GT(shifted[0] + shifted[2], plain[0] + plain[2]);

    EXPECT_EQ(ptFreeContextID(ctx), 0);
    EXPECT_EQ(ptFreeContextID(shiftCtx), 0);
    // A context that no longer exists.
    EXPECT_EQ(ptGetFacePosition_C(c(in), 300, 400, &plain[0], &plain[1], &plain[2], &plain[3], shiftCtx),
              PORTRIM_ERR_INVALID_ARGUMENT);
}

TEST_F(FaceCrop, SettersCheckTheirValues)
{
    EXPECT_EQ(ptSetFaceScale_C(0.00001f, 0), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ptSetFaceScale_C(0.0001f, 0), 0);
    // Puts the scale back to 1 after the tiny value accepted above.
    EXPECT_EQ(ptSetFaceScale(1.0f), 0);
    EXPECT_EQ(ptSetDetectionPerformance_C(3, 0),
              PORTRIM_ERR_INVALID_ARGUMENT);  // plain ints, as the exports take them
    EXPECT_EQ(ptSetDetectionPerformance_C(2, 0), 0);
    EXPECT_EQ(ptSetDetectionPerformance(ptDetectionBalanced), 0);
    // No context 42 was created and the values are acceptable, so the refusal here and in the next
    // two lines comes from the id alone.
    EXPECT_EQ(ptSetFaceShift_C(0.1f, 0.1f, 42), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ptSetFaceScale_C(1.0f, 42), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ptSetDetectionPerformance_C(ptDetectionFast, 42), PORTRIM_ERR_INVALID_ARGUMENT);

    // Infinite and NaN values are refused where they are set, for context 0 and others.
    int ctx = 0;
    ASSERT_EQ(ptCreateContextID(&ctx), 0);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (int id : {0, ctx}) {
        EXPECT_EQ(ptSetFaceScale_C(inf, id), PORTRIM_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(ptSetFaceScale_C(nan, id), PORTRIM_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(ptSetFaceShift_C(nan, 0, id), PORTRIM_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(ptSetFaceShift_C(0, -inf, id), PORTRIM_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(ptSetFaceShift_C(0.5f, -0.5f, id), 0);
    }
    // The loop left a shift of 0.5, -0.5 on context 0, so this sets it back to none.
    EXPECT_EQ(ptSetFaceShift(0, 0), 0);
    EXPECT_EQ(ptFreeContextID(ctx), 0);
}

TEST_F(FaceCrop, FailuresFreeEveryHandleAndWriteNoOutput)
{
    std::string in = kSample, missing = "/nonexistent/face.jpg", unsupported = kSample + ".gif";
    std::string out = test_support::scratchDir() + "never.jpg", badOut = "/nonexistent/dir/out.jpg";
    std::remove(out.c_str());
    // A grey picture without a face.
    unsigned int blank;
    ASSERT_EQ(VZRK_CreateEmptyImage(&blank), 0);
    std::vector<unsigned char> grey(200 * 150, 128);
    // One byte per pixel without padding, so the row stride equals the width: 200 x 150 = 30000
    // bytes.
    ASSERT_EQ(VZRK_AssignImageFromBuffer(blank, grey.data(), 200, 150, 200, VZRK_IMAGEMODE_GRAY), 0);
    std::string blankFile = test_support::scratchDir() + "blank.png";
    ASSERT_EQ(VZRK_SaveImageToFile(blank, c(blankFile)), 0);
    // Must be freed before the loop, whose handle check expects the next new handle to be 0.
    VZRK_FreeImage(blank);

    struct Case {
        std::string* in;
        std::string* out;
        int width, height, expected;
    } cases[] = {{&missing, &out, 300, 400, -10},  {&unsupported, &out, 300, 400, -10},
                 {&blankFile, &out, 300, 400, -7}, {&in, &badOut, 300, 400, -11},
                 {&in, &out, 0, 400, -4},          {&in, &out, 300, -1, -4}};
    for (const Case& k : cases) {
        EXPECT_EQ(ptPortrim_C(c(*k.in), c(*k.out), k.width, k.height, 0), k.expected) << *k.in;
        // Checked after each case, so a leaked handle is reported next to the case that caused it.
        ExpectTableEmpty();
    }
    EXPECT_EQ(magic(out), "");  // never written
    EXPECT_EQ(ptPortrim_C(nullptr, c(out), 300, 400, 0), PORTRIM_ERR_INVALID_ARGUMENT);
    int x1, y1, x2, y2;
    EXPECT_EQ(ptGetFacePosition_C(c(blankFile), 300, 400, &x1, &y1, &x2, &y2, 0), PORTRIM_ERR_NO_FACE);

    // The handle form frees its handle on every path.
    unsigned int h;
    ASSERT_EQ(VZRK_LoadImageFromFile(&h, c(in)), 0);
    // Context 77 does not exist, so the call fails, yet it must still free h. The test does not
    // free it, and the check in TearDown would find it.
    EXPECT_EQ(ptGetFacePositionInHImageAndFree_C(h, 300, 400, &x1, &y1, &x2, &y2, 77), PORTRIM_ERR_INVALID_ARGUMENT);
}

TEST_F(FaceCrop, HandleToHandle)
{
    std::string in = kSample;
    unsigned int src, dst;
    ASSERT_EQ(VZRK_LoadImageFromFile(&src, c(in)), 0);
    ASSERT_EQ(VZRK_CreateEmptyImage(&dst), 0);
    ASSERT_EQ(ptPortrim_HImageToHImage_C(src, dst, 120, 160, 0), 0);
    int w = 0, h = 0;
    VZRK_GetImageWidth(dst, &w);
    VZRK_GetImageHeight(dst, &h);
    EXPECT_EQ(w, 120);
    EXPECT_EQ(h, 160);
    // The source handle is still valid after the first crop, so only the unknown destination 1234
    // can cause this refusal.
    EXPECT_EQ(ptPortrim_HImageToHImage_C(src, 1234, 120, 160, 0), PORTRIM_ERR_INVALID_ARGUMENT);
    VZRK_FreeImage(src);
    VZRK_FreeImage(dst);
}

// What the general set's crop leaves in its destination: nothing changed without a face,
// the cut frame when the portrait cannot be made, the portrait also into its own source.
TEST_F(FaceCrop, CropLeavesItsDestinationAsDocumented)
{
    std::string in = kSample;
    unsigned int src, dst, blank;
    ASSERT_EQ(VZRK_LoadImageFromFile(&src, c(in)), 0);
    ASSERT_EQ(VZRK_CreateEmptyImage(&dst), 0);
    ASSERT_EQ(VZRK_CreateEmptyImage(&blank), 0);
    std::vector<unsigned char> grey(200 * 150, 128);
    ASSERT_EQ(VZRK_AssignImageFromBuffer(blank, grey.data(), 200, 150, 200, VZRK_IMAGEMODE_GRAY), 0);
    // Reuses the first 100 grey bytes as a 10 x 10 picture, a known size that shows whether a
    // failed crop touched the destination.
    ASSERT_EQ(VZRK_AssignImageFromBuffer(dst, grey.data(), 10, 10, 10, VZRK_IMAGEMODE_GRAY), 0);
    auto size = [](unsigned int h) {
        int w = 0, hh = 0;
        VZRK_GetImageWidth(h, &w);
        VZRK_GetImageHeight(h, &hh);
        return std::make_pair(w, hh);
    };

    EXPECT_EQ(VZRK_Portrim_C(blank, 120, 160, 1.0, 0, 0, false, dst, 0), PORTRIM_ERR_NO_FACE);
    EXPECT_EQ(size(dst), std::make_pair(10, 10));

    // 65535 x 65535 is beyond the largest picture: the resize fails after the cut.
    int x1, y1, x2, y2;
    // Asks for the frame with the same arguments as the crop below, which gives the size the cut
    // should have.
    ASSERT_EQ(VZRK_GetFacePosition_C(src, 65535, 65535, 1.0, 0, 0, false, &x1, &y1, &x2, &y2, 0), 0);
    EXPECT_EQ(VZRK_Portrim_C(src, 65535, 65535, 1.0, 0, 0, false, dst, 0), PORTRIM_ERR_INVALID_ARGUMENT);
    // Inclusive corners again: x1 = 10 and x2 = 19 would make a cut 10 pixels wide.
    EXPECT_EQ(size(dst), std::make_pair(x2 - x1 + 1, y2 - y1 + 1));

    // Comes last because it overwrites src, which the earlier calls need whole.
    EXPECT_EQ(VZRK_Portrim_C(src, 120, 160, 1.0, 0, 0, false, src, 0), 0);
    EXPECT_EQ(size(src), std::make_pair(120, 160));
    for (unsigned int h : {src, dst, blank}) VZRK_FreeImage(h);
}

// Needs a library that no earlier test in the process has left initialised.
TEST(FaceCropLifecycle, NotInitialisedExceptContextZeroScaleAndShift)
{
    std::string in = kSample, out = test_support::scratchDir() + "x.jpg";
    int x1, y1, x2, y2, id;
    EXPECT_EQ(ptPortrim_C(&in[0], &out[0], 300, 400, 0), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(ptGetFacePosition_C(&in[0], 300, 400, &x1, &y1, &x2, &y2, 0), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(ptCreateContextID(&id), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(ptSetJpegQuality(50), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(ptSetFaceScale(1.0f), 0);
    EXPECT_EQ(ptSetFaceShift(0.0f, 0.0f), 0);
    // The same scale was accepted two calls earlier without an id, so here it is the context id 1
    // that needs an initialised library.
    EXPECT_EQ(ptSetFaceScale_C(1.0f, 1), PORTRIM_ERR_NOT_INITIALISED);
    EXPECT_EQ(ptFinalize(), PORTRIM_ERR_NOT_INITIALISED);
}

}  // namespace

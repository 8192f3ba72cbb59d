// Contexts, their user fields, the setters' checks and the values readers fall back to.
#include <cstdlib>

#include <gtest/gtest.h>

#include "api/params.h"
#include "initialised_library.h"
#include "portrim.h"

namespace {

// Exercises the context calls of the library, with a fixture that records each id handed out so
// that teardown can free it. Tests obtain ids through the fixture, change settings through the
// exported setters, then read them back through the internal readers to see what was stored. Id 0
// can be configured like a created context but cannot be freed, so a test that changes its
// settings has to set them back itself.
class Contexts : public InitialisedLibrary {
protected:
    void TearDown() override
    {
        // An id that was freed and handed out again is listed twice, as 2 and 3 are in the first
        // test. The repeated free only returns an error code, which is ignored here.
        for (int id : created_) VZRK_FreeContext_ID(id);
        InitialisedLibrary::TearDown();
    }
    int create()
    {
        int id = 0;
        // gtest's ASSERT macros need a void function, so a failure here is recorded and the id is
        // still returned.
        EXPECT_EQ(VZRK_CreateContext_ID(&id), 0);
        created_.push_back(id);
        return id;
    }
    std::vector<int> created_;
};

TEST_F(Contexts, IdsAreReusedLowestFirstAndTheTableShrinks)
{
    // This test needs a table with no contexts left over, since the ids expected below start at 1.
    EXPECT_EQ(VZRK_FreeContext_ID(1), PORTRIM_ERR_INVALID_ARGUMENT);  // empty table
    EXPECT_EQ(create(), 1);
    EXPECT_EQ(create(), 2);
    EXPECT_EQ(create(), 3);
    EXPECT_EQ(VZRK_FreeContext_ID(2), 0);
    EXPECT_EQ(VZRK_FreeContext_ID(2), PORTRIM_ERR_INVALID_ARGUMENT);
    // Slot 2 is free while 3 is still in use, so the gap is filled before the table grows to 4.
    EXPECT_EQ(create(), 2);
    EXPECT_EQ(VZRK_FreeContext_ID(3), 0);  // the last slot goes away
    EXPECT_EQ(create(), 3);
    EXPECT_EQ(VZRK_FreeContext_ID(0), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_FreeContext_ID(-1), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_FreeContext_ID(99), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_CreateContext_ID(nullptr), PORTRIM_ERR_INVALID_ARGUMENT);
}

TEST_F(Contexts, UserFieldIsKeptAndReleasedWithTheContext)
{
    const int id = create();
    // Starts non-null so that reading null back proves the call wrote to it.
    void* field = reinterpret_cast<void*>(1);
    ASSERT_EQ(VZRK_GetContextUserField(id, &field), 0);
    EXPECT_EQ(field, nullptr);
    void* block = std::malloc(64);  // freed by the library with the context (ASan checks)
    ASSERT_EQ(VZRK_SetContextUserField(id, block), 0);
    ASSERT_EQ(VZRK_GetContextUserField(id, &field), 0);
    EXPECT_EQ(field, block);
    EXPECT_EQ(VZRK_SetContextUserField(0, block), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_SetContextUserField(id, nullptr), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_GetContextUserField(id, nullptr), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_GetContextUserField(0, &field), PORTRIM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(VZRK_GetContextUserField(id + 5, &field), PORTRIM_ERR_INVALID_ARGUMENT);
}

TEST_F(Contexts, SettersCheckTheirValues)
{
    const int id = create();
    struct Case {
        const char* what;
        int result;
        // The setters run while this array is being filled, top to bottom, so the reads after the
        // loop see the last accepted value: width 100000, not 20.
        int expected;
    } cases[] = {
        {"quality 101", VZRK_SetJpegCompressionQuality_C(101, 0), -4},
        {"quality -1", VZRK_SetJpegCompressionQuality_C(-1, 0), -4},
        {"quality 0", VZRK_SetJpegCompressionQuality_C(0, id), 0},
        {"quality 100", VZRK_SetJpegCompressionQuality_C(100, 0), 0},
        {"quality unknown ctx", VZRK_SetJpegCompressionQuality_C(50, 77), -4},
        {"threshold 0", VZRK_SetFaceDetectionThreshold_C(0, 0), -4},
        {"threshold unknown ctx", VZRK_SetFaceDetectionThreshold_C(3, 77), -4},
        {"width 19", VZRK_SetFaceDetectionParameters_C(true, true, 19, 0), -4},
        {"width 20", VZRK_SetFaceDetectionParameters_C(true, true, 20, id), 0},
        {"width 100000", VZRK_SetFaceDetectionParameters_C(false, true, 100000, id), 0},
        {"width unknown ctx", VZRK_SetFaceDetectionParameters_C(true, true, 384, 77), -4},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(GetJpegQuality(0), 100);
    EXPECT_EQ(GetJpegQuality(id), 0);
    EXPECT_EQ(GetDetectionParams(id).internalResizeWidth, 100000);
    EXPECT_FALSE(GetDetectionParams(id).handleArbitraryRotations);
    // TearDown does not undo the quality of 100 stored under id 0.
    VZRK_SetJpegCompressionQuality(90);
    VZRK_SetFaceDetectionParameters(true, true, 384);
}

TEST_F(Contexts, ThresholdSplitsIntoTheDetectorsPair)
{
    const int id = create();
    // Each row is the value set, then the expected pair: the value less one, but at least 1, and
    // the value itself. So 5 gives 4 and 5, while 1 gives 1 and 1.
    const int pairs[][3] = {{1, 1, 1}, {2, 1, 2}, {3, 2, 3}, {5, 4, 5}};
    for (const auto& p : pairs) {
        ASSERT_EQ(VZRK_SetFaceDetectionThreshold_C(p[0], id), 0);
        EXPECT_EQ(GetDetectionParams(id).threshold1, p[1]) << p[0];
        EXPECT_EQ(GetDetectionParams(id).threshold2, p[2]) << p[0];
    }
    ASSERT_EQ(VZRK_SetFaceDetectionThreshold(1), 0);
    EXPECT_EQ(get_paramThreshold1(), 1);
    EXPECT_EQ(get_paramThreshold2(), 1);
    EXPECT_EQ(SetFaceDetectionThreshold(0, 3, 0), -4);
    // Leaves the pair 2 and 3, the same as a new context has.
    ASSERT_EQ(VZRK_SetFaceDetectionThreshold(3), 0);
}

TEST_F(Contexts, ReadersFallBackForIdsThatNameNoContext)
{
    const int id = create();
    const DetectionParams fresh = GetDetectionParams(id);
    EXPECT_EQ(fresh.threshold1, 2);
    EXPECT_EQ(fresh.threshold2, 3);
    // One id is negative and one lies past the table. Both give 4 and 5, not the 2 and 3 of a new
    // context.
    for (int unknown : {-3, 55}) {
        const DetectionParams p = GetDetectionParams(unknown);
        EXPECT_TRUE(p.handleArbitraryRotations);
        EXPECT_TRUE(p.determineFaceRotationAngle);
        EXPECT_EQ(p.internalResizeWidth, 384);
        EXPECT_EQ(p.threshold1, 4);
        EXPECT_EQ(p.threshold2, 5);
        EXPECT_EQ(GetJpegQuality(unknown), 90);
    }
}

}  // namespace

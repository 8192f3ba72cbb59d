// Initialisation, finalisation and image handles, as an application sees them.
#include <cstdlib>

#include <gtest/gtest.h>

#include "portrim.h"

namespace {

// An array rather than a literal, so that it can be passed as a plain char*.
char kNoPath[] = "";

TEST(Lifecycle, EveryCallAnswersNotInitialisedOutsideInitialisation)
{
    unsigned int handle = 0;
    int id = 0;
    void* field = nullptr;
    // Round 0 starts with no Initialize in this test and round 1 follows a full cycle; both must
    // give the same codes. The closing Finalize leaves the library down for the next test.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(VZRK_CreateEmptyImage(&handle), PORTRIM_ERR_NOT_INITIALISED);
        EXPECT_EQ(VZRK_FreeImage(0), PORTRIM_ERR_NOT_INITIALISED);
        EXPECT_EQ(VZRK_CreateContext_ID(&id), PORTRIM_ERR_NOT_INITIALISED);
        EXPECT_EQ(VZRK_FreeContext_ID(1), PORTRIM_ERR_NOT_INITIALISED);
        EXPECT_EQ(VZRK_GetContextUserField(1, &field), PORTRIM_ERR_NOT_INITIALISED);
        EXPECT_EQ(VZRK_SetContextUserField(1, &field), PORTRIM_ERR_NOT_INITIALISED);
        EXPECT_EQ(VZRK_SetJpegCompressionQuality_C(50, 0), PORTRIM_ERR_NOT_INITIALISED);
        EXPECT_EQ(VZRK_SetFaceDetectionThreshold(3), PORTRIM_ERR_NOT_INITIALISED);
        EXPECT_EQ(VZRK_SetFaceDetectionParameters(true, true, 384), PORTRIM_ERR_NOT_INITIALISED);
        EXPECT_EQ(VZRK_Finalize(), PORTRIM_ERR_NOT_INITIALISED);
        // Second round: after a full initialise/finalise cycle.
        ASSERT_EQ(VZRK_Initialize(kNoPath), 0);
        ASSERT_EQ(VZRK_Finalize(), 0);
    }
}

TEST(Lifecycle, HandlesAreReusedLowestFirstAndRestartAfterFinalize)
{
    ASSERT_EQ(VZRK_Initialize(kNoPath), 0);
    // Calls are not counted: the single Finalize further down ends the initialisation, and the one
    // after it is refused.
    EXPECT_EQ(VZRK_Initialize(kNoPath), 0);  // a second call changes nothing
    unsigned int h[4];
    // Handles start at 0, so 0 is a valid image and cannot serve as a mark for none.
    for (unsigned int i = 0; i < 3; ++i) {
        ASSERT_EQ(VZRK_CreateEmptyImage(&h[i]), 0);
        EXPECT_EQ(h[i], i);
    }
    EXPECT_EQ(VZRK_FreeImage(1), 0);
    EXPECT_EQ(VZRK_FreeImage(1), 0);    // twice is harmless
    EXPECT_EQ(VZRK_FreeImage(999), 0);  // never created
    // Handle 1 is the only gap, so it is filled first; with 0 to 2 in use again the next one is 3.
    ASSERT_EQ(VZRK_CreateEmptyImage(&h[1]), 0);
    EXPECT_EQ(h[1], 1u);
    ASSERT_EQ(VZRK_CreateEmptyImage(&h[3]), 0);
    EXPECT_EQ(h[3], 3u);
    EXPECT_EQ(VZRK_CreateEmptyImage(nullptr), PORTRIM_ERR_INVALID_ARGUMENT);

    int ctx = 0;
    // Made before Finalize and used after the next Initialize, to show that contexts outlive the
    // images.
    ASSERT_EQ(VZRK_CreateContext_ID(&ctx), 0);
    EXPECT_EQ(VZRK_Finalize(), 0);
    EXPECT_EQ(VZRK_Finalize(), PORTRIM_ERR_NOT_INITIALISED);

    ASSERT_EQ(VZRK_Initialize(kNoPath), 0);
    // Starts at 99 so that a 0 afterwards must have been written by the call.
    unsigned int first = 99;
    ASSERT_EQ(VZRK_CreateEmptyImage(&first), 0);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(VZRK_SetJpegCompressionQuality_C(70, ctx), 0);  // the context survived
    // Finalize does not release contexts, so this one is freed by hand.
    EXPECT_EQ(VZRK_FreeContext_ID(ctx), 0);
    EXPECT_EQ(VZRK_Finalize(), 0);
}

}  // namespace

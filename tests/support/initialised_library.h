// The fixture of tests that run with the library initialised: set up before each test
// and finalised after it. A test may finalise on its own; the second call is harmless.
#pragma once

#include <gtest/gtest.h>

#include "portrim.h"

class InitialisedLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        static char noPath[] = "";
        ASSERT_EQ(VZRK_Initialize(noPath), 0);
    }
    void TearDown() override { VZRK_Finalize(); }
};

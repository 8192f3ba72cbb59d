// The eye trainer's writer and the committed resource source must not drift apart:
// given the committed table and origin line, the writer writes the committed file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/resources.h"
#include "features/eye_score.h"
#include "resource_writer.h"
#include "test_support.h"

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ResourceWriter, WritesTheCommittedSource)
{
    const std::string committed = readFile(std::string(PORTRIM_SOURCE_DIR) + "/library/data/resources_data.cpp");
    ASSERT_FALSE(committed.empty());
    // Line 2 says what the table was trained on.
    const size_t start = committed.find('\n') + 1, end = committed.find('\n', start);
    ASSERT_EQ(committed.compare(start, 3, "// "), 0);
    const std::string origin = committed.substr(start + 3, end - start - 3);

    std::vector<float> table(kEyeTableFloats);
    std::memcpy(table.data(), VZRK_resu2 + kSvmHeaderWords, table.size() * sizeof(float));
    const std::string path = test_support::scratchDir() + "resources_data.cpp";
    ASSERT_TRUE(WriteResourceSource(path, table, origin));
    const std::string written = readFile(path);
    std::remove(path.c_str());
    EXPECT_TRUE(written == committed) << "tools/eyes/resource_writer.cpp no longer writes "
                                         "library/data/resources_data.cpp as committed";
}

}  // namespace
